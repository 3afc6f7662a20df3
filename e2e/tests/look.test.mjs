// The page's look in the real app: every colour scheme applies its colours
// and style sheets, every icon resolves to a sprite symbol, the embedded
// images and fonts load, and a right-to-left language mirrors the layout.
// Screenshots of each scheme are left in e2e/artifacts/look/ for a person to
// look at; they are not compared by pixels.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { e2eRoot } from '../lib/paths.mjs';
import { defineSuite } from '../lib/suite.mjs';

const suite = defineSuite(import.meta.url);
const shots = join(e2eRoot, 'artifacts', 'look');

// What the page shows of the skeleton's look right now.
const LOOK = `
  const n = arguments[0];
  const unresolved = [...document.querySelectorAll('use')]
    .map((u) => (u.getAttribute('href') || '').slice(1))
    .filter((id) => !document.getElementById(id) || document.getElementById(id).localName !== 'symbol');
  const sheet = document.getElementById('scheme' + n);
  let rules = -1;
  try { rules = sheet && sheet.sheet ? sheet.sheet.cssRules.length : -1; } catch (e) { rules = -2; }
  const themed = ['genreblock', 'usermenu', 'settingsMenu', 'searchPanel', 'notificationsBox'];
  return {
    scheme: View.themeState.scheme,
    body: getComputedStyle(document.body).backgroundColor,
    bar: getComputedStyle(document.getElementById('playerBar')).backgroundColor,
    unresolved,
    schemeSheetRules: rules,
    sheets: [...document.head.querySelectorAll('link[id]')].map((l) => l.id).sort(),
    themes: themed.map((id) => document.getElementById(id).classList.contains('dark-mode') ? 'dark' : 'light'),
  };`;

const rgb = (hex) => {
  const n = parseInt(hex.slice(1), 16);
  return `rgb(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255})`;
};

// Sample tiles made from the page's own tile and header templates, so the
// screenshots show lists (the list builder fills them the same way).
const SAMPLE_TILES = `
  const list = document.getElementById('browseList');
  const group = document.createElement('div');
  group.className = 'newGroup bigGroup';
  const header = document.createElement('div');
  header.className = 'newHeader';
  header.innerHTML = document.getElementById('ht').innerHTML;
  header.querySelector('.listHeader').textContent = 'Top radios';
  header.querySelector('.showMoreLabel').textContent = 'Show more';
  group.appendChild(header);
  const names = ['Radio Aurora', 'Coastline FM', 'Night Owl Jazz', 'Metro 101.5', 'Classic Hits Channel Seventy-Seven', 'Alpine Voice'];
  const countries = ['Germany', 'Italy', 'Japan', 'Brazil', 'Canada', 'Switzerland'];
  names.forEach((name, i) => {
    const tile = document.createElement('a');
    tile.className = 'tile';
    tile.tabIndex = 0;
    tile.innerHTML = document.getElementById('tt').innerHTML;
    tile.querySelector('.countryflag').style.backgroundImage = 'url("assets/images/flags/small/' + countries[i] + '.scale-100.png")';
    tile.querySelector('.regionNameTile').textContent = countries[i];
    if (i % 3) tile.querySelector('.hqsymbol').remove();
    tile.querySelector('.popupsymbol').remove();
    tile.querySelector('.noFlagClass').style.backgroundImage = 'url("assets/images/flags/small/' + countries[i] + '.scale-400.png")';
    const caption = tile.querySelector('.captionDiv');
    caption.className = 'captiontitle' + (name.length > 19 ? ' largeName' : '');
    caption.firstElementChild.textContent = name;
    group.appendChild(tile);
  });
  list.appendChild(group);
  document.getElementById('tabby').classList.remove('closeListsnNotices');
  document.getElementById('radioname').textContent = 'Radio Aurora';
  document.getElementById('nowplaying').style.display = 'inline-block';
  document.getElementById('songRNO').textContent = 'Northern Lights';
  document.getElementById('artistRNO').textContent = 'The Fjords';
  document.getElementById('radioname').style.display = 'none';`;

/** Applies a scheme in the page and waits until the page and the bar have faded to it. */
async function applyAndSettle(app, s) {
  await app.run('View.applyScheme(View.schemeByNumber(arguments[0]), false)', s.n);
  if (s.own) {
    await app.waitForScript(
      `const l = document.getElementById('scheme${s.n}'); return !!(l && l.sheet && l.sheet.cssRules.length);`,
      { what: `the sheet of scheme ${s.n}` },
    );
  }
  await app.waitForScript(
    `return getComputedStyle(document.body).backgroundColor === '${rgb(s.background)}' &&
       getComputedStyle(document.getElementById('playerBar')).backgroundColor === '${rgb(s.bar)}';`,
    { timeout: 5000, what: `the colours of ${s.name}` },
  );
  await settleFrames(app);
}

/** Two animation frames: the web view has painted what the script changed. */
const settleFrames = (app) => app.runAsync('await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');

suite.test('every colour scheme applies with its sheets, icons and images', async (t, h) => {
  mkdirSync(shots, { recursive: true });
  const app = await h.launch();
  await app.waitForVisible('#selectionThing', { timeout: 30000 });
  await app.waitForScript(`return getComputedStyle(document.getElementById('splashScreenWeb')).display === 'none'`);

  // The embedded images and fonts the style sheets name are all served.
  const missing = await app.runAsync(`
    const urls = ['assets/images/icons.svg', 'assets/images/noise.png', 'assets/images/brushes/orvbrush.png',
      'assets/images/flags/small/Germany.scale-100.png', 'assets/images/flags/small/United-States.scale-200.png',
      'assets/audio/punch.mp3', 'assets/audio/blank.mp3', 'assets/fonts/TitilliumWeb-SemiBold.woff2', 'assets/fonts/selawik.woff2',
      'system/styles/glassLight.css', 'system/styles/glassDark.css', 'system/styles/nightmode.css', 'system/styles/rtl.css',
      'system/styles/xboxlight.css', 'system/styles/xboxdark.css'];
    const bad = [];
    for (const u of urls) { const r = await fetch(u); if (!r.ok) bad.push(u + ' ' + r.status); }
    await document.fonts.load('600 20px Titillium');
    await document.fonts.load('400 15px Selawik');
    if (!document.fonts.check('600 20px Titillium')) bad.push('font Titillium');
    if (!document.fonts.check('400 15px Selawik')) bad.push('font Selawik');
    return bad;`);
  assert.deepEqual(missing, []);

  const schemes = await app.run('return View.SCHEMES.map((s) => ({ n: s.number, name: s.name, background: s.background, bar: s.bar, own: s.ownSheet, dark: s.dark }))');
  assert.equal(schemes.length, 18);
  // Animations off (the page's own mode): colours change in one frame, so what is read is the end state.
  await app.run('View.setAnimations(false)');
  await app.run(SAMPLE_TILES);
  for (const s of schemes) {
    await applyAndSettle(app, s);
    const look = await app.run(LOOK, s.n);
    assert.equal(look.scheme, s.n);
    assert.equal(look.body, rgb(s.background), `page colour of ${s.name}`);
    assert.equal(look.bar, rgb(s.bar), `bar colour of ${s.name}`);
    assert.deepEqual(look.unresolved, [], `icons of ${s.name}`);
    assert.ok(s.own ? look.schemeSheetRules > 0 : look.schemeSheetRules === -1, `own sheet of ${s.name}`);
    assert.deepEqual(look.themes, Array(5).fill(s.dark ? 'dark' : 'light'));
    assert.equal(look.sheets.filter((id) => id.startsWith('scheme')).length, s.own ? 1 : 0);
    await app.screenshot(join(shots, `scheme-${s.n}.png`));
  }

  // Panels open over the lists in light and dark looks.
  const byNumber = (n) => schemes.find((s) => s.n === n);
  await applyAndSettle(app, byNumber(1));
  await app.run(`for (const id of ['usermenu', 'notificationsBox']) { const p = document.getElementById(id); p.style.display = 'block'; p.classList.add('glassEffect', 'slidePanelTransition'); }
    document.getElementById('notificationTitle').textContent = 'A notice';
    document.getElementById('notificationBody').textContent = 'Panels float above the lists with a blurred backdrop.';`);
  await settleFrames(app);
  await app.screenshot(join(shots, 'panels-light.png'));
  await applyAndSettle(app, byNumber(17));
  await app.screenshot(join(shots, 'panels-dark.png'));
});

suite.test('a right-to-left language mirrors the page', async (t, h) => {
  mkdirSync(shots, { recursive: true });
  const home = h.newHome();
  const first = await h.launch(home);
  await first.waitForVisible('#selectionThing', { timeout: 30000 });
  await first.run('localStorage.setItem("roaming.languageCode", "ar"); localStorage.setItem("local.languageCode", "ar");');
  // The web view writes local storage to disk shortly after a change, not at once.
  await new Promise((done) => setTimeout(done, 1500));
  await h.quit(first);

  const app = await h.launch(home);
  await app.waitForVisible('#selectionThing', { timeout: 30000 });
  await app.waitForScript(`const l = document.getElementById('rtlcss'); return !!(l && l.sheet && l.sheet.cssRules.length);`, {
    what: 'the right-to-left sheet',
  });
  const layout = await app.run(`
    const box = (id) => document.getElementById(id).getBoundingClientRect();
    return { dir: document.body.dir, title: box('listingtitle').left, modes: box('modepanel').left, play: box('playButton').left, name: box('radioname').left };`);
  assert.equal(layout.dir, 'rtl');
  // Mirrored: the title block sits right of the mode buttons, the play button right of the station name.
  assert.ok(layout.title > layout.modes, JSON.stringify(layout));
  assert.ok(layout.play > layout.name, JSON.stringify(layout));
  await app.run('View.setAnimations(false)');
  await app.run(SAMPLE_TILES);
  await settleFrames(app);
  await app.screenshot(join(shots, 'rtl.png'));
});

suite.test('each right-to-left table mirrors the page from the first start on a desktop in its language', async (t, h) => {
  mkdirSync(shots, { recursive: true });
  for (const [code, locale] of [['fa', 'fa_IR.UTF-8'], ['he', 'he_IL.UTF-8'], ['ur', 'ur_PK.UTF-8']]) {
    const app = await h.launch(undefined, { env: { LANG: locale } });
    await app.waitForVisible('#selectionThing', { timeout: 30000 });
    await app.waitForScript(`const l = document.getElementById('rtlcss'); return !!(l && l.sheet && l.sheet.cssRules.length);`, {
      what: `the right-to-left sheet in ${code}`,
    });
    const layout = await app.run(`
      const box = (id) => document.getElementById(id).getBoundingClientRect();
      return { lang: document.documentElement.lang, dir: document.body.dir, title: box('listingtitle').left, modes: box('modepanel').left, play: box('playButton').left, name: box('radioname').left };`);
    assert.equal(layout.lang, code);
    assert.equal(layout.dir, 'rtl');
    assert.ok(layout.title > layout.modes, `${code}: ${JSON.stringify(layout)}`);
    assert.ok(layout.play > layout.name, `${code}: ${JSON.stringify(layout)}`);
    await app.run('View.setAnimations(false)');
    await app.run(SAMPLE_TILES);
    await settleFrames(app);
    await app.screenshot(join(shots, `rtl-${code}.png`));
    await h.quit(app);
  }
});
