// The settings panel in the real app against the demo service: each of its
// five tabs opens; the colour scheme and night mode apply at once and survive a
// restart; a genre as the starting view opens at the next start; the data
// mode decides the stream of the next station; the About tab shows the version
// and the service state; the user file is saved through the shell's download
// handling and imported into a second account, and a file that is not a user
// file is refused with a clear message and changes nothing.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { e2eRoot } from '../lib/paths.mjs';
import { defineSuite } from '../lib/suite.mjs';
import { waitUntil } from '../lib/wait.mjs';

const suite = defineSuite(import.meta.url);
// The General tab's look is left here for a person to see.
const artifactsDir = join(e2eRoot, 'artifacts', 'settings');
mkdirSync(artifactsDir, { recursive: true });

function sql(query) {
  const out = execFileSync('sqlite3', ['-readonly', '-json', join(suite.dir, 'service.db'), query], { encoding: 'utf8' });
  return out.trim() ? JSON.parse(out) : [];
}

async function openSettings(app) {
  await app.waitForScript(`return document.querySelectorAll('#browseList .tile').length > 0`, { timeout: 30000, what: 'the first list' });
  await app.run(`document.getElementById('settingsButton').closest('button').click()`);
  await app.waitForVisible('#settingsCentered');
}

/** Shows tab n (1..5) and waits until the tab's element is shown with its controls. */
async function showTab(app, n, control) {
  await app.run(`document.getElementById('setts' + arguments[0] + 'Tab').click()`, n);
  await app.waitForVisible(`#${control}`);
}

async function showAll(app) {
  if ((await app.run(`return document.getElementById('showAllSetts').textContent`)) === '+') {
    await app.run(`document.getElementById('showAllSetts').click()`);
  }
}

const bodyColour = (app) => app.run(`return getComputedStyle(document.body).backgroundColor`);

suite.test('the panel opens on each of its five tabs, and the About tab shows the version and the service state', async (t, h) => {
  const app = await h.launch();
  await openSettings(app);
  assert.equal(await app.run(`return document.getElementById('setts4Tab').style.display`), 'none', 'Advanced is hidden at first');
  await showAll(app);
  const tabs = [
    [1, 'generalTab', 'toggleAutoPlayRadio'],
    [2, 'userTab', 'toggleSyncDefaults'],
    [3, 'dataTab', 'dataControlMode'],
    [4, 'advancedTab', 'resetsettingsbutt'],
    [5, 'aboutTab', 'appversion'],
  ];
  for (const [n, element, control] of tabs) {
    await showTab(app, n, control);
    const shown = await app.run(`return ['generalTab','userTab','dataTab','advancedTab','aboutTab']
      .filter((id) => document.getElementById(id).style.display === 'block')`);
    assert.deepEqual(shown, [element]);
    assert.equal(await app.run(`return document.getElementById('setts' + arguments[0] + 'Tab').classList.contains('selectedSettingsTab')`, n), true);
  }
  const version = await app.run(`return window.__ORVELLA__.version`);
  assert.equal(await app.run(`return document.getElementById('appversion').textContent`), version);
  // As shown: the label, a space, the number.
  assert.equal(await app.run(`return document.getElementById('appversionlabel').innerText.trim()`), `Version ${version}`);
  assert.equal(await app.run(`return document.getElementById('apiversionlabel').innerText.trim()`), 'Service API version 5.1');
  assert.equal(await app.run(`return document.getElementById('apiversion').textContent`), '5.1');
  const state = await app.waitForScript(
    `const l = document.getElementById('serviceStateLabel'); return l && l.textContent !== '...' && l.textContent`,
    { what: 'the service state' },
  );
  assert.match(state, /^(Stable|Stable \(a bit busy\)|Stable \(busy\)|A bit slow|Slow|Very Slow)$/);
  assert.match(suite.service.log(), /a=GSL/);
  // Signed out, the user tab offers no account actions.
  await showTab(app, 2, 'toggleSyncDefaults');
  // The panel's English texts (the account lines are filled whether shown or not).
  assert.deepEqual(await app.run(`const t = (id) => document.getElementById(id).textContent;
    return { user: t('usernameSettingsLabel'), none: t('notSignedInLabel'), in: t('loginbutton'), out: t('logoutbutton'),
             volume: document.getElementById('userSyncVolume').nextElementSibling.textContent,
             auto: document.querySelector('#startingViewSelect option[value="1"]').textContent };`),
    { user: 'Username', none: 'You are not signed in', in: 'Sign-in', out: 'Sign-out', volume: 'Sound volume', auto: 'Auto (default)' });
  assert.equal(await app.run(`return document.getElementById('toggleSyncDefaults').classList.contains('toggleSwitchDisabled')`), true);
});

suite.test('a colour scheme and night mode apply at once and survive a restart', async (t, h) => {
  const home = h.newHome();
  let app = await h.launch(home);
  await openSettings(app);
  // Every one of the 18 blocks shows its two colours across its width, above its name.
  const swatches = await app.run(`return [...document.querySelectorAll('#colorSchemesDD .colorSchemeBlock')].map((b) => {
    const block = b.getBoundingClientRect();
    const [top, bar] = [b.querySelector('.schemeTop'), b.querySelector('.schemeBar')].map((e) => e.getBoundingClientRect());
    return { width: Math.round(block.width), top: Math.round(top.width), bar: Math.round(bar.width), high: top.height > 0 && bar.height > 0 };
  })`);
  assert.equal(swatches.length, 18);
  for (const [i, s] of swatches.entries()) {
    assert.ok(s.width > 40 && s.top >= s.width - 4 && s.bar >= s.width - 4 && s.high, `block ${i}: ${JSON.stringify(s)}`);
  }
  await app.screenshot(join(artifactsDir, 'general-tab.png'));
  await app.run(`document.querySelector('#colorSchemesDD [data-scheme="4"]').click()`);
  await waitUntil(async () => (await bodyColour(app)) === 'rgb(28, 52, 107)', { what: 'Moody Night on the page' });
  assert.equal(await app.run(`return document.getElementById('manualSchemeRadio').checked`), true);
  await app.run(`document.getElementById('lightsOffToggle').click()`);
  // Night mode darkens the background by 0.4 and loads its own sheet.
  await waitUntil(async () => (await bodyColour(app)) === 'rgb(17, 31, 64)', { what: 'night mode on the page' });
  assert.equal(await app.run(`return !!document.getElementById('nightmode')`), true);
  assert.equal(await h.close(app), true);

  app = await h.launch(home);
  await waitUntil(async () => (await bodyColour(app)) === 'rgb(17, 31, 64)', { what: 'scheme and night mode after the restart' });
  assert.deepEqual(await app.run(`return [View.themeState.scheme, View.themeState.nightMode, View.themeState.automatic]`), [4, true, false]);
  await openSettings(app);
  assert.equal(await app.run(`return document.querySelector('#colorSchemesDD .selectedScheme').dataset.scheme`), '4');
  assert.equal(await app.run(`return document.getElementById('lightsOffToggle').checked`), true);
});

suite.test('a genre as the starting view opens at the next start', async (t, h) => {
  const home = h.newHome();
  let app = await h.launch(home);
  await openSettings(app);
  await app.run(`const s = document.getElementById('startingViewSelect'); s.value = '5'; s.dispatchEvent(new Event('change'));`);
  await app.waitForVisible('#startingViewSelectExtended');
  const genre = await app.run(`
    const s = document.getElementById('startingViewSelectExtended');
    const o = [...s.options].find((x) => x.value === 'hits');
    s.value = o.value; s.dispatchEvent(new Event('change'));
    return { value: o.value, text: o.textContent };`);
  assert.equal(await app.run(`return localStorage.getItem('roaming.initialView')`), '5');
  assert.equal(await app.run(`return localStorage.getItem('roaming.initialViewExt')`), 'hits');
  assert.equal(await h.close(app), true);

  app = await h.launch(home);
  await app.waitForScript(`return View.currentLocation() === 'genre'`, { timeout: 30000, what: 'the genre list at start' });
  await app.waitForScript(`return document.getElementById('headerTitleTop').textContent === arguments[0]`.replace('arguments[0]', JSON.stringify(genre.text)),
    { what: 'the genre title' });
  assert.match(suite.service.log(), /a=RG/);
});

suite.test('the data mode decides the stream of the next station, and data use is shown', async (t, h) => {
  const app = await h.launch();
  await openSettings(app);
  await showTab(app, 3, 'dataControlMode');
  const setMode = (m) => app.run(`const r = document.getElementById('dataControlMode'); r.value = String(arguments[0]); r.dispatchEvent(new Event('change'));`, m);
  await setMode(1);
  assert.match(await app.run(`return document.getElementById('dataControlModeDescriber').textContent`), /^Data saving/);
  assert.equal(await app.run(`return localStorage.getItem('local.dataControlMode')`), '1');
  const [station] = sql(`SELECT id FROM station WHERE stream LIKE '%/live.mp3' AND stream_hq LIKE '%/live-hq.mp3' AND dead = 0 AND play_mode = '' ORDER BY id LIMIT 1`);
  await app.run(`ORV._playRadio(arguments[0], { stayOnView: true });`, station.id);
  let src = await app.waitForScript(`const a = document.getElementById('orvellaPlayer'); return a && ORV.mediaState() === 1 && (a.currentSrc || a.src)`, { timeout: 30000, what: 'playing in data saving' });
  assert.match(src, /\/live\.mp3$/, 'data saving never picks the high-quality stream');

  await setMode(4);
  await app.run(`ORV._playRadio(arguments[0], { stayOnView: true });`, station.id);
  src = await app.waitForScript(`const a = document.getElementById('orvellaPlayer'); const s = a && (a.currentSrc || a.src); return ORV.mediaState() === 1 && /live-hq/.test(s) && s`, { timeout: 30000, what: 'playing with no restrictions' });
  assert.match(src, /\/live-hq\.mp3$/);

  // Data use and listened time, when the tab is shown again.
  await app.waitForScript(`const a = document.getElementById('orvellaPlayer'); return ORV.mediaState() === 1 && a.currentTime > 3`, { timeout: 20000, what: 'some listening' });
  await showTab(app, 1, 'toggleAutoPlayRadio');
  await showTab(app, 3, 'dataControlMode');
  const used = Number(await app.run(`return document.getElementById('settingsDataUsed').textContent`));
  assert.ok(used > 0, `data used ${used}`);
  assert.notEqual(await app.run(`return document.getElementById('settingsListened').textContent`), '00:00');
});

// ---------------------------------------------------------------- the user file

const AGENT = 'orvella-e2e';
const hl = (action) => createHash('sha256').update(AGENT.toLowerCase().replaceAll(' ', '') + action + '5.1').digest('hex');

/** One service action from the test itself, as the client would send it. */
async function service(action, fields = {}, session = '') {
  const body = new URLSearchParams({ v: '5.1', o: 'lnx', a: action, ...fields }).toString();
  const res = await fetch(`${suite.service.base}system/hiORV.php`, {
    method: 'POST',
    headers: {
      'User-Agent': AGENT,
      'Content-Type': 'application/x-www-form-urlencoded',
      'orv-data': `hl=${hl(action)}${session ? `&sessionid=${session}` : ''}&av=6.5.2`,
    },
    body,
  });
  return { status: res.status, text: await res.text() };
}

async function account(email) {
  const made = await service('UR', { user: email, pass: 'secret-pass' });
  assert.equal(JSON.parse(made.text).status, 1, made.text);
  const signedIn = await service('UL', { remember: '1', user: email, pass: 'secret-pass' });
  return JSON.parse(signedIn.text).s;
}

const favouritesOf = (email) =>
  sql(`SELECT f.station_id AS id FROM favourite f JOIN user u ON u.id = f.user_id WHERE u.email = '${email}' ORDER BY f.station_id`).map((r) => r.id);

/** A launch signed in with `session` (the stored session of a returning user). */
async function launchSignedIn(h, home, session, email, env) {
  let app = await h.launch(home, { env });
  await app.run(`localStorage.setItem('roaming.sessionid', arguments[0]); localStorage.setItem('local.lastUsedEmail', arguments[1]);`, session, email);
  assert.equal(await h.close(app), true);
  app = await h.launch(home, { env });
  await openSettings(app);
  await showAll(app);
  await showTab(app, 2, 'toggleSyncDefaults');
  await app.run(`document.getElementById('showMoreOptions').click()`);
  return app;
}

suite.test('the user file is saved through the shell and imported into a second account; a foreign file changes nothing', async (t, h) => {
  const saved = join(suite.dir, 'saved');
  mkdirSync(saved, { recursive: true });
  const env = { ORVELLA_TEST_DOWNLOAD_DIR: saved };
  const ana = '"ana/x"@example.org';
  const ben = 'ben@example.org';
  const anaSession = await account(ana);
  const benSession = await account(ben);
  const [one, two] = sql(`SELECT id FROM station WHERE dead = 0 ORDER BY id LIMIT 2`).map((r) => r.id);
  assert.equal((await service('AF', { stringids: `${one},${two}` }, anaSession)).status, 200);

  let app = await launchSignedIn(h, h.newHome(), anaSession, ana, env);
  assert.equal(await app.run(`return getComputedStyle(document.getElementById('exportUserButton')).display !== 'none'`), true);
  await app.run(`document.getElementById('exportUserButton').click()`);
  await app.waitForScript(`return document.querySelector('#exportUserButton .doneMark').textContent === '✓'`, { what: 'the export to finish' });
  // The name is made safe for the disk: neither the "/" nor the quotes of the user name stay.
  assert.deepEqual(readdirSync(saved), ['ORV User - _ana_x_@example.org.orvuser']);
  const file = join(saved, 'ORV User - _ana_x_@example.org.orvuser');
  assert.equal(JSON.parse(readFileSync(file, 'utf8')).format, 'orvella-user');

  app = await launchSignedIn(h, h.newHome(), benSession, ben, env);
  const foreign = join(suite.dir, 'foreign.orvuser');
  writeFileSync(foreign, JSON.stringify({ format: 'something else' }));
  const choose = async (path) => {
    await app.run(`document.getElementById('importUserInput').style.display = 'block'`);
    await app.driver.findElement(By.id('importUserInput')).sendKeys(path);
  };
  await choose(foreign);
  await app.waitForScript(`return document.getElementById('userFileMessage').style.display === 'block'`, { what: 'the refusal' });
  assert.equal(await app.run(`return document.getElementById('userFileMessage').textContent`),
    'This is not a valid Orvella user file. Nothing was changed.');
  assert.deepEqual(favouritesOf(ben), []);
  // Not the connection notice: the service answered, and said no.
  assert.equal(await app.run(`return document.getElementById('notificationsBox').style.display`) === 'block', false);

  await choose(file);
  await app.waitForScript(`return document.querySelector('#importUserButton .doneMark') ? document.querySelector('#importUserButton .doneMark').textContent === '✓' : View.currentLocation() === 'favorites'`, { what: 'the import' });
  assert.deepEqual(favouritesOf(ben), [one, two]);
});

suite.test('a user file of 643 KB is imported and the favourites on screen show it at once; a file of another type is refused in an alert', async (t, h) => {
  const cy = 'cy@example.org';
  const cySession = await account(cy);
  const [one, two] = sql(`SELECT id FROM station WHERE dead = 0 ORDER BY id LIMIT 2`).map((r) => r.id);
  // A listener's years of history make most of such a file; percent-encoded it is well over 1 MiB.
  const visit = (i) => ({ id: i % 2 ? one : two, n: `Radio ${i} `.padEnd(300, 'x'), t: 1700000000000 + i });
  const user = { format: 'orvella-user', version: 1, categories: [], favourites: [{ id: one, category: null }, { id: two, category: null }], songs: [], history: [], settings: {} };
  while (JSON.stringify(user).length < 643 * 1024) user.history.push(visit(user.history.length));
  const big = join(suite.dir, 'ORV User - cy.orvuser');
  writeFileSync(big, JSON.stringify(user));

  const app = await launchSignedIn(h, h.newHome(), cySession, cy, {});
  // The favourites tab shows the empty list before the import.
  await app.run(`document.getElementById('settingsButton').closest('button').click()`);
  await app.runAsync(`await View.navigateTo('favorites')`);
  await app.waitForScript(`return document.getElementById('noticefavorites').style.display !== 'none' && !document.querySelector('#userList .tile')`, { what: 'the empty favourites' });
  await openSettings(app);
  await showTab(app, 2, 'importUserButton');
  if ((await app.run(`return document.getElementById('moreUserOptions').style.display`)) === 'none') await app.run(`document.getElementById('showMoreOptions').click()`);
  const choose = async (path) => {
    await app.run(`document.getElementById('importUserInput').style.display = 'block'`);
    await app.driver.findElement(By.id('importUserInput')).sendKeys(path);
  };

  await choose(big);
  await app.waitForScript(`return [...document.querySelectorAll('#userList .tile')].map((t) => Number(t.dataset.id)).sort((a, b) => a - b).join() === ${JSON.stringify([one, two].sort((a, b) => a - b).join())}`, {
    what: 'the imported favourites on screen',
    timeout: 30000,
  });
  assert.deepEqual(favouritesOf(cy), [one, two].sort((a, b) => a - b));
  assert.equal(sql(`SELECT count(*) AS n FROM visit v JOIN user u ON u.id = v.user_id WHERE u.email = '${cy}'`)[0].n > 0, true);

  // Back in the User tab, a file of another type.
  if (!(await app.run(`return View.isPanelOpen('settings')`))) await openSettings(app);
  await showTab(app, 2, 'importUserButton');
  // Chosen from a script that has returned before the alert holds the page.
  await app.run(`setTimeout(() => {
    const input = document.getElementById('importUserInput');
    const chosen = new DataTransfer();
    chosen.items.add(new File(['not a user file'], 'notes.txt', { type: 'text/plain' }));
    input.files = chosen.files;
    input.dispatchEvent(new Event('change'));
  }, 0)`);
  const alert = await waitUntil(() => app.driver.switchTo().alert().catch(() => null), { what: 'the alert' });
  assert.equal(await alert.getText(), 'Only .orvuser file type is allowed');
  await alert.accept();
  assert.equal(await app.run(`return document.getElementById('userFileMessage').style.display`), 'none');
});
