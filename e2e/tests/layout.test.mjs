// The search panel, the genres menu and the station details panel in windows
// from 1030 down to 400 px wide, left to right and right to left: each stays
// inside the window, its controls are where the pointer finds them (the
// element at their centre is theirs, and the driver's clicks, which refuse a
// covered element, reach them), and the details panel leaves the dashboard's
// buttons free, also in the zapping layout. Right to left, the genres menu
// opens under its button, numbers and addresses read left to right, the
// region line keeps its order, and the country index follows the new
// language's collation. The window keeps a minimum size. Screenshots are left
// in e2e/artifacts/layout/ for a person to look at; they are not compared by
// pixels.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { Key } from 'selenium-webdriver';
import { e2eRoot } from '../lib/paths.mjs';
import { defineSuite } from '../lib/suite.mjs';

const suite = defineSuite(import.meta.url);
const shots = join(e2eRoot, 'artifacts', 'layout');

function stations(where) {
  const out = execFileSync(
    'sqlite3',
    ['-readonly', '-json', join(suite.dir, 'service.db'), `SELECT id, name, homepage, phone, city FROM station WHERE ${where} ORDER BY id`],
    { encoding: 'utf8' },
  );
  return out.trim() ? JSON.parse(out) : [];
}

async function waitForBrowseList(app, what = 'the home country list') {
  await app.waitForScript(
    `return document.querySelectorAll('#browseList .tile').length > 0 && !document.getElementById('tabbySurface').classList.contains('groupToShow')
       && !document.querySelector('#modepanel button[disabled]');`,
    { timeout: 30000, what },
  );
}

/**
 * Where the given elements are, against the window: their rectangles, whether
 * each lies inside the window, and whether the element at its centre is itself
 * or inside it (nothing covers it there).
 */
const PLACES = `
  const width = window.innerWidth;
  const height = window.innerHeight;
  return arguments[0].map((css) => {
    const el = document.querySelector(css);
    if (!el) return { css, missing: true };
    const r = el.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return {
      css,
      rect: [Math.round(r.left), Math.round(r.top), Math.round(r.right), Math.round(r.bottom)],
      inside: r.width > 0 && r.height > 0 && r.left >= -0.5 && r.top >= -0.5 && r.right <= width + 0.5 && r.bottom <= height + 0.5,
      reachable: !!hit && (hit === el || el.contains(hit)),
      hit: hit ? (hit.id || hit.className || hit.localName) : null,
    };
  });`;

async function assertPlaced(app, selectors, label) {
  const places = await app.run(PLACES, selectors);
  const wrong = places.filter((p) => p.missing || !p.inside || !p.reachable);
  assert.deepEqual(wrong, [], `${label}: every element inside the window (${await app.run('return [innerWidth, innerHeight]')}) and reachable`);
  return places;
}

const buttonOf = (app, iconId) => app.run(`return document.getElementById(arguments[0]).closest('button')`, iconId);
const byId = (app, id) => app.run(`return document.getElementById(arguments[0])`, id);

async function resize(app, width, height = 720) {
  await app.driver.manage().window().setRect({ width, height });
  return app.waitForScript(`return window.innerWidth === ${width} && window.innerHeight === ${height} && [innerWidth, innerHeight]`, {
    what: `a window of ${width} × ${height}`,
  });
}

async function searchPanel(app, lang, width, query) {
  await (await buttonOf(app, 'searchbutton')).click();
  await app.waitForScript(
    `return document.getElementById('searchPanel').style.display === 'block' && document.activeElement === document.getElementById('searchbox')`,
    { what: 'the search box, focused' },
  );
  const box = await byId(app, 'searchbox');
  await box.clear();
  await box.sendKeys(query);
  await app.waitForScript(`return document.querySelectorAll('#suggestionsBox .searchSuggestion').length > 0`, { what: 'suggestions' });
  await assertPlaced(app, ['#searchPanel', '#searchbox', '#searchBoxButton', '#suggestionsBox .searchSuggestion'], `search ${lang} ${width}`);
  // The typed text is in sight: the box's text starts inside the window.
  assert.equal(await app.run(`const b = document.getElementById('searchbox'); return b.scrollLeft === 0 || b.scrollWidth <= b.clientWidth + 1`), true);
  await app.screenshot(join(shots, `search-${lang}-${width}.png`));
}

async function genresMenu(app, lang, width) {
  const browse = await buttonOf(app, 'regionmode');
  await browse.click();
  await app.waitForVisible('#genremenu');
  await app.waitForScript(`return getComputedStyle(document.getElementById('genremenu')).opacity === '1'`, { what: 'the menu shown' });
  await assertPlaced(app, ['#genremenu', '#countrygenreli', '#hqLi', '#indexLi'], `genres menu ${lang} ${width}`);
  // It opens at its button's side of the window: the button's middle is over the menu, or the menu ends within reach of it.
  const near = await app.run(`
    const b = document.getElementById('regionmode').closest('button').getBoundingClientRect();
    const m = document.getElementById('genremenu').getBoundingClientRect();
    const middle = b.left + b.width / 2;
    return { middle, menu: [m.left, m.right], gap: middle < m.left ? m.left - middle : middle > m.right ? middle - m.right : 0 };`);
  assert.ok(near.gap <= 40, `genres menu ${lang} ${width}: opens beside its button ${JSON.stringify(near)}`);
  await app.screenshot(join(shots, `genres-${lang}-${width}.png`));
  await browse.click();
  await app.waitForScript(`return document.getElementById('genremenu').style.display === 'none'`, { what: 'the menu closed' });
}

const DASHBOARD_BUTTONS = ['#infoicon', '#favoritebutton', '#moreActionsButton'];

async function openDashboard(app) {
  if (!(await app.run(`return getComputedStyle(document.getElementById('radioDashboardSection')).display !== 'none'`))) {
    await app.run(`document.getElementById('radioname').click()`);
  }
  await app.waitForScript(
    `return getComputedStyle(document.getElementById('radioDashboardSection')).display !== 'none'
       && !document.getElementById('moreActionsButton').classList.contains('disabledRadioButton')
       && !document.getElementById('favoritebutton').classList.contains('disabledRadioButton')`,
    { timeout: 30000, what: 'the dashboard' },
  );
}

async function detailsPanel(app, label, shot) {
  await openDashboard(app);
  const info = await byId(app, 'infoicon');
  await info.click();
  await app.waitForScript(
    `const p = document.getElementById('detailspanel');
     return p.style.display === 'block' && p.classList.contains('slidePanelTransition') && document.getElementById('detailsName').textContent !== ''`,
    { what: 'the details panel' },
  );
  await assertPlaced(app, ['#detailspanel', ...DASHBOARD_BUTTONS], `details ${label}`);
  const rows = await app.run(`return [...document.querySelectorAll('#rightDetailsPanel .detailsRow')].filter((r) => r.style.display !== 'none').length`);
  assert.ok(rows >= 3, `details ${label}: the rows are filled (${rows})`);
  await app.screenshot(join(shots, `${shot}.png`));

  // A mouse user closes it with its button, and opens ⋯ past it.
  await info.click();
  await app.waitForScript(`return document.getElementById('detailspanel').style.display === 'none'`, { what: 'the panel closed by its button' });
  await info.click();
  await app.waitForScript(`return document.getElementById('detailspanel').style.display === 'block'`, { what: 'the panel again' });
  await (await byId(app, 'moreActionsButton')).click();
  await app.waitForScript(
    `return document.getElementById('moreActionsPanel').style.display === 'block' && document.getElementById('detailspanel').style.display === 'none'`,
    { what: 'the ⋯ menu instead of the details' },
  );
  await assertPlaced(app, ['#moreActionsPanel', '#reportbutton'], `the ⋯ menu ${label}`);
  await app.driver.switchTo().activeElement().then((e) => e.sendKeys(Key.ESCAPE));
  await app.waitForScript(`return document.getElementById('moreActionsPanel').style.display === 'none'`, { what: 'the ⋯ menu closed' });
}

async function closeDashboard(app) {
  await (await byId(app, 'backbuttDashboard')).click();
  await app.waitForScript(`return getComputedStyle(document.getElementById('radioDashboardSection')).display === 'none'`, { what: 'the dashboard closed' });
}

/** Right to left in the details panel: "+" before the digits, addresses from their first letter, the region line from the right. */
const RTL_DETAILS = `
  const first = (el) => { const t = el.firstChild; const r = document.createRange(); r.setStart(t, 0); r.setEnd(t, 1); return r.getBoundingClientRect(); };
  const last = (el) => { const t = el.firstChild; const r = document.createRange(); r.setStart(t, t.length - 1); r.setEnd(t, t.length); return r.getBoundingClientRect(); };
  const beforeLast = (el) => { const t = el.firstChild; const r = document.createRange(); r.setStart(t, t.length - 2); r.setEnd(t, t.length - 1); return r.getBoundingClientRect(); };
  const whole = (el) => { const r = document.createRange(); r.selectNodeContents(el); return r.getBoundingClientRect(); };
  const description = document.getElementById('detailsDescription');
  const phone = document.querySelector('#detailsPhoneNumber a');
  const home = document.querySelector('#detailsHomepageLink a');
  const parts = [...document.querySelectorAll('#regionDetails bdi:not([dir=ltr])')].map((b) => ({ text: b.textContent, left: b.getBoundingClientRect().left }));
  return {
    direction: getComputedStyle(document.getElementById('regionDetails')).direction,
    phone: phone.textContent, phoneReadsLeftToRight: first(phone).left < last(phone).left,
    home: home.textContent, homeReadsLeftToRight: first(home).left < last(home).left,
    parts,
    // The station's Latin description: its full stop at its end, the text on the panel's right side.
    description: description.textContent,
    descriptionReadsLeftToRight: beforeLast(description).left < last(description).left,
    descriptionOnTheRight: Math.abs(whole(description).right - description.getBoundingClientRect().right) < 2,
  };`;

suite.test('the search panel, the genres menu and the details panel stay inside the window with their buttons free, 1030 to 400 px, English and Arabic, and the other right-to-left tables', async (t, h) => {
  mkdirSync(shots, { recursive: true });
  const app = await h.launch();
  await waitForBrowseList(app);
  await app.run('View.setAnimations(false)');
  const station = stations(`stream LIKE '%/live.mp3' AND dead = 0 AND homepage != '' AND phone != '' AND city != '' AND region_id IS NOT NULL`)[0];
  assert.ok(station, 'a demo station with homepage, telephone, region and city');
  const query = station.name.split(' ').slice(0, 2).join(' ').slice(0, 6);

  // The country index built in English, to be sorted again in Arabic.
  await (await buttonOf(app, 'regionmode')).click();
  await app.waitForVisible('#genremenu');
  await (await byId(app, 'indexLi')).click();
  await app.waitForScript(`return document.querySelectorAll('#indexmenu .indexEntry').length > 20`, { what: 'the country index' });
  await (await buttonOf(app, 'regionmode')).click();
  await app.waitForScript(`return document.getElementById('genremenu').style.display === 'none'`, { what: 'the menu closed' });

  await app.run(`ORV._playRadio(arguments[0])`, station.id);
  await openDashboard(app);
  await closeDashboard(app);

  // English and Arabic at every width; the other right-to-left tables in the full window.
  const scripts = { ar: /[\u0600-\u06FF]/, fa: /[\u0600-\u06FF]/, ur: /[\u0600-\u06FF]/, he: /[\u0590-\u05FF]/ };
  const runs = [['en', [1030, 500, 400]], ['ar', [1030, 500, 400]], ['fa', [1030]], ['he', [1030]], ['ur', [1030]]];
  for (const [lang, widths] of runs) {
    if (lang !== 'en') {
      await app.runAsync(`await ORV.changeLanguage(arguments[0], true);`, lang);
      const order = await app.run(`return [...document.querySelectorAll('#indexmenu .indexEntry')].map((e) => e.textContent)`);
      const own = order.filter((name) => scripts[lang].test(name)).length;
      assert.ok(own > order.length / 2, `the index in ${lang}: ${own} of ${order.length} names in its script`);
      assert.deepEqual(order, [...order].sort(new Intl.Collator(lang).compare), `the index in the ${lang} collation`);
    }
    for (const width of widths) {
      await resize(app, width);
      await searchPanel(app, lang, width, query);
      await genresMenu(app, lang, width);
      await detailsPanel(app, `${lang} ${width}`, `details-${lang}-${width}`);
      if (lang !== 'en' && width === 1030) {
        await (await byId(app, 'infoicon')).click();
        await app.waitForScript(`return document.getElementById('detailspanel').style.display === 'block'`, { what: 'the details panel' });
        const rtl = await app.run(RTL_DETAILS);
        assert.equal(rtl.direction, 'rtl');
        assert.equal(rtl.phoneReadsLeftToRight, true, `${rtl.phone}: "+" left of the digits`);
        assert.equal(rtl.homeReadsLeftToRight, true, `${rtl.home}: the address from its first letter`);
        assert.match(rtl.description, /^[A-Za-z].*\.$/, 'the demo station describes itself in English');
        assert.equal(rtl.descriptionReadsLeftToRight, true, `${rtl.description}: its full stop at its end`);
        assert.equal(rtl.descriptionOnTheRight, true, `${rtl.description}: on the panel's right side`);
        assert.equal(rtl.parts.length, 3, JSON.stringify(rtl.parts));
        assert.ok(rtl.parts[0].left > rtl.parts[1].left && rtl.parts[1].left > rtl.parts[2].left, `country, region, city from the right: ${JSON.stringify(rtl.parts)}`);
        await (await byId(app, 'infoicon')).click();
      }
      await closeDashboard(app);
    }
  }

  // With and without the zapping layout (the list beside the dashboard): the details panel clear of the buttons in both.
  await app.runAsync(`await ORV.changeLanguage('en', true);`);
  await resize(app, 1030);
  await app.run(`document.querySelector('#browseList .tile').click()`);
  await openDashboard(app);
  const layout = () => app.run(`return document.getElementById('tabby').classList.contains('pivotZapping')`);
  const seen = new Set();
  for (let i = 0; i < 2; i++) {
    if (i > 0) {
      const before = await layout();
      await (await byId(app, 'zappingButton')).click();
      await app.waitForScript(
        `return document.getElementById('tabby').classList.contains('pivotZapping') === ${!before}
           && document.getElementById('modepanel').style.display === ${JSON.stringify(before ? '' : 'none')}`,
        { timeout: 15000, what: 'the zapping layout switched' },
      );
      await openDashboard(app);
    }
    const beside = await layout();
    seen.add(beside);
    await detailsPanel(app, `${beside ? 'zapping layout' : 'no zapping layout'} en 1030`, `details-${beside ? 'zapping' : 'nozapping'}-en-1030`);
  }
  assert.deepEqual([...seen].sort(), [false, true]);
  assert.deepEqual(suite.service.errorReports(), []);
});

suite.test('the window does not get smaller than its layout allows', async (t, h) => {
  const app = await h.launch();
  await waitForBrowseList(app);
  await app.driver.manage().window().setRect({ width: 200, height: 200 });
  const size = await app.waitForScript(`return window.innerWidth < 1030 && [innerWidth, innerHeight]`, { what: 'the window to shrink' });
  assert.deepEqual(size, [400, 440]);
});
