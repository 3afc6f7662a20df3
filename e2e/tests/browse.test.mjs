// Browsing in the real app against the demo service: the home country with
// its sections, a region and a genre with back navigation, a long imported
// list paged while scrolling, and the floating panels.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Key } from 'selenium-webdriver';
import { defineSuite } from '../lib/suite.mjs';
import { serviceBin } from '../lib/paths.mjs';
import { startService } from '../lib/service.mjs';

const suite = defineSuite(import.meta.url);

/** Waits for the browse list to be built and shown (the hide transition over). */
async function waitForBrowseList(app, what) {
  await app.waitForScript(
    `const s = document.getElementById('tabbySurface');
     return document.querySelectorAll('#browseList .tile').length > 0 && !s.classList.contains('groupToShow')
       && !document.querySelector('#modepanel button[disabled]');`,
    { timeout: 30000, what },
  );
}

const browseState = (app) =>
  app.run(`
    const tab = document.getElementById('browseTab');
    return {
      header: document.getElementById('headerTitleTop').textContent,
      ids: Array.from(document.querySelectorAll('#browseList .tile')).map((t) => t.dataset.id).join(','),
      groups: document.querySelectorAll('#browseList .newGroup').length,
      scroll: tab.scrollTop,
      back: document.getElementById('backbutt').style.display,
    };`);

suite.test('first run shows the own country with its sections and stores the cached country', async (t, h) => {
  const app = await h.launch();
  await waitForBrowseList(app, 'the home country list');
  const shown = await app.run(`
    return {
      header: document.getElementById('headerTitleTop').textContent,
      titles: Array.from(document.querySelectorAll('#browseList .headerTitle')).map((e) => e.textContent),
      tiles: document.querySelectorAll('#browseList .tile').length,
      named: Array.from(document.querySelectorAll('#browseList .tile')).every((t) => t.getAttribute('aria-label')),
      selected: document.getElementById('tabby').dataset.selectedIndex,
    };`);
  assert.match(shown.header, /^Homepage \(.+\)$/);
  assert.equal(shown.titles[0], 'Top Radio');
  assert.ok(shown.titles.length >= 3, `sections: ${shown.titles}`);
  assert.ok(shown.tiles >= 9 && shown.named);
  assert.equal(shown.selected, '0');

  const stored = await app.localStorage();
  assert.ok(stored['local.cachedCurrentCountry'], 'cached country stored');
  assert.match(stored['local.cachedCurrentCountryId'], /^\d+$/);

  // Logos arrive from the service's image base and flags from the page's assets.
  await app.waitForScript(
    `return document.querySelectorAll('#browseList .rlogo > span[style*="background-image"]').length > 0`,
    { what: 'station logos to load' },
  );
  const flagLoads = await app.runAsync(`
    const img = new Image();
    img.src = 'assets/images/flags/small/' + arguments[0].replaceAll(' ', '-') + '.scale-100.png';
    await img.decode();
    return img.naturalWidth > 0;`, 'Germany');
  assert.equal(flagLoads, true);
  assert.deepEqual(suite.service.errorReports(), []);
  await app.screenshot(join(suite.dir, 'browse-home.png'));
});

suite.test('a region and a genre, then back: the previous lists and the scroll position return', async (t, h) => {
  const app = await h.launch();
  await waitForBrowseList(app, 'the home country list');
  const home = await app.run(`
    const tab = document.getElementById('browseTab');
    tab.scrollTop = Math.min(120, tab.scrollHeight - tab.clientHeight);
    return { scroll: tab.scrollTop };`);
  const before = await browseState(app);

  // "show more" of the first region section.
  const region = await app.run(`
    const link = Array.from(document.querySelectorAll('#browseList .showMoreLabel')).find((l) => l.style.display !== 'none');
    link.click();
    return link.closest('.newGroup').querySelector('.headerTitle').textContent;`);
  const headerIs = (text, what) =>
    app.waitForScript(`return document.getElementById('headerTitleTop').textContent === ${JSON.stringify(text)}`, { what });
  await app.waitForScript(
    `return document.getElementById('headerTitleTop').textContent.endsWith(${JSON.stringify(` > ${region}`)})`,
    { what: 'the region view' },
  );
  await waitForBrowseList(app, 'the region list');
  const regionState = await browseState(app);
  assert.equal(regionState.back, 'block');
  assert.notEqual(regionState.ids, before.ids);

  // A genre from the browse menu.
  await app.run(`document.getElementById('regionmode').closest('button').click()`);
  await app.waitForVisible('#genremenu');
  await app.run(`document.querySelector('#genremenu [data-genre="classical"]').click()`);
  await headerIs('Classical', 'the genre view');
  await waitForBrowseList(app, 'the genre list');
  const genre = await app.run(`return document.querySelectorAll('#browseList .countryflag[style*="flags/small"]').length`);
  assert.ok(genre > 0, 'genre sections show country flags');

  await app.run(`document.getElementById('backbutt').click()`);
  await headerIs(regionState.header, 'back to the region');
  await waitForBrowseList(app, 'the region list again');
  assert.equal((await browseState(app)).ids, regionState.ids);

  await app.run(`document.getElementById('backbutt').click()`);
  await headerIs(before.header, 'back to the home country');
  await waitForBrowseList(app, 'the home list again');
  const after = await browseState(app);
  assert.equal(after.ids, before.ids);
  assert.equal(after.scroll, home.scroll);
  assert.equal(after.back, 'none');
  assert.deepEqual(suite.service.errorReports(), []);
});

/** 70 regions of 30 stations in one country, in the import format the service reads. */
function bigImport(path) {
  const stations = [];
  for (let r = 0; r < 70; r++) {
    for (let s = 0; s < 30; s++) {
      stations.push({
        stationuuid: `big-${r}-${s}`,
        name: `Long List ${r}-${s}`,
        url: `http://127.0.0.1:9/${r}/${s}.mp3`,
        countrycode: 'IS',
        state: `Region ${String(r).padStart(2, '0')}`,
        tags: 'pop',
        codec: 'MP3',
        bitrate: 128,
      });
    }
  }
  writeFileSync(path, JSON.stringify(stations));
}

suite.test('a list of 2,100 stations is paged while scrolling, without errors', async (t, h) => {
  const dir = join(suite.dir, 'big');
  mkdirSync(dir);
  bigImport(join(dir, 'stations.json'));
  execFileSync(serviceBin(), ['import', join(dir, 'stations.json'), '--db', join(dir, 'service.db')], { stdio: 'ignore' });
  const big = await startService(dir);
  const demo = suite.service;
  suite.service = big;
  try {
    const app = await h.launch();
    await waitForBrowseList(app, 'the home country list');
    const id = await app.runAsync(`
      const answer = await ORV.callService('GET', ORV.fieldString('LC'), false, null, true);
      return answer.json.find((c) => c.nen === 'Iceland').i;`);
    await app.run(`View.navigateTo('country', { countryname: 'Ísland', id: arguments[0] })`, id);
    await app.waitForScript(`return /Ísland|Iceland/.test(document.getElementById('headerTitleTop').textContent)`, { what: 'the long list' });
    await waitForBrowseList(app, 'the long list');
    // The answer as the page keeps it for paging.
    const stations = await app.run(`return View.listState.browsePaging.groups.reduce((n, g) => n + g.ch.length, 0)`);
    assert.ok(stations >= 2000, `stations in the answer: ${stations}`);
    const first = await app.run(`return document.querySelectorAll('#browseList .newGroup').length`);
    assert.ok(first < 70, `first page: ${first} groups`);

    // Scroll to the end until every group is built; each page is appended
    // below. A scroll event waits for the next frame, which a heavy page under
    // software rendering may take seconds to draw.
    const counts = [first];
    while (counts.at(-1) < 72) {
      const n = await app.waitForScript(
        `const tab = document.getElementById('browseTab');
         const n = document.querySelectorAll('#browseList .newGroup').length;
         if (n > ${counts.at(-1)}) return n;
         tab.scrollTop = tab.scrollHeight;
         return false;`,
        { timeout: 30000, what: `a page after ${counts.at(-1)} groups` },
      );
      counts.push(n);
    }
    const tiles = await app.run(`
      const tiles = Array.from(document.querySelectorAll('#browseList .tile'));
      return { count: tiles.length, indexes: tiles.every((t, i) => Number(t.dataset.index) === i) };`);
    assert.ok(counts.length > 3, `pages: ${counts}`);
    // Every section of a country list shows at most 9 tiles at this width.
    assert.equal(tiles.count, 9 * 72);
    assert.equal(tiles.indexes, true, 'tile numbers run on across pages');
    assert.deepEqual(big.errorReports(), []);
  } finally {
    suite.service = demo;
    await big.stop();
  }
});

suite.test('the user menu and the browse menu close each other; Escape closes only the topmost panel', async (t, h) => {
  const app = await h.launch();
  await waitForBrowseList(app, 'the home country list');
  const shown = (id) => app.run(`return document.getElementById(arguments[0])?.style.display === 'block'`, id);
  const click = (iconId) => app.run(`document.getElementById(arguments[0]).closest('button').click()`, iconId);

  await click('favmode');
  await app.waitForVisible('#usermenu');
  await click('regionmode');
  await app.waitForVisible('#genremenu');
  await app.waitForScript(`return document.getElementById('usermenu').style.display === 'none'`, { what: 'the user menu to close' });
  await click('favmode');
  await app.waitForVisible('#usermenu');
  await app.waitForScript(`return document.getElementById('genremenu').style.display === 'none'`, { what: 'the browse menu to close' });

  // The category-name panel opens over the user menu; Escape closes it alone, then the menu.
  await app.run(`View.openPanel('category')`);
  await app.waitForVisible('#favoriteCategoryName');
  assert.equal(await shown('usermenu'), true);
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  await app.waitForScript(`return document.getElementById('favoriteCategoryName').style.display === 'none'`, { what: 'the category panel to close' });
  assert.equal(await shown('usermenu'), true);
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  await app.waitForScript(`return document.getElementById('usermenu').style.display === 'none'`, { what: 'the user menu to close' });
  assert.deepEqual(suite.service.errorReports(), []);
});
