// Favourites, history and saved songs in the real app against the demo
// service, signed out (files in the page's store) and signed in (the
// account's lists at the service), each surviving a restart; and a burst of
// signed-out adds cut off by kill -9, after which the file still parses and
// holds every add that had finished.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { defineSuite } from '../lib/suite.mjs';
import { homeDirs } from '../lib/app.mjs';
import { waitGone } from '../lib/procs.mjs';
import { waitUntil } from '../lib/wait.mjs';

const suite = defineSuite(import.meta.url);

/** Demo stations with a plain MP3 stream (they announce now playing). */
function mp3Stations() {
  const out = execFileSync(
    'sqlite3',
    ['-readonly', '-json', join(suite.dir, 'service.db'),
      "SELECT id, name FROM station WHERE stream LIKE '%/live.mp3' AND dead = 0 AND play_mode = '' ORDER BY id"],
    { encoding: 'utf8' },
  );
  return JSON.parse(out);
}

const listFile = (home, name) => join(homeDirs(home).XDG_DATA_HOME, 'net.orvella', 'files', `ListCache.${name}`);
const readList = (home, name) => (existsSync(listFile(home, name)) ? JSON.parse(readFileSync(listFile(home, name), 'utf8')) : null);

async function waitForStart(app) {
  await app.waitForScript(
    `return document.querySelectorAll('#browseList .tile, #userList .tile').length > 0 && !document.querySelector('#modepanel button[disabled]');`,
    { timeout: 30000, what: 'the first list' },
  );
}

/** Selects a station and waits until its dashboard's favourite button is usable. */
async function playOnDashboard(app, station) {
  await app.run('ORV._playRadio(arguments[0]);', station.id);
  return app.waitForScript(
    `const b = document.getElementById('favoritebutton');
     const title = document.getElementById('currentViewTitleDashboard');
     return !!b && !b.classList.contains('disabledRadioButton') && title.textContent === arguments[0] && b.dataset.exists;`.replace('arguments[0]', JSON.stringify(station.name)),
    { timeout: 30000, what: `the dashboard of ${station.name}` },
  );
}

async function clickFavourite(app, expected) {
  // The removal asks first; the page's question is answered yes here.
  await app.run(`window.confirm = () => true; document.getElementById('favoritebutton').click();`);
  await app.waitForScript(
    `const b = document.getElementById('favoritebutton');
     return b.dataset.exists === ${JSON.stringify(expected)} && !b.classList.contains('disabledRadioButton');`,
    { timeout: 20000, what: `the favourite button to show exists=${expected}` },
  );
}

/** Opens a list of the favourites tab and returns what it shows once built. */
async function showUserList(app, location) {
  // Awaited: until the new list is in, the tab still shows the list of the last location.
  await app.runAsync(`await View.navigateTo(args[0]).catch(() => {});`, location);
  return app.waitForScript(
    `const list = document.getElementById('userList');
     const notice = document.getElementById('noticefavorites');
     if (document.getElementById('tabbySurface').classList.contains('groupToShow')) return null;
     if (document.querySelector('#modepanel button[disabled]')) return null;
     const groups = Array.from(list.querySelectorAll('.newGroup')).map((g) => ({
       title: (g.querySelector('.headerTitle') || {}).textContent || '',
       ids: Array.from(g.querySelectorAll('.tile')).map((t) => Number(t.dataset.id)),
     }));
     const songs = Array.from(list.querySelectorAll('.savedSong')).map((r) => ({ id: r.dataset.id, text: r.querySelector('.songText').textContent }));
     const empty = notice.style.display === 'block' ? notice.textContent : '';
     if (list.style.display !== 'none' && !groups.length && !songs.length) return null;
     return { groups, songs, empty };`,
    { timeout: 30000, what: `the ${location} list` },
  );
}

const allIds = (shown) => shown.groups.flatMap((g) => g.ids);

/** Waits for a now-playing song and saves it with the player bar's button. */
async function saveCurrentSong(app) {
  const song = await app.waitForScript(
    `const yt = document.getElementById('ytSearchButton');
     return yt.dataset.song ? { song: yt.dataset.song, artist: yt.dataset.artist } : null;`,
    { timeout: 30000, what: 'a now-playing song' },
  );
  await app.run(`document.getElementById('saveSongButton').click();`);
  await app.waitForScript(
    `return document.querySelector('#saveSongButton use').getAttribute('href') === '#removeSong';`,
    { timeout: 20000, what: 'the song button to turn into its remove form' },
  );
  return song;
}

suite.test('signed out: favourite, history and song in the page store, kept across a restart', async (t, h) => {
  const [a, b] = mp3Stations().slice(2, 4);
  const home = h.newHome();
  let app = await h.launch(home);
  await waitForStart(app);

  assert.equal(await playOnDashboard(app, a), 'false');
  await clickFavourite(app, 'true');
  assert.deepEqual(readList(home, 'favorites.json').map((e) => e.id), [a.id]);
  const song = await saveCurrentSong(app);
  await app.run('ORV._playRadio(arguments[0], { stayOnView: true });', b.id);
  await app.waitForScript(`return document.getElementById('radioname').textContent === ${JSON.stringify(b.name)};`, { what: 'the second station' });

  assert.deepEqual(allIds(await showUserList(app, 'favorites')), [a.id]);
  let history = await showUserList(app, 'history');
  assert.deepEqual(history.groups.map((g) => g.title), ['Today']);
  assert.deepEqual(history.groups[0].ids, [b.id, a.id]);
  const songs = await showUserList(app, 'songs');
  assert.deepEqual(songs.songs.map((s) => s.text), [`${song.song} - ${song.artist}`]);
  assert.equal(await h.close(app), true);

  app = await h.launch(home);
  await waitForStart(app);
  assert.deepEqual(allIds(await showUserList(app, 'favorites')), [a.id]);
  history = await showUserList(app, 'history');
  assert.deepEqual(history.groups[0].ids, [b.id, a.id]);
  // A signed-out song row removes itself.
  await showUserList(app, 'songs');
  await app.run(`document.querySelector('#userList .savedSong .removeSongButton').click();`);
  await app.waitForScript(`return document.getElementById('noticefavorites').style.display === 'block';`, { what: 'the empty songs notice' });
  assert.deepEqual(readList(home, 'songs.json'), []);

  assert.equal(await playOnDashboard(app, a), 'true');
  await clickFavourite(app, 'false');
  assert.equal(readList(home, 'favorites.json'), null, 'the last favourite took the file with it');
  const empty = await showUserList(app, 'favorites');
  assert.match(empty.empty, /It's empty in here/);
  assert.deepEqual(suite.service.errorReports(), []);
});

suite.test('signed in: the account keeps favourites in a category, history and songs', async (t, h) => {
  const [a, b] = mp3Stations().slice(5, 7);
  const home = h.newHome();
  let app = await h.launch(home);
  await waitForStart(app);
  // The account is made through the service's own actions, as the sign-in form sends them.
  const email = `lists-${process.pid}@example.org`;
  const session = await app.runAsync(`
    const form = 'application/x-www-form-urlencoded';
    const reg = await ORV.callService('POST', ORV.fieldString('UR', [['user', args[0], true], ['pass', 'listen-4-ever', true], ['language', 'en']]), false, form, true);
    if (reg.json.status !== 1) throw new Error('register: ' + JSON.stringify(reg.json));
    const signIn = await ORV.callService('POST', ORV.fieldString('UL', [['user', args[0], true], ['pass', 'listen-4-ever', true]]), false, form, true);
    localStorage.setItem('roaming.sessionid', signIn.json.s);
    return signIn.json.s;`, email);
  assert.match(session, /^[0-9a-f]{64}$/);
  assert.equal(await h.close(app), true);

  app = await h.launch(home);
  await waitForStart(app);
  assert.equal(await playOnDashboard(app, a), 'false');
  await clickFavourite(app, 'true');
  assert.equal(readList(home, 'favorites.json'), null, 'an account favourite is not written to the signed-out file');
  const song = await saveCurrentSong(app);
  await app.run('ORV._playRadio(arguments[0], { stayOnView: true });', b.id);
  await app.waitForScript(`return document.getElementById('radioname').textContent === ${JSON.stringify(b.name)};`, { what: 'the second station' });

  let favourites = await showUserList(app, 'favorites');
  assert.deepEqual(allIds(favourites), [a.id]);
  const categoryId = await app.runAsync(`
    await ORV.createCategory('Evening & Night');
    const list = await ORV.listCategories();
    await ORV.moveFavourites([args[0]], list[0].i);
    await View.reloadCurrentLocation();
    return list[0].i;`, a.id);
  assert.ok(Number(categoryId) > 0);
  favourites = await showUserList(app, 'favorites');
  assert.deepEqual(favourites.groups, [{ title: 'Evening & Night', ids: [a.id] }]);

  // The history post of the second start may still be on its way: the list waits for it.
  const history = await showUserList(app, 'history');
  assert.deepEqual(history.groups.map((g) => g.title), ['Today']);
  assert.deepEqual(new Set(history.groups[0].ids), new Set([a.id, b.id]));

  const songs = await showUserList(app, 'songs');
  assert.deepEqual(songs.songs.map((s) => s.text), [`${song.song} - ${song.artist}`]);
  assert.equal(await h.close(app), true);

  app = await h.launch(home);
  await waitForStart(app);
  favourites = await showUserList(app, 'favorites');
  assert.deepEqual(favourites.groups, [{ title: 'Evening & Night', ids: [a.id] }]);
  const stillSaved = await showUserList(app, 'songs');
  await app.runAsync(`await ORV.removeSongs([args[0]]); await View.reloadCurrentLocation();`, stillSaved.songs[0].id);
  const noSongs = await showUserList(app, 'songs');
  assert.match(noSongs.empty, /No favorite songs/);
  assert.equal(await playOnDashboard(app, a), 'true');
  await clickFavourite(app, 'false');
  const empty = await showUserList(app, 'favorites');
  assert.match(empty.empty, /It's empty in here/);
  assert.deepEqual(suite.service.errorReports(), []);
});

suite.test('kill -9 during a burst of signed-out adds: the file parses and holds every finished add', async (t, h) => {
  const home = h.newHome();
  let app = await h.launch(home);
  await waitForStart(app);
  await app.run(`
    window.__added = [];
    for (let i = 1; i <= 400; i++) {
      ORV.addFavourite({ id: 100000 + i, name: 'Burst ' + i, logo1x: 0, logo2x: 0, logo4x: 0, bigLogo1x: 0,
                          country: '', region: '', logoVersion: 1, playMode: '' })
        .then(() => window.__added.push(100000 + i));
    }`);
  await app.waitForScript('return window.__added.length >= 40;', { timeout: 60000, what: 'forty adds to finish' });
  const pid = app.pid();
  const finished = await app.run('return window.__added.slice();');
  process.kill(pid, 'SIGKILL');
  assert.equal(await waitGone(pid, 10000), true);
  await h.quit(app);

  const kept = readList(home, 'favorites.json');
  const ids = new Set(kept.map((e) => e.id));
  const missing = finished.filter((id) => !ids.has(id));
  assert.deepEqual(missing, [], `${finished.length} adds had finished; the file holds ${ids.size}`);
  assert.ok(ids.size < 400, 'the burst was cut off (else nothing was tested)');

  app = await h.launch(home);
  await waitForStart(app);
  // The list is built a page at a time; reading it counts every favourite of the file.
  const shown = await showUserList(app, 'favorites');
  assert.ok(allIds(shown).length > 0);
  assert.equal((await app.localStorage())['local.totalfavs'], String(ids.size));
  const noticeShown = await app.run(`return document.getElementById('notificationsBox').style.display === 'block';`);
  assert.equal(noticeShown, false, 'no unreadable-list notice');
});

/** Every file of the page's store whose text names one of the stations: what a reader of the disk would find. */
function storeFilesNaming(home, names) {
  const folder = join(homeDirs(home).XDG_DATA_HOME, 'net.orvella', 'files');
  if (!existsSync(folder)) return { files: [], bytes: 0 };
  const found = readdirSync(folder)
    .map((file) => ({ file, text: readFileSync(join(folder, file), 'utf8') }))
    .filter(({ text }) => names.some((n) => text.includes(JSON.stringify(n).slice(1, -1))));
  return { files: found.map((f) => f.file), bytes: found.reduce((sum, f) => sum + Buffer.byteLength(f.text), 0) };
}

suite.test('"Clear all history" leaves no history readable on the disk, signed out and signed in', async (t, h) => {
  const [a, b, c] = mp3Stations().slice(8, 11);
  const home = h.newHome();
  let app = await h.launch(home);
  await waitForStart(app);
  for (const s of [a, b]) {
    await app.run('ORV._playRadio(arguments[0], { stayOnView: true });', s.id);
    await app.waitForScript(`return document.getElementById('radioname').textContent === ${JSON.stringify(s.name)};`, { what: s.name });
  }
  assert.deepEqual((await showUserList(app, 'history')).groups[0].ids, [b.id, a.id]);
  // Every write of the file went through the store: what it replaced is gone as well.
  assert.deepEqual(storeFilesNaming(home, [a.name]).files, ['ListCache.history.json']);

  await app.runAsync(`window.confirm = () => true; await ORV.clearHistory(); await View.reloadCurrentLocation();`);
  assert.match((await showUserList(app, 'history')).empty, /No radios opened so far/);
  const signedOut = storeFilesNaming(home, [a.name, b.name]);
  assert.deepEqual(signedOut, { files: [], bytes: 0 });

  // Signed in: a local history from before the sign-in goes with the account's.
  await app.run('ORV._playRadio(arguments[0], { stayOnView: true });', c.id);
  await app.waitForScript(`return document.getElementById('radioname').textContent === ${JSON.stringify(c.name)};`, { what: c.name });
  await waitUntil(() => storeFilesNaming(home, [c.name]).files.length > 0, { what: `the history file naming ${c.name}` });
  const email = `clear-${process.pid}@example.org`;
  await app.runAsync(`
    const form = 'application/x-www-form-urlencoded';
    const reg = await ORV.callService('POST', ORV.fieldString('UR', [['user', args[0], true], ['pass', 'listen-4-ever', true], ['language', 'en']]), false, form, true);
    if (reg.json.status !== 1) throw new Error('register: ' + JSON.stringify(reg.json));
    const signIn = await ORV.callService('POST', ORV.fieldString('UL', [['user', args[0], true], ['pass', 'listen-4-ever', true]]), false, form, true);
    localStorage.setItem('roaming.sessionid', signIn.json.s);`, email);
  assert.equal(await h.close(app), true);
  app = await h.launch(home);
  await waitForStart(app);
  await app.runAsync(`await ORV.clearHistory();`);
  const signedIn = storeFilesNaming(home, [c.name]);
  assert.deepEqual(signedIn, { files: [], bytes: 0 });
  console.log(`after "Clear all history": signed out ${signedOut.bytes} bytes in ${signedOut.files.length} files name a cleared station; ` +
    `signed in ${signedIn.bytes} bytes in ${signedIn.files.length} files`);
  assert.deepEqual(suite.service.errorReports(), []);
  await h.quit(app);
});
