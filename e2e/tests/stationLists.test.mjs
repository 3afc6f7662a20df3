// Station lists through the shell's dialogs: the favourites of an account (two
// in a category, one without) saved as M3U, PLS and XSPF through the save
// handling, then each list opened for import in a fresh home (the test hook
// answers the open dialog as the download folder answers the save dialog):
// signed out the stations join the favourites, signed in they come in a new
// category named after the file; binary junk and a 100,000-line file change
// nothing and say why.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { homeDirs } from '../lib/app.mjs';
import { defineSuite } from '../lib/suite.mjs';

const suite = defineSuite(import.meta.url);

function sql(query) {
  const out = execFileSync('sqlite3', ['-readonly', '-json', join(suite.dir, 'service.db'), query], { encoding: 'utf8' });
  return out.trim() ? JSON.parse(out) : [];
}

const AGENT = 'orvella-e2e';
const hl = (action) => createHash('sha256').update(AGENT.toLowerCase().replaceAll(' ', '') + action + '5.1').digest('hex');

/** One service action from the test itself, as the client would send it. */
async function service(action, fields = {}, session = '') {
  // Percent-encoded as the client does (a space as %20, not +).
  const body = Object.entries({ v: '5.1', o: 'lnx', a: action, ...fields }).map(([k, v]) => `${k}=${encodeURIComponent(v)}`).join('&');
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
  return JSON.parse((await service('UL', { remember: '1', user: email, pass: 'secret-pass' })).text).s;
}

const listFile = (home) => join(homeDirs(home).XDG_DATA_HOME, 'net.orvella', 'files', 'ListCache.favorites.json');
const localFavourites = (home) => (existsSync(listFile(home)) ? JSON.parse(readFileSync(listFile(home), 'utf8')).map((e) => e.id) : []);

async function openUserTab(app) {
  await app.waitForScript(`return document.querySelectorAll('#browseList .tile').length > 0`, { timeout: 30000, what: 'the first list' });
  await app.run(`document.getElementById('settingsButton').closest('button').click()`);
  await app.waitForVisible('#settingsCentered');
  await app.run(`document.getElementById('setts2Tab').click()`);
  await app.waitForVisible('#importStationListButton');
}

/** Clicks a station-list button and waits for its message (the button is usable again by then). */
async function press(app, id) {
  await app.run(`document.getElementById(arguments[0]).click()`, id);
  return app.waitForScript(
    `const m = document.getElementById('stationListMessage'), b = document.getElementById(${JSON.stringify(id)});
     return !b.disabled && m.style.display === 'block' && !m.textContent.startsWith('Looking up') && m.textContent`,
    { what: `the end of ${id}`, timeout: 30000 },
  );
}

async function launchSignedIn(h, session, env) {
  const home = h.newHome();
  let app = await h.launch(home, { env });
  await app.run(`localStorage.setItem('roaming.sessionid', arguments[0])`, session);
  assert.equal(await h.close(app), true);
  app = await h.launch(home, { env });
  return { app, home };
}

/** The favourites tab's group titles and station ids, as shown. */
async function shownFavourites(app, ids) {
  await app.runAsync(`await View.navigateTo('favorites')`);
  const expected = JSON.stringify([...ids].sort((a, b) => a - b).join());
  return app.waitForScript(
    `const tiles = [...document.querySelectorAll('#userList .tile')].map((t) => Number(t.dataset.id)).sort((a, b) => a - b);
     return tiles.join() === ${expected} && { tiles, text: document.getElementById('userList').textContent }`,
    { what: 'the imported favourites on screen', timeout: 30000 },
  );
}

suite.test('favourites exported as M3U, PLS and XSPF come back into a fresh home, signed out and signed in, the category named after the file', async (t, h) => {
  const saved = join(suite.dir, 'saved');
  mkdirSync(saved, { recursive: true });
  const stations = sql(`SELECT s.id, s.name FROM station s WHERE s.dead = 0 AND s.play_mode = '' AND s.stream <> ''
    AND (SELECT count(*) FROM station o WHERE o.name = s.name) = 1 ORDER BY s.id LIMIT 3`);
  assert.equal(stations.length, 3);
  const ids = stations.map((s) => s.id);
  const streams = {};
  for (const id of ids) streams[id] = JSON.parse((await service('R', { id: String(id), demoMode: '0', lg: 'en' })).text).s;

  const ana = await account('ana@example.org');
  assert.equal((await service('AF', { stringids: ids.join(',') }, ana)).status, 200);
  assert.equal((await service('CFC', { categoryName: 'Morning' }, ana)).status, 200);
  const morning = sql(`SELECT id FROM fav_category WHERE name = 'Morning'`)[0].id;
  assert.equal((await service('MF', { stringids: `${ids[0]},${ids[1]}`, idcategory: String(morning) }, ana)).status, 200);

  const { app } = await launchSignedIn(h, ana, { ORVELLA_TEST_DOWNLOAD_DIR: saved });
  await openUserTab(app);
  for (const format of ['m3u', 'pls', 'xspf']) {
    await app.run(`const s = document.getElementById('stationListFormat'); s.value = arguments[0]; s.dispatchEvent(new Event('change'))`, format);
    assert.equal(await press(app, 'exportStationListButton'), '3 stations saved.');
  }
  assert.deepEqual(readdirSync(saved).sort(), ['Orvella favorites.m3u', 'Orvella favorites.pls', 'Orvella favorites.xspf']);
  const m3u = readFileSync(join(saved, 'Orvella favorites.m3u'), 'utf8');
  // Another player's reading: the header, the names with their addresses, the category as the group.
  const lines = m3u.trim().split('\n');
  assert.equal(lines[0], '#EXTM3U');
  const byAddress = Object.fromEntries(stations.map((s) => [streams[s.id], s.name]));
  for (let i = 1; i < lines.length; i++) {
    if (!lines[i].startsWith('#')) assert.equal(`#EXTINF:-1,${byAddress[lines[i]]}`, lines[i - 1], `the name before ${lines[i]}`);
  }
  assert.equal(lines.filter((l) => l === '#EXTGRP:Morning').length, 2);
  assert.equal(lines.filter((l) => !l.startsWith('#')).sort().join(), ids.map((id) => streams[id]).sort().join());
  assert.match(readFileSync(join(saved, 'Orvella favorites.pls'), 'utf8'), /^\[playlist\]\n(.|\n)*NumberOfEntries=3\nVersion=2\n$/);
  assert.match(readFileSync(join(saved, 'Orvella favorites.xspf'), 'utf8'), /<meta rel="urn:net.orvella:category">Morning<\/meta>/);
  // The count in the language's plural form: Polish says 3 with "stacje", 5 and 0 with "stacji".
  const userTab = async () => {
    await app.run(`document.getElementById('setts2Tab').click()`);
    await app.waitForVisible('#exportStationListButton');
  };
  await app.runAsync(`await ORV.changeLanguage('pl', true);`);
  await userTab();
  assert.equal(await press(app, 'exportStationListButton'), 'Zapisano 3 stacje.');
  assert.ok(readdirSync(saved).includes('Ulubione Orvella.xspf'), 'the file named in Polish');
  await app.runAsync(`await ORV.changeLanguage('en', true);`);
  await h.close(app);

  // Signed out, in a fresh home: the PLS (no categories signed out).
  const outHome = h.newHome();
  const out = await h.launch(outHome, { env: { ORVELLA_TEST_IMPORT_FILE: join(saved, 'Orvella favorites.pls') } });
  await openUserTab(out);
  assert.equal(await press(out, 'importStationListButton'), '3 stations added to your favorites.');
  assert.equal(await out.run(`return document.getElementById('stationListMatched').children.length`), 3);
  assert.equal(await out.run(`return document.getElementById('stationListUnmatched').children.length`), 0);
  assert.deepEqual(localFavourites(outHome).sort(), [...ids].sort());
  await shownFavourites(out, ids);
  // The same list again adds nothing.
  await openUserTab(out);
  assert.equal(await press(out, 'importStationListButton'), '0 stations added to your favorites. 3 were already among your favorites.');
  assert.deepEqual(localFavourites(outHome).sort(), [...ids].sort());
  await h.close(out);

  // Signed in, a fresh account and home: the M3U, into the category "Orvella favorites".
  const ben = await account('ben@example.org');
  const inside = (await launchSignedIn(h, ben, { ORVELLA_TEST_IMPORT_FILE: join(saved, 'Orvella favorites.m3u') })).app;
  await openUserTab(inside);
  assert.equal(await press(inside, 'importStationListButton'), '3 stations added to your favorites in the category “Orvella favorites”.');
  const rows = sql(`SELECT f.station_id AS id, c.name AS category FROM favourite f JOIN user u ON u.id = f.user_id
    LEFT JOIN fav_category c ON c.id = f.category_id WHERE u.email = 'ben@example.org' ORDER BY f.station_id`);
  assert.deepEqual(rows, [...ids].sort((a, b) => a - b).map((id) => ({ id, category: 'Orvella favorites' })));
  const shown = await shownFavourites(inside, ids);
  assert.ok(shown.text.includes('Orvella favorites'), 'the category is shown as the group title');
  await h.close(inside);

  // The XSPF (read by the web view's XML parser) into an account that has a category of that name already.
  const cy = await account('cy@example.org');
  assert.equal((await service('CFC', { categoryName: 'Orvella favorites' }, cy)).status, 200);
  const third = (await launchSignedIn(h, cy, { ORVELLA_TEST_IMPORT_FILE: join(saved, 'Orvella favorites.xspf') })).app;
  await openUserTab(third);
  assert.equal(await press(third, 'importStationListButton'), '3 stations added to your favorites in the category “Orvella favorites (2)”.');
  const cyRows = sql(`SELECT f.station_id AS id, c.name AS category FROM favourite f JOIN user u ON u.id = f.user_id
    LEFT JOIN fav_category c ON c.id = f.category_id WHERE u.email = 'cy@example.org' ORDER BY f.station_id`);
  assert.deepEqual(cyRows, [...ids].sort((a, b) => a - b).map((id) => ({ id, category: 'Orvella favorites (2)' })));
});

suite.test('binary junk, a 100,000-line list and a file of another kind change nothing and say why', async (t, h) => {
  const dir = join(suite.dir, 'bad');
  mkdirSync(dir, { recursive: true });
  const junk = Buffer.alloc(4096);
  for (let i = 0; i < junk.length; i++) junk[i] = (i * 131 + 7) % 256;
  const files = [
    ['junk.m3u', junk, 'This file is not a text file. Nothing was changed.'],
    ['long.m3u', '#EXTM3U\n' + 'x\n'.repeat(100_000), 'This file is too large for a station list. Nothing was changed.'],
    ['prose.xspf', '<html><body>not a list</body></html>', 'This file is not an M3U, PLS or XSPF station list. Nothing was changed.'],
    ['cut.xspf', '<playlist version="1" xmlns="http://xspf.org/ns/0/"><trackList><track><location>http://127.0.0.1:1/a</location>', 'This file is not an M3U, PLS or XSPF station list. Nothing was changed.'],
    ['list.txt', '#EXTM3U\n#EXTINF:-1,A\nhttp://127.0.0.1:1/a\n', 'Only .m3u, .m3u8, .pls and .xspf files can be imported. Nothing was changed.'],
  ];
  for (const [name, content, message] of files) {
    writeFileSync(join(dir, name), content);
    const home = h.newHome();
    const app = await h.launch(home, { env: { ORVELLA_TEST_IMPORT_FILE: join(dir, name) } });
    await openUserTab(app);
    const searches = () => (suite.service.log().match(/\ba=RS\b/g) ?? []).length;
    const before = searches();
    assert.equal(await press(app, 'importStationListButton'), message, name);
    assert.equal(existsSync(listFile(home)), false, `${name}: no favourites file`);
    // No station was looked up for a refused file.
    assert.equal(searches(), before, name);
    await h.quit(app);
  }
});
