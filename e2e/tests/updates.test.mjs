// Signed updates against the demo service's update folder (a key and a newer
// package made by the build), the way a user meets them: the start-up check
// puts a dot on the settings button, the settings panel shows the notice over
// its About tab, and its link downloads and verifies the package and hands it
// to the root step: the real install helper, run by a stand-in for pkexec,
// which copies the package out of the user's reach, verifies the copy again and
// gives it to the package manager, here a recorder that refuses, so the failure
// and its retry show too. A package altered after signing, a package swapped
// after the user's check, and a signed package of another name never reach the
// package manager. The About tab's "check for updates" says why a check failed;
// an update found while the panel is open shows in it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, join } from 'node:path';
import { By } from 'selenium-webdriver';
import { defineSuite } from '../lib/suite.mjs';
import { demoUpdateKey, demoUpdatesDir, updateHelperBin } from '../lib/paths.mjs';
import { withTimeout } from '../lib/wait.mjs';

const updates = demoUpdatesDir();
const suite = defineSuite(import.meta.url, { serviceArgs: ['--updates', updates] });
const manifest = JSON.parse(readFileSync(join(updates, 'latest.json'), 'utf8'));
const offeredTitle = new RegExp(`\\(v${manifest.version.replaceAll('.', '\\.')}\\)`);

/**
 * The environment of a copy installed from a .deb (stand-ins for dpkg and
 * dpkg-query that list the package as "ii" at 6.5.2), with the demo's update
 * key and a stand-in for pkexec that runs the build's install helper in the
 * place of the installed one. The package manager at the end is a recorder: it
 * first overwrites the user's downloaded file (what an attacker would do once
 * the user's check is over), then keeps what it was given and refuses.
 * `beforeRootStep` is a shell line the pkexec stand-in runs first, with the
 * user's downloaded package as $USER_PACKAGE.
 */
function installedEnv(dir, manifestName, { beforeRootStep = '' } = {}) {
  mkdirSync(join(dir, 'bin'), { recursive: true });
  const script = (name, text) => {
    writeFileSync(join(dir, 'bin', name), text);
    chmodSync(join(dir, 'bin', name), 0o755);
  };
  script('dpkg', '#!/bin/sh\necho "ii  orvella         6.5.2        amd64        Internet radio player"\n');
  script('dpkg-query', '#!/bin/sh\nprintf "ii 6.5.2"\n');
  script('apt-get', `#!/bin/sh
printf '%s\\n' "$@" > '${dir}/args'
printf 'swapped after the check' > "$USER_PACKAGE"
cp "$3" '${dir}/package'
echo "E: the test's installer records and installs nothing" >&2
exit 1
`);
  const pkexec = join(dir, 'pkexec');
  writeFileSync(pkexec, `#!/bin/sh
printf '%s\\n' "$@" > '${dir}/pkexec-args'
[ "$1" = /usr/libexec/orvella/install-update ] || { echo "pkexec stand-in: only the update helper runs here: $1" >&2; exit 127; }
shift
export USER_PACKAGE="$2"
${beforeRootStep}
ORVELLA_TEST_UPDATE_STAGING='${dir}/staging' exec '${updateHelperBin()}' "$@"
`);
  chmodSync(pkexec, 0o755);
  return {
    PATH: `${join(dir, 'bin')}:${suite.desktop.env.PATH}`,
    ORVELLA_UPDATE_URL: `${suite.service.base}updates/${manifestName}`,
    ORVELLA_UPDATE_PUBLIC_KEY: readFileSync(demoUpdateKey(), 'utf8').trim(),
    ORVELLA_TEST_INSTALLER: pkexec,
  };
}

/**
 * The user's way to the notice: the settings button's dot after the start-up
 * check, the settings button, then the About tab through its tab control.
 */
async function openAboutTab(app) {
  await app.waitForVisible('#settingsDot', { timeout: 30000 });
  await openSettingsAbout(app);
}

async function openSettingsAbout(app) {
  await app.driver.findElement(By.css('#settingsCorner button')).click();
  await app.waitForVisible('#settingsCentered');
  await app.driver.findElement(By.id('setts5Tab')).click();
  await app.waitForVisible('#aboutTab #checkUpdatesButton');
}

async function failureText(app) {
  return app.waitForScript(
    `const f = document.getElementById('updateFailure');
     return f && f.style.display !== 'none' && f.textContent.trim();`,
    { timeout: 30000, what: 'the update failure to show' },
  );
}

suite.test('the newer signed package is found, verified and handed to the installer; its refusal can be retried', async (t, h) => {
  const dir = join(suite.dir, 'good');
  const app = await h.launch(h.newHome(), { env: installedEnv(dir, 'latest.json') });
  // The start-up check finds the update and shows the settings button's dot.
  await openAboutTab(app);
  // The notice shows over the About tab, and the user has seen it: the dot goes.
  assert.equal(await app.driver.findElement(By.id('updateWarning')).isDisplayed(), true);
  assert.match(await app.driver.findElement(By.id('updateAppTitle')).getText(), offeredTitle);
  assert.equal(await app.run("return document.getElementById('settingsDot').style.display"), 'none');

  await app.driver.findElement(By.id('updateLinkInstaller')).click();
  assert.match(await failureText(app), /the installer failed with status 1: E: the test's installer records and installs nothing/);

  // pkexec runs the fixed helper on the user's download and its signature, never the package manager.
  const rootStep = readFileSync(join(dir, 'pkexec-args'), 'utf8').trim().split('\n');
  assert.deepEqual(rootStep.slice(0, 2), ['/usr/libexec/orvella/install-update', 'deb']);
  assert.match(rootStep[2], /\/net\.orvella\/updates\/update\.deb$/);
  assert.equal(rootStep[3], `${rootStep[2]}.minisig`);
  // The package manager got the helper's own copy, which the user's later swap did not reach.
  const args = readFileSync(join(dir, 'args'), 'utf8').trim().split('\n');
  assert.deepEqual(args.slice(0, 2), ['install', '-y']);
  assert.ok(args[2].startsWith(join(dir, 'staging') + '/'), `the staged copy, not the user's file: ${args[2]}`);
  assert.equal(readFileSync(rootStep[2], 'utf8'), 'swapped after the check');
  const served = readFileSync(join(updates, manifest.platforms['linux-deb'].url));
  assert.ok(readFileSync(join(dir, 'package')).equals(served), 'the installer got the signed package, byte for byte');
  assert.deepEqual(readdirSync(join(dir, 'staging')), [], 'the staged copy is removed');

  // The link offers the attempt again, and a second attempt reaches the installer again.
  const link = await app.driver.findElement(By.id('updateLinkInstaller'));
  assert.equal(await link.getCssValue('pointer-events'), 'auto');
  writeFileSync(join(dir, 'args'), '');
  await link.click();
  await app.waitForScript(`return document.getElementById('updateLinkInstaller').style.pointerEvents === ''`, { timeout: 30000 });
  assert.match(await failureText(app), /installs nothing/);
  assert.match(readFileSync(join(dir, 'args'), 'utf8'), /^install\n-y\n/);
});

suite.test('a package altered after signing is refused with the reason shown, and never installed', async (t, h) => {
  const dir = join(suite.dir, 'tampered');
  const app = await h.launch(h.newHome(), { env: installedEnv(dir, 'tampered.json') });
  await openAboutTab(app);
  await app.driver.findElement(By.id('updateLinkInstaller')).click();
  assert.match(await failureText(app), /the package does not match its signature \(altered or incomplete\)/);
  assert.equal(existsSync(join(dir, 'pkexec-args')), false, 'the root step never ran');
  assert.equal(existsSync(join(dir, 'args')), false, 'the installer never ran');
});

suite.test('a package swapped between the user\'s check and the root step is refused there', async (t, h) => {
  const dir = join(suite.dir, 'swapped');
  const tampered = join(updates, JSON.parse(readFileSync(join(updates, 'tampered.json'), 'utf8')).platforms['linux-deb'].url);
  const app = await h.launch(h.newHome(), { env: installedEnv(dir, 'latest.json', { beforeRootStep: `cp '${tampered}' "$USER_PACKAGE"` }) });
  await openAboutTab(app);
  await app.driver.findElement(By.id('updateLinkInstaller')).click();
  assert.match(await failureText(app), /the update was refused: the package does not match its signature \(altered or incomplete\)/);
  assert.ok(existsSync(join(dir, 'pkexec-args')), 'the root step ran');
  assert.equal(existsSync(join(dir, 'args')), false, 'the installer never ran');
});

/** A folder served over HTTP on 127.0.0.1, for update files the test makes itself. */
async function folderServer(folder) {
  const server = createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname.slice(1));
    const path = join(folder, name);
    if (name.includes('/') || !existsSync(path)) return res.writeHead(404).end();
    res.writeHead(200).end(readFileSync(path));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    base: `http://127.0.0.1:${server.address().port}/`,
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}

/** A .deb named `name` at `version`, signed with the demo's key, and its manifest claiming `claimed`. */
function signedPackage(folder, name, version, claimed) {
  const tree = join(folder, `${name}-tree`);
  mkdirSync(join(tree, 'DEBIAN'), { recursive: true });
  writeFileSync(join(tree, 'DEBIAN', 'control'), `Package: ${name}\nVersion: ${version}\nArchitecture: all\nMaintainer: Test <test@127.0.0.1>\nDescription: a signed package of another name\n`);
  const deb = `${name}_${version}_all.deb`;
  execFileSync('dpkg-deb', ['--root-owner-group', '-Zgzip', '--build', tree, join(folder, deb)], { stdio: 'ignore' });
  const secret = join(dirname(demoUpdateKey()), 'update-key.sec');
  execFileSync('minisign', ['-S', '-s', secret, '-m', join(folder, deb), '-t', `file:${deb} version:${version}`], { stdio: 'ignore' });
  const signature = readFileSync(join(folder, `${deb}.minisig`), 'utf8');
  writeFileSync(join(folder, 'latest.json'), JSON.stringify({ version: claimed, notes: '', platforms: { 'linux-deb': { url: deb, signature } } }));
}

suite.test('the notice shows the signed version, and a signed package of another name is refused by the root step', async (t, h) => {
  const dir = join(suite.dir, 'other-name');
  const folder = join(dir, 'served');
  mkdirSync(folder, { recursive: true });
  const [major, minor, build] = manifest.version.split('.').map(Number);
  const signedVersion = `${major}.${minor}.${build + 1}`;
  signedPackage(folder, 'notorvella', signedVersion, '99.0.0');
  const served = await folderServer(folder);
  t.after(() => served.close());
  const app = await h.launch(h.newHome(), { env: { ...installedEnv(dir, 'latest.json'), ORVELLA_UPDATE_URL: `${served.base}latest.json` } });
  await openAboutTab(app);
  // The manifest claims 99.0.0; the signature says what is offered.
  assert.match(await app.driver.findElement(By.id('updateAppTitle')).getText(), new RegExp(`\\(v${signedVersion.replaceAll('.', '\\.')}\\)`));
  await app.driver.findElement(By.id('updateLinkInstaller')).click();
  assert.match(await failureText(app), /the update was refused: the signed package is "notorvella", not "orvella"/);
  assert.ok(existsSync(join(dir, 'pkexec-args')), 'the root step ran');
  assert.equal(existsSync(join(dir, 'args')), false, 'the installer never ran');
});

/**
 * An update address the test answers by hand: each request waits in `next()`
 * until the test replies to it, so a check can be held open.
 */
async function heldManifestServer() {
  const waiting = [];
  const queued = [];
  const server = createServer((req, res) => {
    const entry = { path: req.url, reply: (status, body) => res.writeHead(status, { 'Content-Type': 'application/json' }).end(body) };
    const taker = waiting.shift();
    if (taker) taker(entry);
    else queued.push(entry);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/latest.json`,
    next: () => withTimeout(new Promise((resolve) => (queued.length ? resolve(queued.shift()) : waiting.push(resolve))), 30000, 'a manifest request'),
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}

suite.test('"check for updates" shows why the check failed and offers the button again', async (t, h) => {
  const manifestServer = await heldManifestServer();
  t.after(() => manifestServer.close());
  const dir = join(suite.dir, 'check');
  const app = await h.launch(h.newHome(), { env: { ...installedEnv(dir, 'latest.json'), ORVELLA_UPDATE_URL: manifestServer.url } });
  // The start-up check gets the same broken manifest, and fails quietly.
  (await manifestServer.next()).reply(200, '{"version": "6.5.');
  await openSettingsAbout(app);

  const button = await app.driver.findElement(By.id('checkUpdatesButton'));
  const failures = [
    [200, '{"version": "6.5.', /the update manifest is not JSON/],
    [503, '', /the server answered 503 for http:\/\/127\.0\.0\.1:\d+\/latest\.json/],
  ];
  for (const [status, body, reason] of failures) {
    await button.click();
    const request = await manifestServer.next();
    // While the check runs the button is off and the last reason is gone.
    assert.equal(await button.isEnabled(), false);
    assert.equal(await app.driver.findElement(By.id('updateCheckFailure')).isDisplayed(), false);
    request.reply(status, body);
    const shown = await app.waitForScript(
      `const f = document.getElementById('updateCheckFailure');
       return getComputedStyle(f).display !== 'none' && f.textContent.trim();`,
      { timeout: 30000, what: 'the check failure to show' },
    );
    assert.match(shown, reason);
    assert.equal(await button.isEnabled(), true);
  }
  // A failed check offers nothing.
  assert.equal(await app.run("return document.getElementById('settingsDot').style.display"), 'none');
  assert.equal(await app.run("return document.getElementById('updateWarning').style.display"), 'none');
});

suite.test('an update found while the settings panel is open shows in the panel at once', async (t, h) => {
  const manifestServer = await heldManifestServer();
  t.after(() => manifestServer.close());
  const dir = join(suite.dir, 'open-panel');
  const app = await h.launch(h.newHome(), { env: { ...installedEnv(dir, 'latest.json'), ORVELLA_UPDATE_URL: manifestServer.url } });
  // The start-up check is held until the user is in the About tab.
  const startup = await manifestServer.next();
  await openSettingsAbout(app);
  const entry = manifest.platforms['linux-deb'];
  startup.reply(200, JSON.stringify({ ...manifest, platforms: { 'linux-deb': { ...entry, url: `${suite.service.base}updates/${entry.url}` } } }));
  await app.waitForVisible('#updateWarning', { timeout: 30000 });
  assert.match(await app.driver.findElement(By.id('updateAppTitle')).getText(), offeredTitle);
  // Seen where it shows: no dot is left on the button of the open panel.
  assert.equal(await app.run("return document.getElementById('settingsDot').style.display"), 'none');
  await app.driver.findElement(By.id('updateLinkInstaller')).click();
  assert.match(await failureText(app), /installs nothing/);
});
