// Stored data outlives the app: a second run with the same home reads what
// the first wrote; a run with another home does not see it.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, statSync, truncateSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { defineSuite } from '../lib/suite.mjs';

const suite = defineSuite(import.meta.url);

suite.test('settings written in one run are read back after a restart with the same home', async (t, h) => {
  const home = h.newHome();
  const first = await h.launch(home);
  await first.waitForVisible('#selectionThing', { timeout: 30000 });
  assert.equal((await first.localStorage())['roaming.howManyTimesAppOpened'], '1');
  // A setting of our own, written the way the page writes every setting.
  await first.run('localStorage.setItem("local.e2eMarker", "written by the first run")');
  assert.equal(await h.close(first), true, 'the first run ended when its window was closed');

  const second = await h.launch(home);
  await second.waitForVisible('#selectionThing', { timeout: 30000 });
  const stored = await second.localStorage();
  assert.equal(stored['local.e2eMarker'], 'written by the first run');
  // The start counter was read back from the first run and counted on.
  assert.equal(stored['roaming.howManyTimesAppOpened'], '2');
  assert.equal(stored['local.apiversion'], '5.1');
  await h.close(second);

  const other = await h.launch();
  await other.waitForVisible('#selectionThing', { timeout: 30000 });
  const fresh = await other.localStorage();
  assert.equal(fresh['local.e2eMarker'], undefined);
  assert.equal(fresh['roaming.howManyTimesAppOpened'], '1');
});

/** Every file under a folder, recursively, with its size. */
function filesUnder(dir) {
  if (!existsSync(dir)) return [];
  return readdirSync(dir, { recursive: true })
    .map((name) => join(dir, String(name)))
    .filter((path) => statSync(path).isFile());
}

const favourite = (id, n) => ({ id, n, l: 0, l2x: 0, l4x: 0, im: 0, c: 'Deutschland', r: '', lv: 1, u: '' });

async function openFavourites(app) {
  await app.run(`document.getElementById('favmode').closest('button').click()`);
  await app.waitForVisible('#usermenu');
  await app.run(`document.getElementById('favoritesli').click()`);
}

suite.test('the signed-out lists outlive a damaged web storage; a damaged list file is set aside with a notice', async (t, h) => {
  const home = h.newHome();
  const store = join(home, 'data', 'net.orvella', 'files');
  const first = await h.launch(home);
  await first.waitForVisible('#selectionThing', { timeout: 30000 });
  // A list written the way the page's file store writes it.
  const list = JSON.stringify([favourite(101, 'E2E Kept Station One'), favourite(102, 'E2E Kept Station Two')]);
  assert.deepEqual(await first.bridge('files.write', { name: 'ListCache.favorites.json', text: list }), { ok: null });
  assert.equal(await h.close(first), true);
  assert.equal(readFileSync(join(store, 'ListCache.favorites.json'), 'utf8'), list);

  // Damage the web storage with the app closed: every local-storage file cut in half.
  const storage = filesUnder(join(home, 'data', 'net.orvella')).filter((p) => /localstorage/i.test(p) && statSync(p).size > 0);
  assert.ok(storage.length > 0, 'the web view wrote its local storage under the data folder');
  for (const path of storage) truncateSync(path, Math.floor(statSync(path).size / 2));

  const second = await h.launch(home);
  await second.waitForVisible('#selectionThing', { timeout: 30000 });
  // The damage took: WebKit started the storage anew (the start counter is back at 1) ...
  assert.equal((await second.localStorage())['roaming.howManyTimesAppOpened'], '1');
  // ... and the favourites are still there, shown as the list.
  await openFavourites(second);
  await second.waitForScript(
    `return document.body.innerText.includes('E2E Kept Station One') && document.body.innerText.includes('E2E Kept Station Two')`,
    { what: 'the kept favourites to be listed' },
  );

  // A damaged list file: a notice, the damaged copy kept byte for byte. Once a write is
  // durable no copy of the text it replaced stays; a write cut off after keeping the
  // previous version leaves it beside the file, as here, and the notice offers it back.
  const damaged = list.slice(0, 40);
  assert.deepEqual(await second.bridge('files.write', { name: 'ListCache.favorites.json', text: damaged }), { ok: null });
  assert.equal(await h.close(second), true);
  assert.equal(existsSync(join(store, 'ListCache.favorites.json~prev')), false, 'no copy of the replaced list');
  writeFileSync(join(store, 'ListCache.favorites.json~prev'), list, { mode: 0o600 });
  const third = await h.launch(home);
  await third.waitForVisible('#selectionThing', { timeout: 30000 });
  await openFavourites(third);
  await third.waitForScript(
    `const title = document.getElementById('notificationTitle');
     return !!title && title.textContent === 'A saved list could not be read' && title.offsetParent !== null`,
    { what: 'the could-not-be-read notice' },
  );
  const names = readdirSync(store);
  const kept = names.filter((n) => n.startsWith('ListCache.favorites.json~damaged-'));
  assert.equal(kept.length, 1, `one damaged copy kept: ${names}`);
  assert.equal(readFileSync(join(store, kept[0]), 'utf8'), damaged);
  assert.equal(existsSync(join(store, 'ListCache.favorites.json')), false, 'the next entry starts a new list');
  assert.equal(await third.run(`return document.getElementById('notificationLink').textContent`), 'Restore the earlier copy');
  await third.run(`document.getElementById('notificationLink').click()`);
  await third.waitForScript(
    `return Array.from(document.querySelectorAll('#userList .tile')).map((t) => t.dataset.id).join() === '101,102'`,
    { what: 'the earlier list shown again' },
  );
  assert.equal(readFileSync(join(store, 'ListCache.favorites.json'), 'utf8'), list);
  assert.equal(existsSync(join(store, 'ListCache.favorites.json~prev')), false);
  await h.close(third);
});
