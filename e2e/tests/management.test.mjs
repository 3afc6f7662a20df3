// Favourites management as a user does it, through the command buttons, the
// tiles and the category panels of the real app against the demo service:
// signed in, three favourites go into a new category, one is removed and the
// history is cleared, and all of it is still so after a restart; a removal the
// service refuses brings the tiles back with a notice. Signed out, removed
// favourites stay removed across a restart.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Key } from 'selenium-webdriver';
import { defineSuite } from '../lib/suite.mjs';
import { launchApp } from '../lib/app.mjs';
import { serviceBin } from '../lib/paths.mjs';
import { startService } from '../lib/service.mjs';
import { windows } from '../lib/desktop.mjs';
import { waitUntil } from '../lib/wait.mjs';

const suite = defineSuite(import.meta.url);

function stations() {
  const out = execFileSync(
    'sqlite3',
    ['-readonly', '-json', join(suite.dir, 'service.db'),
      "SELECT id, name FROM station WHERE stream LIKE '%/live.mp3' AND dead = 0 AND play_mode = '' ORDER BY id"],
    { encoding: 'utf8' },
  );
  return JSON.parse(out);
}

async function waitForStart(app) {
  await app.waitForScript(
    `return document.querySelectorAll('#browseList .tile, #userList .tile').length > 0 && !document.querySelector('#modepanel button[disabled]');`,
    { timeout: 30000, what: 'the first list' },
  );
}

/** Makes an account through the service's own actions and leaves the home signed in. */
async function signUp(app, email) {
  await app.runAsync(`
    const form = 'application/x-www-form-urlencoded';
    const reg = await ORV.callService('POST', ORV.fieldString('UR', [['user', args[0], true], ['pass', 'listen-4-ever', true], ['language', 'en']]), false, form, true);
    if (reg.json.status !== 1) throw new Error('register: ' + JSON.stringify(reg.json));
    const signIn = await ORV.callService('POST', ORV.fieldString('UL', [['user', args[0], true], ['pass', 'listen-4-ever', true]]), false, form, true);
    localStorage.setItem('roaming.sessionid', signIn.json.s);`, email);
}

/** What the favourites tab shows once its list is built: groups of ids, or the empty notice. */
function shownList(app, what) {
  return app.waitForScript(
    `if (document.getElementById('tabbySurface').classList.contains('groupToShow')) return null;
     if (document.querySelector('#modepanel button[disabled]')) return null;
     const list = document.getElementById('userList');
     const notice = document.getElementById('noticefavorites');
     const groups = Array.from(list.querySelectorAll('.newGroup')).map((g) => ({
       title: ((g.querySelector('.headerTitle') || {}).textContent || '').trim(),
       ids: Array.from(g.querySelectorAll('.tile')).filter((t) => t.style.display !== 'none').map((t) => Number(t.dataset.id)),
     }));
     const empty = notice.style.display === 'block' ? notice.textContent : '';
     if (!empty && !groups.length) return null;
     return { groups, empty };`,
    { timeout: 30000, what },
  );
}

const sorted = (ids) => [...ids].sort((a, b) => a - b);

/** A click on an element found by CSS, as the user clicks it. */
async function click(app, css) {
  await app.waitForVisible(css);
  await app.driver.findElement({ css }).click();
}

/**
 * A right click on the element as the desktop delivers it. (The driver's own
 * context click releases the button as the left one, so a click follows.)
 */
async function rightClick(app, css) {
  // Once the element is laid out and is what a pointer at its centre would hit (a list being
  // shown can still have no size, or lie under a closing menu).
  const at = await app.waitForScript(`const el = document.querySelector(${JSON.stringify(css)});
    const r = el ? el.getBoundingClientRect() : null;
    if (!r || !r.width || !r.height) return null;
    const x = Math.round(r.left + r.width / 2), y = Math.round(r.top + r.height / 2);
    const hit = document.elementFromPoint(x, y);
    return hit && el.contains(hit) ? [x, y] : null;`, { what: `${css} under the pointer` });
  const [own] = (await windows(app.env)).filter((w) => w.pid === app.pid());
  execFileSync('xdotool', ['mousemove', '--window', String(Number(own.id)), String(at[0]), String(at[1]), 'click', '3'], { env: app.env });
}

/** An entry of the user menu, opened with the favourites button (once a closing menu is gone). */
async function userMenu(app, entry) {
  await app.waitForScript(`return getComputedStyle(document.getElementById('usermenu')).display === 'none'`, { what: 'the user menu closed' });
  await click(app, '#modepanel button:nth-of-type(2)');
  // The menu takes the pointer once its opening has ended.
  await app.waitForScript(`const m = document.getElementById('usermenu');
    return m.style.display === 'block' && m.style.pointerEvents !== 'none'`, { what: 'the user menu open' });
  await click(app, entry);
}

/** The user menu's edit button: the favourites list with its tiles selectable. */
async function enterManagement(app) {
  await userMenu(app, '#editCategoriesButton');
  await app.waitForScript(
    `return !!document.getElementById('addfavoritebutton') && document.querySelectorAll('#userList .tile.tileChecks').length > 0
       && document.getElementById('playerBar').classList.contains('managePanelOpen')`,
    { timeout: 30000, what: 'management of the favourites' },
  );
}

const commandState = (app) =>
  app.run(`return Object.fromEntries(Array.from(document.querySelectorAll('#listCommands button'))
    .filter((b) => b.style.display !== 'none').map((b) => [b.id, !b.disabled]))`);

/** Answers the page's yes-or-no question with yes and returns its text. */
async function acceptQuestion(app) {
  const alert = await waitUntil(() => app.driver.switchTo().alert().catch(() => null), { what: 'the question' });
  const text = await alert.getText();
  await alert.accept();
  return text;
}

/** A proxy on 127.0.0.1 in front of the service that answers 500 to the action `failing` names. */
async function failingProxy(base) {
  const state = { failing: null, failed: 0 };
  const server = createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', async () => {
      const body = Buffer.concat(chunks);
      const fields = new URLSearchParams(req.method === 'POST' ? body.toString() : new URL(req.url, base).search);
      if (state.failing && fields.get('a') === state.failing) {
        state.failed++;
        res.writeHead(500, { 'Content-Type': 'text/plain' }).end('storage error');
        return;
      }
      try {
        const upstream = await fetch(new URL(req.url, base), {
          method: req.method,
          headers: { ...req.headers, host: new URL(base).host },
          body: chunks.length ? body : undefined,
          redirect: 'manual',
        });
        const out = {};
        upstream.headers.forEach((v, k) => {
          if (!['content-encoding', 'content-length', 'transfer-encoding', 'connection'].includes(k)) out[k] = v;
        });
        res.writeHead(upstream.status, out).end(Buffer.from(await upstream.arrayBuffer()));
      } catch (e) {
        res.writeHead(502).end(String(e));
      }
    });
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const proxyBase = `http://127.0.0.1:${server.address().port}/`;
  return { state, base: proxyBase, close: () => new Promise((done) => server.close(done)) };
}

suite.test('signed in: three favourites moved into a new category, one removed, history cleared, all kept across a restart', async (t, h) => {
  const [a, b, c, d, e] = stations().slice(0, 5);
  const home = h.newHome();
  let app = await h.launch(home);
  await waitForStart(app);
  await signUp(app, `manage-${process.pid}@example.org`);
  assert.equal(await h.close(app), true);

  app = await h.launch(home);
  await waitForStart(app);
  // Five favourites, and a station in the history.
  await app.runAsync(`await ORV.addFavourites(args[0]);`, [a, b, c, d, e].map((s) => s.id));
  await app.run('ORV._playRadio(arguments[0], { stayOnView: true });', a.id);
  await app.waitForScript(`return document.getElementById('radioname').textContent === ${JSON.stringify(a.name)}`, { what: 'the station' });

  await enterManagement(app);
  assert.deepEqual(sorted((await shownList(app, 'the favourites')).groups.flatMap((g) => g.ids)), sorted([a, b, c, d, e].map((s) => s.id)));
  assert.deepEqual(await commandState(app), {
    addnewcategorybutton: true, managecategoriesbutton: true, movefavoritebutton: false, removefavoritebutton: false,
  });

  // Three selected; the commands that act on a selection wake up.
  for (const s of [b, c, d]) await click(app, `#userList .tile[data-id="${s.id}"]`);
  assert.equal(await app.run(`return document.querySelectorAll('#userList .checkedTiles').length`), 3);
  assert.equal((await commandState(app)).movefavoritebutton, true);

  // A new category through its panel; the selection stays for the move.
  await click(app, '#addnewcategorybutton');
  await app.waitForScript(`return document.activeElement.id === 'categoryNameInput'
    || getComputedStyle(document.getElementById('favoriteCategoryName')).display !== 'none'`, { what: 'the category name panel' });
  const input = await app.driver.findElement({ id: 'categoryNameInput' });
  await input.click();
  await input.sendKeys('Late <b>Night</b> 2');
  await click(app, '#addCategoryBtn');
  await app.waitForScript(`return getComputedStyle(document.getElementById('favoriteCategoryName')).display === 'none'`,
    { what: 'the name panel to close' });
  assert.equal(await app.run(`return document.querySelectorAll('#userList .checkedTiles').length`), 3, 'the selection outlives making a category');

  await click(app, '#movefavoritebutton');
  const entries = await app.waitForScript(
    `const items = Array.from(document.querySelectorAll('#favoriteCategoryList li'));
     return items.length > 1 ? items.map((li) => ({ id: li.dataset.id, text: li.textContent })) : null;`,
    { what: 'the categories to move to' });
  assert.deepEqual(entries.map((x) => x.text), ['No category', 'Late <b>Night</b> 2']);
  await click(app, `#favoriteCategoryList li[data-id="${entries[1].id}"]`);
  await waitUntil(async () => {
    const shown = await shownList(app, 'the favourites after the move');
    return shown.groups.length === 2 ? shown : null;
  }, { what: 'the moved favourites in their category' });
  let shown = await shownList(app, 'the favourites');
  assert.deepEqual(shown.groups.map((g) => [g.title, sorted(g.ids)]),
    [['', sorted([a.id, e.id])], ['Late <b>Night</b> 2', sorted([b.id, c.id, d.id])]]);

  // Management is still on after the move: one removed, after the question.
  await app.waitForScript(`return document.querySelectorAll('#userList .tile.tileChecks').length === 5 && !!document.getElementById('removefavoritebutton')`,
    { what: 'management still on' });
  await click(app, `#userList .tile[data-id="${c.id}"]`);
  await click(app, '#removefavoritebutton');
  assert.equal(await acceptQuestion(app), 'Are you sure you want to remove this favorite?');
  await app.waitForScript(`return !document.getElementById('addfavoritebutton')
    && !document.querySelector('#userList .tile[data-id="${c.id}"]')`, { what: 'the removal, management over' });
  assert.equal(await app.run(`return document.getElementById('playerBar').classList.contains('managePanelOpen')`), false);

  // The history: the user menu's entry, then the list's context menu gives "Clear all history".
  await userMenu(app, '#historyli');
  await app.waitForScript(`return document.querySelectorAll('#userList .tile[data-id="${a.id}"]').length > 0`, { timeout: 30000, what: 'the history' });
  await rightClick(app, '#userList .tile');
  await app.waitForVisible('#clearAllHistory');
  await click(app, '#clearAllHistory');
  assert.match(await acceptQuestion(app), /history/i);
  await app.waitForScript(`return document.getElementById('noticefavorites').style.display === 'block'`, { what: 'the empty history' });
  assert.match((await shownList(app, 'the empty history')).empty, /No radios opened so far/);
  assert.equal(await h.close(app), true);

  app = await h.launch(home);
  await waitForStart(app);
  await userMenu(app, '#favoritesli');
  shown = await shownList(app, 'the favourites after the restart');
  assert.deepEqual(shown.groups.map((g) => [g.title, sorted(g.ids)]),
    [['', sorted([a.id, e.id])], ['Late <b>Night</b> 2', sorted([b.id, d.id])]]);
  await userMenu(app, '#historyli');
  assert.match((await shownList(app, 'the history after the restart')).empty, /No radios opened so far/);
  assert.deepEqual(suite.service.errorReports(), []);
  await h.quit(app);
});

suite.test('a removal the service refuses brings the tiles back and says so', async (t, h) => {
  const picked = stations().slice(5, 8);
  const proxy = await failingProxy(suite.service.base);
  const proxied = { ...suite, service: { ...suite.service, base: proxy.base, siteUrl: proxy.base, statusUrl: `${proxy.base}status.php` } };
  const home = h.newHome();
  const first = await h.launch(home);
  await waitForStart(first);
  await signUp(first, `refused-${process.pid}@example.org`);
  assert.equal(await h.close(first), true);
  const app = await launchApp(proxied, home);
  try {
    await waitForStart(app);
    await app.runAsync(`await ORV.addFavourites(args[0]);`, picked.map((s) => s.id));
    await enterManagement(app);
    const before = await shownList(app, 'the favourites');
    for (const s of picked.slice(0, 2)) await click(app, `#userList .tile[data-id="${s.id}"]`);

    proxy.state.failing = 'RFV';
    await click(app, '#removefavoritebutton');
    await acceptQuestion(app);
    await app.waitForVisible('#notificationsBox');
    await waitUntil(() => proxy.state.failed > 0, { what: 'the refused removal' });
    const after = await shownList(app, 'the favourites after the refusal');
    assert.deepEqual(after, before, 'every tile is back');
    assert.match(await app.run(`return document.getElementById('notificationsBox').textContent`), /failed/i);
    assert.equal(await app.run(`return document.querySelectorAll('#userList .checkedTiles').length`), 2, 'the selection is kept');
    assert.equal((await commandState(app)).removefavoritebutton, true, 'and can be tried again');

    // Once the service takes it again, the same button removes them.
    proxy.state.failing = null;
    await click(app, '#notificationDismissButton');
    await click(app, '#removefavoritebutton');
    await acceptQuestion(app);
    await app.waitForScript(`return !document.getElementById('addfavoritebutton')`, { what: 'the removal' });
    assert.deepEqual((await shownList(app, 'the favourites')).groups.flatMap((g) => g.ids), [picked[2].id]);
  } finally {
    await app.quit();
    await proxy.close();
  }
});

suite.test('signed out: favourites removed through management stay removed after a restart', async (t, h) => {
  const picked = stations().slice(8, 11);
  const home = h.newHome();
  let app = await h.launch(home);
  await waitForStart(app);
  // The records the dashboard's favourite button would write.
  for (const s of picked) {
    await app.runAsync(`await ORV.addFavourite({ id: args[0].id, name: args[0].name, logo1x: 0, logo2x: 0, logo4x: 0, bigLogo1x: 0,
      country: '', region: '', logoVersion: 1, playMode: '' });`, s);
  }
  // Signed out the user menu has no edit button: the list's context menu starts management.
  await userMenu(app, '#favoritesli');
  await shownList(app, 'the favourites');
  await rightClick(app, '#userList .tile');
  await app.waitForScript(`return !!document.getElementById('addfavoritebutton') && document.querySelectorAll('#userList .tile.tileChecks').length === 3`,
    { what: 'management of the favourites' });
  // There are no categories signed out: removing is the one command.
  assert.deepEqual(await commandState(app), { removefavoritebutton: false });
  await click(app, `#userList .tile[data-id="${picked[1].id}"]`);
  assert.deepEqual(await app.run(`return Array.from(document.querySelectorAll('#userList .checkedTiles')).map((t) => Number(t.dataset.id))`),
    [picked[1].id]);
  await click(app, '#removefavoritebutton');
  await acceptQuestion(app);
  await app.waitForScript(`return !document.getElementById('addfavoritebutton')`, { what: 'the removal' });
  assert.equal(await h.close(app), true);

  app = await h.launch(home);
  await waitForStart(app);
  await userMenu(app, '#favoritesli');
  assert.deepEqual(sorted((await shownList(app, 'the favourites after the restart')).groups.flatMap((g) => g.ids)),
    sorted([picked[0].id, picked[2].id]));
  await h.quit(app);
});

suite.test('management without a mouse: the edit button, a tile selected with Space, the move list, and out again', async (t, h) => {
  const picked = stations().slice(11, 14);
  const home = h.newHome();
  let app = await h.launch(home);
  await waitForStart(app);
  await signUp(app, `keys-${process.pid}@example.org`);
  assert.equal(await h.close(app), true);
  app = await h.launch(home);
  await waitForStart(app);
  await app.runAsync(`await ORV.addFavourites(args[0]);`, picked.map((s) => s.id));

  const press = async (...keys) => app.driver.actions().sendKeys(...keys).perform();
  // The pointer rests on the header, away from the list area, whose hover closes menus after a second.
  await app.driver.actions().move({ origin: await app.driver.findElement({ id: 'settingsCorner' }) }).perform();
  const focus = () => app.run(`const e = document.activeElement;
    return { id: e.id, tile: e.classList.contains('tile'), station: e.dataset.id || null, mode: e === document.getElementById('favmode').closest('button') }`);
  let now = await focus();
  for (let i = 0; i < 10 && !now.mode; i++) {
    await press(Key.TAB);
    now = await focus();
  }
  assert.equal(now.mode, true, 'Tab reaches the favourites button');
  await press(Key.ENTER);
  await app.waitForScript(`return document.activeElement.id === 'favoritesli'`, { what: 'the user menu with focus' });
  await app.waitForScript(`return document.querySelectorAll('#userList .tile').length === 3
    && !document.getElementById('tabbySurface').classList.contains('groupToShow')`, { what: 'the favourites under the menu' });
  await press(Key.ARROW_RIGHT);
  assert.equal((await focus()).id, 'editCategoriesButton');
  await press(Key.ENTER);
  await app.waitForScript(`return document.activeElement.id === 'addnewcategorybutton'
    && document.querySelectorAll('#userList .tile.tileChecks').length === 3`, { timeout: 30000, what: 'management, focus on its first command' });

  // Up to the tiles, Space selects the one with focus.
  await press(Key.ARROW_UP);
  now = await focus();
  assert.equal(now.tile, true, 'Up from the commands reaches a tile');
  await press(Key.SPACE);
  assert.deepEqual(await app.run(`return Array.from(document.querySelectorAll('#userList .checkedTiles')).map((t) => t.dataset.id)`), [now.station]);
  assert.equal((await commandState(app)).movefavoritebutton, true);

  // "P" goes to the commands, the arrows along to "Move", Enter: the list of categories takes the keys; Escape gives them back.
  await press('p');
  assert.equal((await focus()).id, 'addnewcategorybutton', '"P" reaches the commands');
  for (const way of [Key.ARROW_RIGHT, Key.ARROW_LEFT]) {
    for (let i = 0; i < 5 && (await focus()).id !== 'movefavoritebutton'; i++) await press(way);
  }
  assert.equal((await focus()).id, 'movefavoritebutton');
  await press(Key.ENTER);
  await app.waitForScript(`return document.activeElement.closest('#favoriteCategoryList') !== null
    && document.activeElement.dataset.id === 'null'`, { what: 'focus in the move list' });
  await press(Key.ESCAPE);
  await app.waitForScript(`return getComputedStyle(document.getElementById('favoriteCategoryList')).display === 'none'
    && document.activeElement.closest('#listCommands') !== null`, { what: 'the list closed, focus back on a command' });

  // "1" leaves for the browse tab, and management with it.
  await press('1');
  await app.waitForScript(`return document.getElementById('tabby').dataset.selectedIndex === '0' && !document.getElementById('addfavoritebutton')
    && !document.querySelector('.tileChecks')`, { what: 'management over' });
  await h.quit(app);
});

/** A directory of `n` stations in one country, in the import format the service reads; answers the ids it got. */
async function manyStations(n) {
  const dir = join(suite.dir, 'many');
  mkdirSync(dir);
  const stations = Array.from({ length: n }, (_, i) => ({
    stationuuid: `many-${i}`,
    name: `Many ${i}`,
    url: `http://127.0.0.1:9/many/${i}.mp3`,
    countrycode: 'IS',
    state: 'Region 1',
    tags: 'pop',
    codec: 'MP3',
    bitrate: 128,
  }));
  writeFileSync(join(dir, 'stations.json'), JSON.stringify(stations));
  execFileSync(serviceBin(), ['import', join(dir, 'stations.json'), '--db', join(dir, 'service.db')], { stdio: 'ignore' });
  const ids = JSON.parse(execFileSync('sqlite3', ['-readonly', '-json', join(dir, 'service.db'), 'SELECT id FROM station ORDER BY id'],
    { encoding: 'utf8' })).map((s) => s.id);
  return { ids, service: await startService(dir) };
}

const accountFavourites = (app) =>
  app.runAsync(`const r = await ORV.callService('GET', ORV.fieldString('RF', [['cid', ''], ['lastUpdated', '0']]), true, null, true);
    return Array.isArray(r.json) ? Number(r.json[0].totalfavs) : -1;`);

suite.test('2,000 favourites: management reaches every tile, all selected and removed leaves none', async (t, h) => {
  const many = await manyStations(2000);
  assert.equal(many.ids.length, 2000, 'stations in the directory');
  const demo = suite.service;
  suite.service = many.service;
  t.after(async () => {
    suite.service = demo;
    await many.service.stop();
  });
  const home = h.newHome();
  let app = await h.launch(home);
  await waitForStart(app);
  await signUp(app, `many-${process.pid}@example.org`);
  assert.equal(await h.close(app), true);
  app = await h.launch(home);
  await waitForStart(app);
  // One "AF" with every id: a list as long as the body allows.
  await app.runAsync(`await ORV.addFavourites(args[0]);`, many.ids);
  const total = await accountFavourites(app);
  assert.equal(total, 2000);

  await userMenu(app, '#favoritesli');
  await shownList(app, 'the favourites');
  const builtFirst = await app.run(`return document.querySelectorAll('#userList .tile').length`);
  // Management: every favourite becomes selectable, the pages not yet built included.
  await userMenu(app, '#editCategoriesButton');
  await app.waitForScript(`return !!document.getElementById('removefavoritebutton')
    && document.querySelectorAll('#userList .tile.tileChecks').length === ${total}`, { timeout: 30000, what: 'every favourite selectable' });
  assert.equal(await app.run(`return document.querySelectorAll('#userList .tile').length`), total);

  // Selecting all, each with its own click, as the user selects them.
  const started = Date.now();
  await app.run(`for (const tile of document.querySelectorAll('#userList .tile')) tile.click();`);
  const selectMs = Date.now() - started;
  assert.equal(await app.run(`return document.querySelectorAll('#userList .tile.checkedTiles').length`), total);
  assert.equal((await commandState(app)).removefavoritebutton, true);
  // The selected tile wears the filled check circle.
  assert.equal(await app.run(`return getComputedStyle(document.querySelector('#userList .tile.checkedTiles'), '::after').content`), '"✓"');

  await click(app, '#removefavoritebutton');
  await acceptQuestion(app);
  await app.waitForScript(`return !document.getElementById('addfavoritebutton')`, { timeout: 30000, what: 'the removal' });
  assert.match((await shownList(app, 'the favourites after the removal')).empty, /It's empty in here/);
  const left = await accountFavourites(app);
  assert.equal(left, 0);
  console.log(`management over ${total} favourites: ${builtFirst} tiles built before management, ${total} selectable, ` +
    `select all ${selectMs} ms, remove all: ${left} left at the service`);
  await h.quit(app);
});

suite.test('the context menu starts management with nothing selected; check circles on tiles and song rows; long category names stay in their panel', async (t, h) => {
  const picked = stations().slice(14, 17);
  const home = h.newHome();
  let app = await h.launch(home);
  await waitForStart(app);
  await signUp(app, `context-${process.pid}@example.org`);
  assert.equal(await h.close(app), true);
  app = await h.launch(home);
  await waitForStart(app);
  await app.runAsync(`await ORV.addFavourites(args[0]);`, picked.map((s) => s.id));
  await userMenu(app, '#favoritesli');
  await shownList(app, 'the favourites');

  // The driver's context click ends as a left click on the tile: the press that opened the menu.
  const tileCss = `#userList .tile[data-id="${picked[0].id}"]`;
  await app.waitForScript(`return getComputedStyle(document.getElementById('usermenu')).display === 'none'`, { what: 'the user menu closed' });
  await app.waitForVisible(tileCss);
  const tile = await app.driver.findElement({ css: tileCss });
  await app.driver.actions().contextClick(tile).perform();
  await app.waitForScript(`return !!document.getElementById('removefavoritebutton')
    && document.querySelectorAll('#userList .tile.tileChecks').length === 3`, { what: 'management of the favourites' });
  assert.equal(await app.run(`return document.querySelectorAll('#userList .checkedTiles').length`), 0, 'nothing selected');
  assert.equal((await commandState(app)).removefavoritebutton, false);
  // Selectable tiles show an empty check circle.
  assert.equal(await app.run(`return getComputedStyle(document.querySelector('#userList .tile.tileChecks'), '::after').content`), '""');
  await click(app, `#userList .tile[data-id="${picked[1].id}"]`);
  assert.deepEqual(await app.run(`return Array.from(document.querySelectorAll('#userList .checkedTiles')).map((t) => Number(t.dataset.id))`),
    [picked[1].id]);

  // A category name of 100 characters without a space: accepted, and inside the panel that lists it.
  const long = 'w'.repeat(100);
  await click(app, '#addnewcategorybutton');
  const input = await app.driver.findElement({ id: 'categoryNameInput' });
  await input.click();
  await input.sendKeys(long + 'xyz');
  assert.equal(await app.run(`return document.getElementById('categoryNameInput').value`), long, 'the input keeps 100 characters');
  assert.match(await app.run(`return document.getElementById('categoryNameMessage').textContent`), /at most 100 characters/);
  await click(app, '#addCategoryBtn');
  await app.waitForScript(`return getComputedStyle(document.getElementById('favoriteCategoryName')).display === 'none'`,
    { what: 'the name panel to close' });
  await click(app, '#managecategoriesbutton');
  const fits = await app.waitForScript(
    `const li = Array.from(document.querySelectorAll('#favoriteCategoryList li')).find((l) => l.textContent.includes('www'));
     if (!li) return null;
     const panel = document.getElementById('favoriteCategoryList');
     return { li: li.scrollWidth <= li.clientWidth + 1, panel: panel.scrollWidth <= panel.clientWidth + 1 };`,
    { what: 'the long name listed' });
  assert.deepEqual(fits, { li: true, panel: true });

  // The same name again: the panel says so and stays open.
  await click(app, '#managecategoriesbutton');
  await app.waitForScript(`return getComputedStyle(document.getElementById('favoriteCategoryList')).display === 'none'`,
    { what: 'the category list closed' });
  await click(app, '#addnewcategorybutton');
  await app.waitForScript(`const p = document.getElementById('favoriteCategoryName');
    return getComputedStyle(p).display !== 'none' && p.getAnimations().length === 0`, { what: 'the name panel open' });
  await input.click();
  await input.sendKeys(long);
  await click(app, '#addCategoryBtn');
  await app.waitForScript(`return /already exists/.test(document.getElementById('categoryNameMessage').textContent)`,
    { what: 'the duplicate name told' });
  assert.notEqual(await app.run(`return getComputedStyle(document.getElementById('favoriteCategoryName')).display`), 'none');

  // Saved songs: a selectable row shows the empty circle, a selected one the check mark.
  await click(app, '#closeCategoryName');
  await app.runAsync(`await ORV.saveSong('Row Song', 'Row Band', args[0]);`, picked[0].id);
  await app.runAsync(`await View.navigateTo('songs').catch(() => {});`);
  await app.waitForScript(`return document.querySelectorAll('#userList .savedSong').length === 1
    && !document.getElementById('tabbySurface').classList.contains('groupToShow')`, { what: 'the saved song' });
  await rightClick(app, '#userList .savedSong');
  await app.waitForScript(`return !!document.getElementById('removesongbutton')
    && document.querySelector('#userList .savedSong').classList.contains('tileChecks')`, { what: 'the songs selectable' });
  const mark = () => app.run(`return getComputedStyle(document.querySelector('#userList .savedSong'), '::before').content`);
  assert.equal(await mark(), '""');
  await click(app, '#userList .savedSong .songText');
  assert.equal(await mark(), '"✓"');
  await h.quit(app);
});
