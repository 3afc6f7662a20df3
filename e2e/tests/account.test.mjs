// The account through the real panel against the demo service: registering,
// a second confirmation mail asked for in the settings panel and its link,
// signing out with the panel's button and in again, the favourites, history
// and songs of the account while signed in and the local ones while signed
// out, the session kept across restarts, favourites following the account to
// a second home, a password change ending the other sessions, deletion;
// synced settings between two homes; and forms that stay usable when the
// service fails or does not answer.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createServer, request } from 'node:http';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { defineSuite } from '../lib/suite.mjs';
import { launchApp } from '../lib/app.mjs';
import { waitUntil, sleep } from '../lib/wait.mjs';
import { repoRoot } from '../lib/paths.mjs';

// The app runs in English here (the desktop's language).
const english = JSON.parse(readFileSync(join(repoRoot, 'client/static/system/strings/en/resources.resjson'), 'utf8'));

const suite = defineSuite(import.meta.url, { serviceArgs: ['--password-cost', 'insecure-fast'] });

const db = () => join(suite.dir, 'service.db');
const sql = (query) => {
  const out = execFileSync('sqlite3', ['-readonly', '-json', db(), query], { encoding: 'utf8' }).trim();
  return out ? JSON.parse(out) : [];
};
const quote = (s) => `'${String(s).replaceAll("'", "''")}'`;

async function started(app) {
  await app.waitForScript('return window.ORV && document.getElementById("selectionThing")?.style.display === "block"', {
    timeout: 40000,
    what: 'the first screen',
  });
}

/** Opens the account panel on `form` and waits for it. */
async function openForm(app, form, id) {
  await app.run(`Account.openAccountPanel(arguments[0])`, form);
  await app.waitForVisible(`#${id}`);
}

async function fill(app, values) {
  for (const [id, value] of Object.entries(values)) {
    const field = await app.driver.findElement(By.id(id));
    await field.clear();
    await field.sendKeys(value);
  }
}

const click = (app, id) => app.driver.findElement(By.id(id)).click();
const stored = async (app, key) => (await app.localStorage())[key];
const headerOf = (app, form) => app.run(`return document.querySelector('#${form} .loginboxHeader').textContent`);
const text = async (app, key) => english[key];
const enabled = (app, ids) => app.run('return arguments[0].filter((id) => !document.getElementById(id).disabled)', ids);

async function signInWithPanel(app, email, password) {
  await openForm(app, undefined, 'loginform');
  await fill(app, { username: email, password });
  await click(app, 'submitbutton');
  await app.waitForScript('return !!localStorage.getItem("roaming.sessionid")', { what: 'the session', timeout: 20000 });
}

async function register(app, email, password) {
  await openForm(app, 'register', 'registerform');
  await fill(app, { usernamereg: email, passwordreg: password });
  await click(app, 'submitbuttonreg');
  // The success message stays 2.5 s, then the panel signs in with the same address and password.
  await app.waitForScript('return !!localStorage.getItem("roaming.sessionid")', { what: 'signed in after registering', timeout: 30000 });
}

async function openFavourites(app) {
  await app.run(`document.getElementById('favmode').closest('button').click()`);
  await app.waitForVisible('#usermenu');
  await app.run(`document.getElementById('favoritesli').click()`);
}

/** Opens the settings panel with its button in the title bar. */
async function openSettings(app) {
  await app.run(`document.getElementById('settingsButton').closest('button').click()`);
  await app.waitForVisible('#settingsCentered');
}

/**
 * Opens "favorites", "history" or "songs" in the favourites tab and returns,
 * once it is built, the station ids it shows (favourites and history) or the
 * songs' texts.
 */
async function shownList(app, location) {
  // Awaited: until the new list is in, the tab still shows the list of the last location.
  await app.runAsync(`await View.navigateTo(args[0]).catch(() => {});`, location);
  return listOnScreen(app, `the ${location} list`);
}

/** What the favourites tab shows now, once it is built. */
function listOnScreen(app, what) {
  return app.waitForScript(
    `const list = document.getElementById('userList');
     if (document.getElementById('tabbySurface').classList.contains('groupToShow')) return null;
     if (document.querySelector('#modepanel button[disabled]')) return null;
     const ids = Array.from(list.querySelectorAll('.tile')).map((t) => Number(t.dataset.id)).sort((a, b) => a - b);
     const songs = Array.from(list.querySelectorAll('.savedSong .songText')).map((r) => r.textContent);
     if (list.style.display !== 'none' && !ids.length && !songs.length) return null;
     return { ids, songs };`,
    { timeout: 30000, what },
  );
}

/** The three lists of the favourites tab as shown now. */
async function shownLists(app) {
  return {
    favorites: (await shownList(app, 'favorites')).ids,
    history: (await shownList(app, 'history')).ids,
    songs: (await shownList(app, 'songs')).songs,
  };
}

const ids = (...stations) => stations.map((s) => s.id).sort((a, b) => a - b);
const fileEntry = (s) => ({ id: s.id, n: s.name, l: 0, l2x: 0, l4x: 0, im: 0, c: '', r: '', lv: 1, u: '' });

suite.test('an account made in the panel: a second confirmation mail, sign-out with the button and in, the lists of each, kept session, favourites in a second home, password change, deletion', async (t, h) => {
  const [station, accountOnly, localHistory, accountHistory, laterLocal] = sql("SELECT id, name FROM station WHERE name LIKE 'Demo%' ORDER BY id LIMIT 5");
  const email = 'ann.e2e@example.org';
  const home = h.newHome();
  let app = await h.launch(home);
  await started(app);
  // Signed out: a favourite (it goes with the registration into the account), a station in the history, a song.
  assert.deepEqual(await app.bridge('files.write', { name: 'ListCache.favorites.json', text: JSON.stringify([fileEntry(station)]) }), { ok: null });
  const opened = await app.run('return Date.now()');
  assert.deepEqual(await app.bridge('files.write', { name: 'ListCache.history.json', text: JSON.stringify([{ ...fileEntry(localHistory), nen: '', dt: opened }]) }), { ok: null });
  await app.runAsync(`await ORV.saveSong('Local Song', 'Home Band', args[0])`, station.id);
  const local = { favorites: ids(station), history: ids(localHistory), songs: ['Local Song - Home Band'] };
  assert.deepEqual(await shownLists(app), local);
  await register(app, email, 'first-pass');

  // Not confirmed yet: the settings panel offers a second mail, whose link confirms the account.
  await openSettings(app);
  await app.waitForVisible('#resendLink');
  assert.equal(await app.run(`return document.getElementById('accountStatus').textContent`), `${english['signin.confirmNotice']} ${english['signin.resend']}`);
  await click(app, 'resendLink');
  const [mail] = await waitUntil(() => {
    const rows = sql(`SELECT body FROM outbox WHERE recipient = ${quote(email)} AND kind = 'confirmation'`);
    return rows.length ? rows : null;
  }, { what: 'the second confirmation mail' });
  assert.equal(sql(`SELECT count(*) AS n FROM outbox WHERE recipient = ${quote(email)} AND kind = 'registration'`)[0].n, 1);
  await app.waitForScript(`return getComputedStyle(document.getElementById('resendLink')).display === 'none'`, { what: 'the resend link gone once sent' });
  const link = /(http:\/\/\S+account\/confirm\?t=[0-9a-f]+)/.exec(mail.body)[1];
  assert.equal((await fetch(link)).status, 200);
  assert.equal(sql(`SELECT confirmed FROM user WHERE email = ${quote(email)}`)[0].confirmed, 1);

  // Signed in, the tab shows the account's lists: the favourite it took over and one of its own, its own history and song.
  await app.runAsync(`await ORV.addFavourites([args[0]])`, accountOnly.id);
  await app.runAsync(`await ORV.saveSong('Account Song', 'Far Band', args[0])`, accountOnly.id);
  await app.runAsync(`
    const sent = await ORV.callService('POST', ORV.fieldString('SRU', [['id', args[0]], ['name', args[1], true], ['sync', 0]]), true, 'application/x-www-form-urlencoded', true);
    if (sent.json.status !== 1) throw new Error('SRU: ' + JSON.stringify(sent.json));`, accountHistory.id, accountHistory.name);
  const ofAccount = { favorites: ids(station, accountOnly), history: ids(accountHistory), songs: ['Account Song - Far Band'] };
  assert.deepEqual(await shownLists(app), ofAccount);

  // From the favourites, signed out with the settings panel's button: the session is gone from the store and at the service.
  assert.deepEqual((await shownList(app, 'favorites')).ids, ofAccount.favorites);
  await openSettings(app);
  await app.waitForVisible('#logoutbutton');
  await click(app, 'logoutbutton');
  await app.waitForScript('return !localStorage.getItem("roaming.sessionid")', { what: 'the sign-out' });
  await app.waitForVisible('#loginbutton');
  const out = await app.localStorage();
  assert.deepEqual(Object.keys(out).filter((k) => k.includes('cache.')), []);
  assert.equal(sql(`SELECT count(*) AS n FROM session s JOIN user u ON u.id = s.user_id WHERE u.email = ${quote(email)}`)[0].n, 0);
  // The panel closed with its button, the tab it was opened over shows the local favourites, and the other lists are the local ones too.
  await app.run(`document.getElementById('settingsButton').closest('button').click()`);
  await app.waitForScript(`return document.getElementById('settingsMenu').style.display === 'none'`, { what: 'the settings panel to close' });
  await waitUntil(async () => JSON.stringify((await listOnScreen(app, 'the favourites after signing out')).ids) === JSON.stringify(local.favorites), {
    what: 'the local favourites on the tab',
  });
  assert.deepEqual(await shownLists(app), local);

  // A favourite added signed out shows now, and not once signed in again.
  assert.deepEqual(await app.bridge('files.write', { name: 'ListCache.favorites.json', text: JSON.stringify([fileEntry(station), fileEntry(laterLocal)]) }), { ok: null });
  assert.deepEqual((await shownList(app, 'favorites')).ids, ids(station, laterLocal));

  // A wrong password says so; the sign-in button comes back with the form's header, the other two at once.
  await openForm(app, undefined, 'loginform');
  await fill(app, { username: email, password: 'not-the-pass' });
  await click(app, 'submitbutton');
  const invalid = await text(app, 'signin.invalid');
  await app.waitForScript(`return document.querySelector('#loginform .loginboxHeader').textContent === ${JSON.stringify(invalid)}`);
  assert.deepEqual(await enabled(app, ['submitbutton', 'forgotpassword', 'registerbutton']), ['forgotpassword', 'registerbutton']);
  await app.waitForScript(`return !document.getElementById('submitbutton').disabled`, { what: 'the sign-in button back', timeout: 15000 });
  assert.equal(await headerOf(app, 'loginform'), await text(app, 'signin.title'));
  await fill(app, { password: 'first-pass' });
  await click(app, 'submitbutton');
  await app.waitForScript('return !!localStorage.getItem("roaming.sessionid")', { what: 'the session' });
  await app.waitForScript(`return getComputedStyle(document.getElementById('OverWindow')).display === 'none'`, { what: 'the account panel to close' });
  assert.deepEqual(await shownLists(app), ofAccount);

  // The session outlives a restart; the record names the user.
  assert.equal(await h.close(app), true);
  app = await h.launch(home);
  await started(app);
  assert.ok(await stored(app, 'roaming.sessionid'));
  await app.waitForScript(`return Account.signedInUser() === ${JSON.stringify(email)}`, { what: 'the account record' });

  // A second home signs in and finds the favourite the account took over.
  const other = await h.launch();
  await started(other);
  await signInWithPanel(other, email, 'first-pass');
  await openFavourites(other);
  await other.waitForVisible(`#userList .tile[data-id="${station.id}"]`, { timeout: 20000 });

  // A password change here ends the other home's session, which signs out fully at its next start.
  await openForm(app, 'change', 'changepassform');
  await fill(app, { oldpassField: 'first-pass', newpassField: 'second-pass' });
  await click(app, 'submitChangePass');
  const changed = await text(app, 'signin.changed');
  await app.waitForScript(`return document.querySelector('#changepassform .loginboxHeader')?.textContent === ${JSON.stringify(changed)}`);
  assert.ok(await stored(app, 'roaming.sessionid'), 'the session that changed the password stays');
  const otherHome = other.home;
  assert.equal(await h.close(other), true);
  const again = await h.launch(otherHome);
  await started(again);
  await again.waitForScript('return !localStorage.getItem("roaming.sessionid")', { what: 'the refused session to end', timeout: 20000 });
  await h.close(again);

  // Deleting the account signs out after its message.
  await sleep(5500);
  await openForm(app, 'delete', 'deleteuserform');
  assert.equal(await headerOf(app, 'deleteuserform'), `${await text(app, 'settings.deleteUser')} - ${email}`);
  await fill(app, { deletePasswordField: 'second-pass' });
  await click(app, 'submitDeleteAccount');
  await app.waitForScript('return !localStorage.getItem("roaming.sessionid")', { what: 'signed out after deleting', timeout: 20000 });
  assert.deepEqual(sql(`SELECT id FROM user WHERE email = ${quote(email)}`), []);
  assert.equal(sql(`SELECT count(*) AS n FROM outbox WHERE recipient = ${quote(email)} AND kind = 'deletion'`)[0].n, 1);
});

suite.test('two homes: a colour scheme reaches the other at its next start; a switch turned off keeps it local', async (t, h) => {
  const email = 'bo.e2e@example.org';
  const first = await h.launch();
  await started(first);
  await register(first, email, 'bo-pass');
  const secondHome = h.newHome();
  let second = await h.launch(secondHome);
  await started(second);
  await signInWithPanel(second, email, 'bo-pass');

  await first.runAsync(`await Account.setSyncSwitch('userSyncColorScheme', true)`);
  await first.run('View.chooseScheme(View.schemeByNumber(5))');
  await waitUntil(() => sql(`SELECT value FROM user_setting s JOIN user u ON u.id = s.user_id WHERE u.email = ${quote(email)} AND s.name = 'colorScheme'`)[0]?.value === '5', {
    what: 'the scheme at the service',
  });

  await h.close(second);
  second = await h.launch(secondHome);
  await started(second);
  await second.waitForScript('return View.themeState.scheme === 5', { what: 'scheme 5 in the second home' });
  assert.equal(await stored(second, 'roaming.colorScheme'), '5');

  // Turned off in the second home: the scheme stays here while the first home goes on changing it.
  await second.runAsync(`await Account.setSyncSwitch('userSyncColorScheme', false)`);
  assert.equal(await stored(second, 'local.userSyncColorScheme'), '0');
  await first.run('View.chooseScheme(View.schemeByNumber(3))');
  await waitUntil(() => sql(`SELECT value FROM user_setting s JOIN user u ON u.id = s.user_id WHERE u.email = ${quote(email)} AND s.name = 'colorScheme'`)[0]?.value === '3', {
    what: 'scheme 3 at the service',
  });
  await h.close(second);
  second = await h.launch(secondHome);
  await started(second);
  await second.waitForScript('return window.Account && Account.account.loaded', { what: 'the account record' });
  assert.equal(await second.run('return View.themeState.scheme'), 5);
  assert.equal(await stored(second, 'roaming.colorScheme'), undefined);
  assert.equal(await stored(second, 'local.colorScheme'), '5');
});

/** The account's stored value of one synced setting, as the service keeps it. */
const accountSetting = (email, name) =>
  sql(`SELECT value FROM user_setting s JOIN user u ON u.id = s.user_id WHERE u.email = ${quote(email)} AND s.name = ${quote(name)}`)[0]?.value;
/** "SS" requests the service has answered so far. */
const settingSends = () => (suite.service.log().match(/ a=SS /g) ?? []).length;
const recordRead = (app) => app.waitForScript('return window.Account && Account.account.loaded', { what: 'the account record' });

suite.test('two homes: a start on "Defined by System" does not send its scheme over the one the other home picked', async (t, h) => {
  const email = 'di.e2e@example.org';
  const firstHome = h.newHome();
  let first = await h.launch(firstHome);
  await started(first);
  await register(first, email, 'di-pass');
  await first.runAsync(`await Account.setSyncSwitch('userSyncColorScheme', true)`);
  const secondHome = h.newHome();
  let second = await h.launch(secondHome);
  await started(second);
  await signInWithPanel(second, email, 'di-pass');
  await second.waitForScript('return Account.account.loaded && Account.account.switches.scs === 1', { what: 'the scheme switch in the second home' });
  assert.equal(await second.run('return View.themeState.automatic'), true, 'the second home follows the system');

  await first.run('View.chooseScheme(View.schemeByNumber(13))');
  await waitUntil(() => accountSetting(email, 'colorScheme') === '13', { what: 'Sunset at the service' });

  const sendsBefore = settingSends();
  await h.close(second);
  second = await h.launch(secondHome);
  await started(second);
  await second.waitForScript('return View.themeState.scheme === 13', { what: 'Sunset in the second home' });
  // The first home's next start reads the account after the second one's start had all the time to send.
  await h.close(first);
  first = await h.launch(firstHome);
  await started(first);
  await recordRead(first);
  assert.equal(await first.run('return View.themeState.scheme'), 13);
  assert.equal(accountSetting(email, 'colorScheme'), '13');
  assert.equal(settingSends(), sendsBefore, 'neither start sent a setting');
  assert.equal(await second.run('return View.themeState.scheme'), 13);
});

/** Moves the volume slider as a drag does. */
const moveVolume = (app, percent) =>
  app.run(`const s = document.getElementById('volumeslider'); s.value = String(arguments[0]); s.dispatchEvent(new Event('input'));`, percent);

suite.test('two homes: a volume change is kept when the settings panel opens at once, and reaches the other home', async (t, h) => {
  const email = 'ed.e2e@example.org';
  const first = await h.launch();
  await started(first);
  await register(first, email, 'ed-pass');
  await first.runAsync(`await Account.setSyncSwitch('userSyncVolume', true)`);
  await moveVolume(first, 60);
  await waitUntil(() => accountSetting(email, 'soundVolume') === '60', { what: '60 at the service' });

  const sendsBefore = settingSends();
  await moveVolume(first, 30);
  await openSettings(first);
  await waitUntil(() => settingSends() > sendsBefore, { what: 'the volume sent' });
  assert.equal(accountSetting(email, 'soundVolume'), '30');
  assert.equal(await first.run(`return document.getElementById('volumeslider').value`), '30');
  assert.equal(await stored(first, 'roaming.volume'), '0.3');

  const second = await h.launch();
  await started(second);
  await signInWithPanel(second, email, 'ed-pass');
  await second.waitForScript(`return document.getElementById('volumeslider').value === '30'`, { what: 'the volume in the second home' });
  assert.equal(await stored(second, 'roaming.volume'), '0.3');
});

suite.test('two homes: a new account keeps the language it was registered in and the high-quality choice of its home', async (t, h) => {
  const email = 'fa.e2e@example.org';
  const modeLabels = (app) => app.run(`return [...document.querySelectorAll('.modeLabel')].map((e) => e.textContent)`);
  const first = await h.launch();
  await started(first);
  await first.runAsync(`await ORV.changeLanguage('de', true);`);
  const germanModes = ['Entdecken', 'Favoriten', 'Suche', 'Einstellungen'];
  assert.deepEqual(await modeLabels(first), germanModes);
  await register(first, email, 'fa-pass');
  await recordRead(first);
  assert.equal(accountSetting(email, 'language'), 'de');
  assert.equal(accountSetting(email, 'HQStream'), '1');
  assert.equal(await stored(first, 'roaming.languageCode'), 'de');
  assert.equal(await stored(first, 'roaming.HQStream'), 'true');
  assert.deepEqual(await modeLabels(first), germanModes, 'the page is still in German');

  const second = await h.launch();
  await started(second);
  await signInWithPanel(second, email, 'fa-pass');
  await second.waitForScript(`return localStorage.getItem('roaming.languageCode') === 'de'`, { what: 'German in the second home' });
  assert.equal(await stored(second, 'roaming.HQStream'), 'true');
  await second.waitForScript(`return [...document.querySelectorAll('.modeLabel')].map((e) => e.textContent).join() === ${JSON.stringify(germanModes.join())}`, { what: 'the page in German' });
});

suite.test('signed in through the settings panel\'s Sign-in: the panel then opens and closes with its button and with Escape, and the sign-in form stays away', async (t, h) => {
  const app = await h.launch();
  await started(app);
  await register(app, 'gi.e2e@example.org', 'gi-pass');
  await app.runAsync('await Account.signOut()');
  // Signed out outside the panel: the settings panel shows the signed-out state.
  await app.waitForVisible('#loginbutton');
  await click(app, 'loginbutton');
  await app.waitForVisible('#loginform');
  await fill(app, { username: 'gi.e2e@example.org', password: 'gi-pass' });
  await click(app, 'submitbutton');
  await app.waitForScript('return !!localStorage.getItem("roaming.sessionid")', { what: 'the session' });
  const overlayGone = `return getComputedStyle(document.getElementById('OverWindow')).display === 'none'`;
  const settingsGone = `return !document.getElementById('settingsCentered') || getComputedStyle(document.getElementById('settingsCentered')).display === 'none' || !View.isPanelOpen('settings')`;
  await app.waitForScript(overlayGone, { what: 'the account panel to close' });
  for (let round = 0; round < 2; round++) {
    await openSettings(app);
    await app.run(`document.getElementById('settingsButton').closest('button').click()`);
    await app.waitForScript(settingsGone, { what: 'the settings panel closed with its button' });
    assert.equal(await app.run(overlayGone), true, `round ${round}: no sign-in form after the panel closed`);
  }
  await openSettings(app);
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  await app.waitForScript(settingsGone, { what: 'the settings panel closed with Escape' });
  assert.equal(await app.run(overlayGone), true, 'no sign-in form after Escape');
});

/** A proxy before the service that fails the actions named in `mode` (500, or no answer at all). */
async function failingProxy(target) {
  const mode = new Map();
  const hanging = new Set();
  const server = createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      const fields = new URLSearchParams(req.method === 'GET' ? req.url.split('?')[1] ?? '' : body.toString());
      const how = mode.get(fields.get('a'));
      if (how === '500') return res.writeHead(500).end('storage error');
      if (how === 'hang') return hanging.add(res);
      const out = request(`${target}${req.url.slice(1)}`, { method: req.method, headers: req.headers }, (answer) => {
        res.writeHead(answer.statusCode, answer.headers);
        answer.pipe(res);
      });
      out.on('error', () => res.writeHead(502).end());
      out.end(body);
    });
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const base = `http://127.0.0.1:${server.address().port}/`;
  return {
    base,
    mode,
    close: () => {
      for (const res of hanging) res.destroy();
      server.close();
    },
  };
}

suite.test('every form stays usable when the service answers 500 or not at all', async (t, h) => {
  const proxy = await failingProxy(suite.service.base);
  const viaProxy = { ...suite, service: { ...suite.service, siteUrl: proxy.base, statusUrl: `${proxy.base}status.php` } };
  const app = await launchApp(viaProxy, h.newHome());
  try {
    await started(app);
    const notice = await text(app, 'notice.connectionFailed');
    const tryForm = async (form, id, action, values, submit, buttons) => {
      proxy.mode.set(action, '500');
      await app.run(`document.getElementById('notificationsBox').style.display = 'none'; document.getElementById('notificationTitle').textContent = ''`);
      await openForm(app, form, id);
      await fill(app, values);
      await click(app, submit);
      await app.waitForScript(`return document.getElementById('notificationTitle').textContent === ${JSON.stringify(notice)}`, { what: `the notice after ${action}` });
      assert.deepEqual(await enabled(app, buttons), buttons, `${action}: every button usable`);
      proxy.mode.delete(action);
    };
    await tryForm(undefined, 'loginform', 'UL', { username: 'cy.e2e@example.org', password: 'cy-pass' }, 'submitbutton', ['submitbutton', 'forgotpassword', 'registerbutton']);
    await tryForm('register', 'registerform', 'UR', { usernamereg: 'cy.e2e@example.org', passwordreg: 'cy-pass' }, 'submitbuttonreg', ['submitbuttonreg', 'cancelregister']);
    await tryForm('recover', 'recoverpassform', 'RP', { fpasswordfield: 'cy.e2e@example.org' }, 'submitrecoverpass', ['submitrecoverpass', 'cancelRecoverButton']);
    await register(app, 'cy.e2e@example.org', 'cy-pass');
    await tryForm('change', 'changepassform', 'CP', { oldpassField: 'cy-pass', newpassField: 'cy-pass-2' }, 'submitChangePass', ['submitChangePass', 'cancelChangePass']);
    await tryForm('email', 'changeemailform', 'CUE', { newEmailTextBox: 'cy2@example.org', newEmailRetypeTextBox: 'cy2@example.org', newEmailPassTextBox: 'cy-pass' }, 'submitChangeEmail', ['submitChangeEmail', 'cancelChangeEmail']);
    await tryForm('delete', 'deleteuserform', 'DUA', { deletePasswordField: 'cy-pass' }, 'submitDeleteAccount', ['submitDeleteAccount', 'deletePasswordField', 'cancelDeleteAccount']);

    // No answer at all: the request ends at the shell's time limit, and the form is usable again.
    proxy.mode.set('CP', 'hang');
    await app.run(`document.getElementById('notificationsBox').style.display = 'none'`);
    await openForm(app, 'change', 'changepassform');
    await fill(app, { oldpassField: 'cy-pass', newpassField: 'cy-pass-3' });
    await click(app, 'submitChangePass');
    assert.deepEqual(await enabled(app, ['submitChangePass', 'cancelChangePass']), []);
    await app.waitForScript(`return !document.getElementById('submitChangePass').disabled && !document.getElementById('cancelChangePass').disabled`, {
      what: 'the buttons after the time limit',
      timeout: 45000,
    });
  } finally {
    await app.quit();
    proxy.close();
  }
});
