// Signed updates against the demo service's update folder (a key and a newer
// package made by the build): the app finds the package, downloads and
// verifies it, and hands the verified file to the installer, here a recorder
// that refuses, so the failure and its retry show too. A package altered after
// signing never reaches the installer.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { defineSuite } from '../lib/suite.mjs';
import { demoUpdateKey, demoUpdatesDir } from '../lib/paths.mjs';

const updates = demoUpdatesDir();
const suite = defineSuite(import.meta.url, { serviceArgs: ['--updates', updates] });
const manifest = JSON.parse(readFileSync(join(updates, 'latest.json'), 'utf8'));

/**
 * The environment of a copy installed from a .deb (a stand-in dpkg that lists
 * the package as "ii"), with the demo's update key and a recording installer.
 */
function installedEnv(dir, manifestName) {
  mkdirSync(join(dir, 'bin'), { recursive: true });
  const dpkg = join(dir, 'bin', 'dpkg');
  writeFileSync(dpkg, '#!/bin/sh\necho "ii  orvella         6.5.2        amd64        Internet radio player"\n');
  const installer = join(dir, 'installer');
  writeFileSync(installer, `#!/bin/sh
printf '%s\\n' "$@" > '${dir}/args'
cp "$4" '${dir}/package'
echo "E: the test's installer records and installs nothing" >&2
exit 1
`);
  chmodSync(dpkg, 0o755);
  chmodSync(installer, 0o755);
  return {
    PATH: `${join(dir, 'bin')}:${suite.desktop.env.PATH}`,
    ORVELLA_UPDATE_URL: `${suite.service.base}updates/${manifestName}`,
    ORVELLA_UPDATE_PUBLIC_KEY: readFileSync(demoUpdateKey(), 'utf8').trim(),
    ORVELLA_TEST_INSTALLER: installer,
  };
}

// The settings panel shows the notice in its "updateWarning" element; a bare
// element of that id stands in where the panel is not part of the page.
const SHOW_NOTICE = `
  let box = document.getElementById('updateWarning');
  if (!box) {
    box = document.createElement('div');
    box.id = 'updateWarning';
    box.style.cssText = 'position: fixed; top: 0; left: 0; z-index: 2147483647; background: #fff; padding: 8px';
    document.body.append(box);
  }
  return ORV.showUpdateNotice(box);`;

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
  await app.waitForVisible('#settingsDot', { timeout: 30000 });
  assert.equal(await app.run(SHOW_NOTICE), true);
  assert.match(await app.run("return document.getElementById('updateAppTitle').textContent"), new RegExp(`\\(v${manifest.version}\\)`));
  assert.equal(await app.run("return document.getElementById('settingsDot').style.display"), 'none');

  await app.driver.findElement(By.id('updateLinkInstaller')).click();
  assert.match(await failureText(app), /the installer failed with status 1: E: the test's installer records and installs nothing/);

  const args = readFileSync(join(dir, 'args'), 'utf8').trim().split('\n');
  assert.deepEqual(args.slice(0, 3), ['apt-get', 'install', '-y']);
  assert.match(args[3], /\/net\.orvella\/updates\/update\.deb$/);
  const served = readFileSync(join(updates, manifest.platforms['linux-deb'].url));
  assert.ok(readFileSync(join(dir, 'package')).equals(served), 'the installer got the signed package, byte for byte');

  // The link offers the attempt again, and a second attempt reaches the installer again.
  const link = await app.driver.findElement(By.id('updateLinkInstaller'));
  assert.equal(await link.getCssValue('pointer-events'), 'auto');
  writeFileSync(join(dir, 'args'), '');
  await link.click();
  await app.waitForScript(`return document.getElementById('updateLinkInstaller').style.pointerEvents === ''`, { timeout: 30000 });
  assert.match(await failureText(app), /installs nothing/);
  assert.match(readFileSync(join(dir, 'args'), 'utf8'), /apt-get/);
});

suite.test('a package altered after signing is refused with the reason shown, and never installed', async (t, h) => {
  const dir = join(suite.dir, 'tampered');
  const app = await h.launch(h.newHome(), { env: installedEnv(dir, 'tampered.json') });
  await app.waitForVisible('#settingsDot', { timeout: 30000 });
  assert.equal(await app.run(SHOW_NOTICE), true);
  await app.driver.findElement(By.id('updateLinkInstaller')).click();
  assert.match(await failureText(app), /the package does not match its signature \(altered or incomplete\)/);
  assert.equal(existsSync(join(dir, 'args')), false, 'the installer never ran');
});
