// A language change in the real app, without a restart: German through the
// settings store reaches the header, the tabs, the player bar, an open notice
// and an open panel, leaves no raw key on the page, and English comes back the
// same way. Arabic turns the page right to left and its texts fit the player
// bar. The screenshots are left in e2e/artifacts/language/ for a person to
// look at.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { isDeepStrictEqual } from 'node:util';
import { e2eRoot, repoRoot } from '../lib/paths.mjs';
import { defineSuite } from '../lib/suite.mjs';

const suite = defineSuite(import.meta.url);
const shots = join(e2eRoot, 'artifacts', 'language');

// What the page shows, and every text or name that still looks like a string key.
const SHOWN = `
  const text = (id) => document.getElementById(id).textContent;
  const areas = 'SEO|about|button|casting|dashboard|data|error|genres|history|message|misc|notice|player|radio|report|search|settings|share|signin|streamFinder|timer|title|tray|twitter|user|updater';
  const keyLike = new RegExp('^(' + areas + ')\\\\.[A-Za-z0-9.]+$|^c\\\\[\\\\d+\\\\]$');
  const rawKeys = [];
  for (const el of document.body.querySelectorAll('*')) {
    for (const node of el.childNodes) if (node.nodeType === 3 && keyLike.test(node.textContent.trim())) rawKeys.push(node.textContent.trim());
    for (const name of ['title', 'aria-label', 'placeholder']) if (keyLike.test(el.getAttribute(name) || '')) rawKeys.push(name + '=' + el.getAttribute(name));
  }
  return {
    header: text('headerTitleTop'),
    modes: [...document.querySelectorAll('.modeLabel')].map((e) => e.textContent),
    modeNames: [...document.querySelectorAll('.modeSelection')].map((e) => e.getAttribute('aria-label')),
    back: document.getElementById('backbutt').getAttribute('aria-label'),
    sections: [...document.querySelectorAll('#browseList .headerTitle')].map((e) => e.textContent),
    showMore: [...document.querySelectorAll('#browseList .showMoreLabel')].map((e) => e.textContent),
    play: document.getElementById('playButton').title,
    volume: document.getElementById('volumesymbol').title,
    saveSong: document.getElementById('saveSongButton').getAttribute('aria-label'),
    searchNotice: text('noticesearch'),
    searchBox: document.getElementById('searchbox').placeholder,
    notice: { open: document.getElementById('notificationsBox').style.display === 'block', title: text('notificationTitle'), body: text('notificationBody'), dismiss: text('notificationDismissButton') },
    menu: { open: document.getElementById('usermenu').style.display === 'block', captions: [...document.querySelectorAll('#usermenu .menuCaption')].map((e) => e.textContent) },
    rawKeys,
  };`;

// Every marked element against the loaded table: the page shows the table's text for each key
// (for an element with a count, the plural form the language's rules pick for it).
const UNTRANSLATED = `
  const code = arguments[0];
  const table = await (await fetch('system/strings/' + code + '/resources.resjson')).json();
  const numbers = new Intl.NumberFormat(code === 'ar' ? 'ar-u-nu-latn' : code);
  const textOf = (el, key) => {
    const n = el.getAttribute('data-win-n');
    if (n === null) return table[key];
    const text = table[key + '.' + new Intl.PluralRules(code).select(Number(n))] ?? table[key + '.other'];
    return text === undefined ? undefined : text.replace('{n}', numbers.format(Number(n)));
  };
  const wrong = [];
  for (const el of document.querySelectorAll('[data-win-res]')) {
    const spec = JSON.parse(el.getAttribute('data-win-res').replace(/([{,]\\s*)(value|textContent|placeholder|title|innerHTML|aria-label)(\\s*:)/g, '$1"$2"$3').replaceAll("'", '"'));
    for (const [property, key] of Object.entries(spec)) {
      const shown = property === 'aria-label' ? el.getAttribute('aria-label') : property === 'innerHTML' ? el.innerHTML : el[property];
      if (shown !== textOf(el, key)) wrong.push(property + ' of #' + el.id + '.' + el.className + ': ' + JSON.stringify(shown) + ' for ' + key);
    }
  }
  return wrong;`;

async function waitForBrowseList(app) {
  await app.waitForScript(
    `const s = document.getElementById('tabbySurface');
     return document.querySelectorAll('#browseList .tile').length > 0 && !s.classList.contains('groupToShow')
       && !document.querySelector('#modepanel button[disabled]');`,
    { timeout: 30000, what: 'the home country list' },
  );
}

suite.test('German and back to English without a restart', async (t, h) => {
  const app = await h.launch();
  await waitForBrowseList(app);
  await app.run('View.setAnimations(false)');
  const english = await app.run(SHOWN);
  assert.match(english.header, /^Homepage \(.+\)$/);
  assert.equal(english.sections[0], 'Top Radio');

  // An open panel and an open notice, both filled in English before the change.
  await app.run(`View.openPanel('user'); ORV.showConnectionNotice('tooMany');`);
  await app.waitForScript(`return document.getElementById('notificationsBox').style.display === 'block'`, { what: 'the notice' });

  await app.runAsync(`await ORV.changeLanguage('de', true);`);
  const german = await app.run(SHOWN);
  const stored = await app.localStorage();
  assert.equal(stored['roaming.languageCode'], 'de');

  assert.match(german.header, /^Startseite \(.+\)$/);
  assert.deepEqual(german.modes, ['Entdecken', 'Favoriten', 'Suche', 'Einstellungen']);
  assert.deepEqual(german.modeNames, ['Entdecken', 'Favoriten', 'Suche', 'Einstellungen']);
  assert.equal(german.back, 'Zurück');
  assert.equal(german.sections[0], 'Top-Sender');
  assert.equal(german.sections.length, english.sections.length);
  assert.ok(german.showMore.length > 0 && german.showMore.every((s) => s === 'mehr anzeigen'), `show more: ${german.showMore}`);
  assert.equal(german.play, 'Wiedergabe/Pause');
  assert.equal(german.volume, 'Lautstärke');
  assert.equal(german.saveSong, 'Zu Lieblingssongs hinzufügen');
  assert.match(german.searchNotice, /^Nach Sendername/);
  assert.equal(german.searchBox, 'Suchbegriff eingeben …');
  assert.deepEqual(german.notice, {
    open: true,
    title: 'Keine Verbindung zu den Orvella-Diensten',
    body: 'Das geht zu schnell! Warten Sie ein paar Sekunden und versuchen Sie es erneut.',
    dismiss: 'Schließen',
  });
  assert.deepEqual(german.menu, { open: true, captions: ['Favoriten', 'Lieblingssongs', 'Verlauf'] });
  assert.deepEqual(german.rawKeys, []);
  assert.deepEqual(await app.runAsync(UNTRANSLATED, 'de'), []);

  mkdirSync(shots, { recursive: true });
  await app.screenshot(join(shots, 'german.png'));

  await app.runAsync(`await ORV.changeLanguage('en', true);`);
  const back = await app.run(SHOWN);
  assert.equal((await app.localStorage())['roaming.languageCode'], 'en');
  assert.equal(back.header, english.header);
  assert.deepEqual(back.modes, ['Browse', 'Favorites', 'Search', 'Settings']);
  assert.deepEqual(back.sections, english.sections);
  assert.equal(back.notice.title, 'Failed to connect to Orvella services');
  assert.deepEqual(back.menu.captions, ['Favorites', 'Favorite songs', 'History']);
  assert.deepEqual(back.rawKeys, []);
  assert.deepEqual(await app.runAsync(UNTRANSLATED, 'en'), []);
});

// What a start came up in: the page's language, the stored choice and the mode buttons' names.
const STARTED_IN = `return {
  lang: document.documentElement.lang,
  stored: [localStorage.getItem('local.languageCode'), localStorage.getItem('roaming.languageCode')],
  modes: [...document.querySelectorAll('.modeLabel')].map((e) => e.textContent),
};`;

suite.test('a first start takes the desktop\'s language; a stored choice wins over it', async (t, h) => {
  const german = { env: { LANG: 'de_DE.UTF-8' } };
  const home = h.newHome();
  let app = await h.launch(home, german);
  await waitForBrowseList(app);
  assert.deepEqual(await app.run(STARTED_IN), {
    lang: 'de',
    stored: ['de', 'de'],
    modes: ['Entdecken', 'Favoriten', 'Suche', 'Einstellungen'],
  });
  assert.match((await app.run(SHOWN)).header, /^Startseite \(.+\)$/);
  assert.deepEqual(await app.runAsync(UNTRANSLATED, 'de'), []);

  // The user picks French; the next start on the same German desktop keeps it.
  await app.runAsync(`await ORV.changeLanguage('fr', true);`);
  assert.equal(await h.close(app), true);
  app = await h.launch(home, german);
  await waitForBrowseList(app);
  const french = await app.run(STARTED_IN);
  assert.equal(french.lang, 'fr');
  assert.equal(french.stored[1], 'fr');
  assert.deepEqual(french.modes, ['Parcourir', 'Favoris', 'Rechercher', 'Paramètres']);
  assert.deepEqual(await app.runAsync(UNTRANSLATED, 'fr'), []);
  await h.quit(app);

  // LANGUAGE's list counts before LANG: Galician has no table, French is the next the desktop names.
  app = await h.launch(undefined, { env: { LANG: 'gl_ES.UTF-8', LANGUAGE: 'gl:fr:de' } });
  await waitForBrowseList(app);
  assert.equal((await app.run(STARTED_IN)).lang, 'fr');
  await h.quit(app);

  // The C locale: English, and LANGUAGE is not read.
  app = await h.launch(undefined, { env: { LANG: 'C.UTF-8', LANGUAGE: 'de' } });
  await waitForBrowseList(app);
  assert.deepEqual((await app.run(STARTED_IN)).stored, ['en', 'en']);
});

// The player bar laid out: the direction the page runs, where the play button
// sits, and every shown part of the bar that reaches outside it.
const PLAYER_BAR = `
  const bar = document.getElementById('playerBar');
  const box = bar.getBoundingClientRect();
  const outside = [];
  for (const el of bar.querySelectorAll('*')) {
    if (!el.getClientRects().length || getComputedStyle(el).visibility === 'hidden') continue;
    const r = el.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) continue;
    if (r.left < box.left - 1 || r.right > box.right + 1 || r.top < box.top - 1 || r.bottom > box.bottom + 1) {
      outside.push((el.id ? '#' + el.id : el.tagName.toLowerCase()) + ' ' + Math.round(r.left) + '..' + Math.round(r.right));
    }
  }
  const play = document.getElementById('playButton').getBoundingClientRect();
  const state = document.getElementById('playerState');
  return {
    bodyDir: document.body.getAttribute('dir'),
    direction: getComputedStyle(document.body).direction,
    playOnRight: play.left + play.width / 2 > box.left + box.width / 2,
    scrolls: bar.scrollWidth > bar.clientWidth + 1,
    stateShown: state.getClientRects().length > 0 ? state.textContent : null,
    stateFits: state.scrollWidth <= state.clientWidth + 1 || getComputedStyle(state).textOverflow === 'ellipsis',
    outside,
  };`;

// Long station names on the tiles that are cut, and those laid out right to
// left: the ellipsis goes on a box's end side, so a Latin name in a
// right-to-left box loses its first letters instead of its last.
const CUT_NAMES = `
  const cut = [...document.querySelectorAll('#browseList .captiontitle > div')]
    .filter((d) => d.firstChild && d.scrollWidth > d.clientWidth + 1 && /^[A-Za-z]/.test(d.textContent));
  return { cut: cut.length, cutAtStart: cut.filter((d) => getComputedStyle(d).direction !== 'ltr').map((d) => d.textContent) };`;

suite.test('Arabic turns the page right to left, its texts fit the player bar, and English comes back', async (t, h) => {
  const app = await h.launch();
  await waitForBrowseList(app);
  await app.run('View.setAnimations(false)');
  const english = await app.run(PLAYER_BAR);
  assert.equal(english.direction, 'ltr');
  assert.equal(english.playOnRight, false);

  await app.run(`View.openPanel('user');`);
  await app.runAsync(`await ORV.changeLanguage('ar', true);`);
  assert.equal((await app.localStorage())['roaming.languageCode'], 'ar');
  const arabic = await app.run(SHOWN);
  assert.match(arabic.header, /^الصفحة الرئيسية \(.+\)$/);
  assert.deepEqual(arabic.modes, ['تصفّح', 'المفضلة', 'بحث', 'الإعدادات']);
  assert.equal(arabic.back, 'رجوع');
  assert.equal(arabic.sections[0], 'أشهر المحطات');
  assert.equal(arabic.play, 'تشغيل/إيقاف مؤقت');
  assert.equal(arabic.searchBox, 'اكتب هنا...');
  assert.deepEqual(arabic.menu, { open: true, captions: ['المفضلة', 'الأغاني المفضلة', 'السجل'] });
  assert.deepEqual(arabic.rawKeys, []);
  assert.deepEqual(await app.runAsync(UNTRANSLATED, 'ar'), []);
  // A Latin station name keeps its own direction: cut at its end, its first letters shown.
  const names = await app.run(CUT_NAMES);
  assert.ok(names.cut > 0, 'the demo list has long Latin station names');
  assert.deepEqual(names.cutAtStart, []);

  // The longest text the bar shows in place of the station name, as a failing stream shows it.
  await app.runAsync(`
    const table = await (await fetch('system/strings/ar/resources.resjson')).json();
    const state = document.getElementById('playerState');
    state.textContent = table['player.unreliable'];
    ORV.flashPlayerBarMessage(state, document.getElementById('radioname'), 60000);`);
  await app.waitForScript(`return getComputedStyle(document.getElementById('playerState')).display !== 'none'`, { what: 'the player-bar message' });
  const bar = await app.run(PLAYER_BAR);
  assert.equal(bar.bodyDir, 'rtl');
  assert.equal(bar.direction, 'rtl');
  assert.equal(bar.playOnRight, true, 'the play button moves to the right edge');
  assert.equal(bar.stateShown, 'قد يكون البث غير مستقر أو غير متاح');
  assert.equal(bar.stateFits, true);
  assert.equal(bar.scrolls, false);
  assert.deepEqual(bar.outside, []);

  mkdirSync(shots, { recursive: true });
  await app.screenshot(join(shots, 'arabic.png'));

  await app.runAsync(`await ORV.changeLanguage('en', true);`);
  const back = await app.run(SHOWN);
  const backBar = await app.run(PLAYER_BAR);
  assert.equal((await app.localStorage())['roaming.languageCode'], 'en');
  assert.equal(backBar.bodyDir, null);
  assert.equal(backBar.direction, 'ltr');
  assert.equal(backBar.playOnRight, false);
  assert.deepEqual(back.modes, ['Browse', 'Favorites', 'Search', 'Settings']);
  assert.deepEqual(back.menu.captions, ['Favorites', 'Favorite songs', 'History']);
  assert.deepEqual(back.rawKeys, []);
  assert.deepEqual(await app.runAsync(UNTRANSLATED, 'en'), []);
});

// The page's language and direction as a screen reader and the text engine read them.
const PAGE_LANGUAGE = `return { lang: document.documentElement.lang, dir: document.documentElement.dir, direction: getComputedStyle(document.body).direction };`;

/** The timer menu's entries, after opening it from the dashboard's more-items panel. */
async function timerMenu(app) {
  await app.run(`if (document.getElementById('dashboardMoreItems').style.display !== 'block') document.getElementById('showMoreDashboardItems').click()`);
  await app.waitForScript(`return document.getElementById('dashboardMoreItems').style.display === 'block'`, { what: 'the more-items panel' });
  await app.run(`document.getElementById('timerButtonLi').click()`);
  await app.waitForScript(`return document.getElementById('timerSelectionMenu').style.display !== 'none'`, { what: 'the timer menu' });
  return app.run(`return [...document.querySelectorAll('#timerSelectionMenu li')].filter((li) => li.dataset.minutes !== 'custom').map((li) => li.textContent)`);
}

/** Sets the timer through the menu's custom entry and returns the sentence the player bar flashes and the mark's name. */
async function setTimerFor(app, minutes) {
  await app.run(`document.querySelector('#timerSelectionMenu [data-minutes="custom"]').click()`);
  await app.run(`const f = document.getElementById('customtimetext'); f.value = arguments[0]; document.getElementById('setcustomtimer').click()`, String(minutes));
  return app.waitForScript(
    `const state = document.getElementById('playerState'), mark = document.getElementById('barTimer');
     return getComputedStyle(state).display !== 'none' && mark.style.display !== 'none' && { sentence: state.textContent, name: mark.getAttribute('aria-label') };`,
    { what: 'the timer set' },
  );
}

suite.test('<html lang> follows the language, and the timer reads right in Arabic and Polish', async (t, h) => {
  const app = await h.launch();
  await waitForBrowseList(app);
  await app.run('View.setAnimations(false)');
  assert.deepEqual(await app.run(PAGE_LANGUAGE), { lang: 'en', dir: 'ltr', direction: 'ltr' });

  // The dashboard of a station, whose more-items panel holds the timer.
  await app.run(`document.querySelector('#browseList .tile').click()`);
  await app.waitForScript(`const b = document.getElementById('showMoreDashboardItems'); return b && b.getClientRects().length > 0`, { timeout: 30000, what: 'the dashboard' });

  await app.runAsync(`await ORV.changeLanguage('ar', true);`);
  assert.deepEqual(await app.run(PAGE_LANGUAGE), { lang: 'ar', dir: 'rtl', direction: 'rtl' });
  // 5 and 10 take the plural of three to ten, 15 to 60 the form of eleven to ninety-nine.
  assert.deepEqual(await timerMenu(app), ['5 دقائق', '10 دقائق', '15 دقيقة', '30 دقيقة', '60 دقيقة', '120 دقيقة']);
  await app.run(`document.querySelector('#timerSelectionMenu [data-minutes="5"]').click()`);
  const arabic = await app.waitForScript(
    `const s = document.getElementById('playerState'); return getComputedStyle(s).display !== 'none' && s.textContent;`,
    { what: 'the Arabic timer sentence' },
  );
  assert.equal(arabic, 'ضُبط المؤقت على 5 دقائق');
  assert.equal(await app.run(`return document.getElementById('barTimer').getAttribute('aria-label')`), '5 دقائق');
  assert.deepEqual(await app.runAsync(UNTRANSLATED, 'ar'), []);
  // The menu's first entry turns a set timer off.
  await app.run(`document.getElementById('showMoreDashboardItems').click()`);
  await app.waitForScript(`return document.getElementById('dashboardMoreItems').style.display === 'block'`, { what: 'the more-items panel' });
  await app.run(`document.getElementById('timerButtonLi').click()`);
  await app.waitForScript(`return document.getElementById('barTimer').style.display === 'none'`, { what: 'the timer off' });

  await app.runAsync(`await ORV.changeLanguage('pl', true);`);
  assert.deepEqual(await app.run(PAGE_LANGUAGE), { lang: 'pl', dir: 'ltr', direction: 'ltr' });
  assert.deepEqual(await timerMenu(app), ['5 minut', '10 minut', '15 minut', '30 minut', '60 minut', '120 minut']);
  assert.deepEqual(await setTimerFor(app, 2), { sentence: 'Timer ustawiony na 2 minuty', name: '2 minuty' });
  assert.deepEqual(await app.runAsync(UNTRANSLATED, 'pl'), []);

  // The connection panel's figures in the language's decimals, and the clock in its language.
  await app.runAsync(`await ORV.changeLanguage('de', true);`);
  const german = await app.run(`return { rate: document.getElementById('dataRateLine').textContent, clock: document.getElementById('currentProgram').textContent }`);
  assert.match(german.rate, /^Verbrauch: ~\d+\u00A0Kbps \(\d+,\d\d\u00A0KB\/s\) \(\d+,\d\d\u00A0MB\/h\)$/);
  await app.waitForScript(`return /^\\d{1,2}:\\d\\d$/.test(document.getElementById('currentProgram').textContent)`, { what: 'the 24-hour German clock' });

  await app.runAsync(`await ORV.changeLanguage('en', true);`);
  assert.deepEqual(await app.run(PAGE_LANGUAGE), { lang: 'en', dir: 'ltr', direction: 'ltr' });
});

// Where the tab row's buttons sit: one line when every button's middle is at the same height.
const TAB_ROW = `
  const buttons = [...document.querySelectorAll('#settingsTabBar button')].filter((b) => b.getClientRects().length > 0);
  const middles = buttons.map((b) => { const r = b.getBoundingClientRect(); return (r.top + r.bottom) / 2; });
  return { names: buttons.map((b) => b.textContent), lines: Math.max(...middles) - Math.min(...middles) < 4 ? 1 : 2 };`;
const MORE_ACTIONS = `
  const p = document.getElementById('moreActionsPanel').getBoundingClientRect();
  return { inside: p.left >= 0 && p.right <= innerWidth && p.top >= 0 && p.bottom <= innerHeight, left: Math.round(p.left), right: Math.round(p.right) };`;
// The visual order of the connection line's pieces: the tilde and the unit beside their number.
const RATE_ORDER = `
  const line = document.getElementById('dataRateLine'), rate = document.getElementById('dataRate').getBoundingClientRect();
  const at = (text) => {
    for (const node of line.childNodes) {
      const i = node.nodeType === 3 ? node.textContent.indexOf(text) : -1;
      if (i < 0) continue;
      const range = document.createRange();
      range.setStart(node, i);
      range.setEnd(node, i + text.length);
      return range.getBoundingClientRect();
    }
    return null;
  };
  const tilde = at('~'), unit = at('Kbps');
  return { tildeBefore: !!tilde && tilde.right <= rate.left + 1, unitAfter: !!unit && unit.left >= rate.right - 1, oneLine: Math.abs(tilde.top - unit.top) < 2 };`;

suite.test('every table keeps the settings tabs on one line and the more-actions popup inside the window; Arabic figures, clock and back arrows read right to left', async (t, h) => {
  const app = await h.launch();
  await waitForBrowseList(app);
  await app.run('View.setAnimations(false)');
  // The tables there are (their order in the list is the unit tests' business).
  const stringsDir = join(repoRoot, 'client', 'static', 'system', 'strings');
  const tables = readdirSync(stringsDir, { withFileTypes: true })
    .filter((d) => d.isDirectory() && existsSync(join(stringsDir, d.name, 'resources.resjson')))
    .map((d) => d.name);

  await app.run(`document.getElementById('settingsButton').closest('button').click()`);
  await app.waitForVisible('#settingsCentered');
  // The language list offers exactly the languages with a table.
  const codes = await app.run(`return [...document.getElementById('languageSelect').options].map((o) => o.value)`);
  assert.deepEqual([...codes].sort(), [...tables].sort());
  assert.ok(codes.includes('ar') && codes.includes('de'), codes.join(' '));
  // All five tabs, the advanced one too.
  await app.run(`document.getElementById('showAllSetts').click()`);
  await app.waitForVisible('#setts4Tab');
  const wrapped = [];
  for (const code of codes) {
    await app.runAsync(`await ORV.changeLanguage(arguments[0], true);`, code);
    await app.waitForVisible('#setts4Tab');
    const row = await app.run(TAB_ROW);
    if (row.lines !== 1) wrapped.push(`${code}: ${row.names.join(' | ')}`);
  }
  assert.deepEqual(wrapped, []);
  await app.run(`document.getElementById('settingsButton').closest('button').click()`);

  await app.run(`document.querySelector('#browseList .tile').click()`);
  await app.waitForScript(`const b = document.getElementById('moreActionsButton'); return b && b.getClientRects().length > 0`, { timeout: 30000, what: 'the dashboard' });
  const outside = [];
  for (const code of codes) {
    await app.runAsync(`await ORV.changeLanguage(arguments[0], true);`, code);
    await app.run(`document.getElementById('moreActionsButton').click()`);
    await app.waitForVisible('#hqicon');
    const panel = await app.run(MORE_ACTIONS);
    if (!panel.inside) outside.push(`${code}: ${panel.left}..${panel.right}`);
    await app.run(`document.getElementById('moreActionsButton').click()`);
    await app.waitForScript(`return document.getElementById('moreActionsPanel').getClientRects().length === 0`, { what: 'the popup closed' });
  }
  assert.deepEqual(outside, []);

  await app.runAsync(`await ORV.changeLanguage('ar', true);`);
  // The clock in Arabic (its own order and its م/ص), at once after the change.
  assert.match(await app.run(`return document.getElementById('currentProgram').textContent`), /^\d{1,2}:\d\d\s[صم]$/);
  await app.run(`document.getElementById('dataControlButton').click()`);
  await app.waitForVisible('#dataRateLine');
  assert.deepEqual(await app.run(RATE_ORDER), { tildeBefore: true, unitAfter: true, oneLine: true });
  await app.run(`document.getElementById('dataControlButton').click()`);
  assert.equal(await app.run(`return document.querySelector('#backbuttDashboard use').getAttribute('href')`), '#backAndroidRTL');

  // The sign-in overlay's back arrow points the way the page came from: right.
  await app.run(`Account.openAccountPanel()`);
  await app.waitForVisible('#loginform');
  assert.equal(await app.run(`return document.querySelector('#owBackbutton use').getAttribute('href')`), '#backAndroidRTL');
  await app.runAsync(`await ORV.changeLanguage('en', true);`);
  assert.equal(await app.run(`return document.querySelector('#owBackbutton use').getAttribute('href')`), '#backAndroid');
});

// The clock's pieces in the order they read: a day period in Latin letters ("PM") after the
// digits, one in the page's own script (Arabic «م») before them in the line's right-to-left order.
const CLOCK_ORDER = `
  const clock = document.getElementById('currentProgram');
  const node = clock.firstChild;
  const text = node ? node.textContent : '';
  const rect = (re) => {
    const m = re.exec(text);
    if (!m) return null;
    const range = document.createRange();
    range.setStart(node, m.index);
    range.setEnd(node, m.index + m[0].length);
    return range.getBoundingClientRect();
  };
  const digits = rect(/\\p{Nd}+[:٫.]\\p{Nd}+/u);
  const latin = rect(/\\p{sc=Latin}+/u);
  const own = rect(/(?:(?=\\p{L})[\\p{sc=Arabic}\\p{sc=Hebrew}])+/u);
  return {
    text,
    digits: !!digits,
    latinAfterDigits: latin ? latin.left >= digits.right - 1 : null,
    ownBeforeDigits: own ? own.right <= digits.left + 1 : null,
  };`;

const RTL_TABLES = ['ar', 'fa', 'he', 'ur'];

suite.test('every right-to-left table mirrors the page: the bar, the arrows, cut names, figures and the clock', async (t, h) => {
  const app = await h.launch();
  await waitForBrowseList(app);
  await app.run('View.setAnimations(false)');
  await app.run(`document.getElementById('settingsButton').closest('button').click()`);
  await app.waitForVisible('#settingsCentered');
  const offered = await app.run(`return [...document.getElementById('languageSelect').options].map((o) => o.value)`);
  await app.run(`document.getElementById('settingsButton').closest('button').click()`);
  assert.deepEqual(RTL_TABLES.filter((code) => !offered.includes(code)), [], 'every right-to-left language has its table');

  await app.run(`document.querySelector('#browseList .tile').click()`);
  await app.waitForScript(`const b = document.getElementById('dataControlButton'); return b && b.getClientRects().length > 0`, { timeout: 30000, what: 'the dashboard' });
  const wrong = [];
  const expect = (code, what, value, wanted) => {
    if (!isDeepStrictEqual(value, wanted)) wrong.push(`${code} ${what}: ${JSON.stringify(value)}`);
  };
  for (const code of RTL_TABLES) {
    await app.runAsync(`await ORV.changeLanguage(arguments[0], true);`, code);
    expect(code, 'page', await app.run(PAGE_LANGUAGE), { lang: code, dir: 'rtl', direction: 'rtl' });
    expect(code, 'raw keys', (await app.run(SHOWN)).rawKeys, []);
    expect(code, 'untranslated', await app.runAsync(UNTRANSLATED, code), []);
    expect(code, 'back arrows', await app.run(`return ['backbutt', 'backbuttDashboard'].map((id) => document.querySelector('#' + id + ' use').getAttribute('href'))`), ['#backAndroidRTL', '#backAndroidRTL']);

    // The figures of the connection panel beside their units, on one line.
    await app.run(`document.getElementById('dataControlButton').click()`);
    await app.waitForVisible('#dataRateLine');
    expect(code, 'rate order', await app.run(RATE_ORDER), { tildeBefore: true, unitAfter: true, oneLine: true });
    await app.run(`document.getElementById('dataControlButton').click()`);

    const clock = await app.run(CLOCK_ORDER);
    if (!clock.digits || clock.latinAfterDigits === false || clock.ownBeforeDigits === false) wrong.push(`${code} clock: ${JSON.stringify(clock)}`);

    // A Latin station name reads left to right and sits beside the play button, on the right.
    // (Measured as the bar lays it out when the name is on show: now playing and messages take
    // its place for most of the time, so they are set aside for the one synchronous measurement.)
    expect(code, 'station name beside the play button', await app.run(`
      const name = document.getElementById('radioname'), others = ['nowplaying', 'playerState'].map((id) => document.getElementById(id));
      const saved = [name, ...others].map((el) => el.style.display);
      name.style.display = 'block';
      for (const el of others) el.style.display = 'none';
      const range = document.createRange();
      range.selectNodeContents(name);
      const text = range.getBoundingClientRect(), box = name.getBoundingClientRect(), play = document.getElementById('playButton').getBoundingClientRect();
      const found = { latin: /^[A-Za-z]/.test(name.textContent), direction: getComputedStyle(name).direction, besidePlay: text.width > 0 && play.left - text.right < 40 && Math.abs(text.right - box.right) < 2 };
      [name, ...others].forEach((el, i) => (el.style.display = saved[i]));
      return found;`),
      { latin: true, direction: 'ltr', besidePlay: true });

    // The bar with its longest message: the play button on the right, nothing outside.
    await app.runAsync(`
      const table = await (await fetch('system/strings/' + arguments[0] + '/resources.resjson')).json();
      const state = document.getElementById('playerState');
      state.textContent = table['player.unreliable'];
      ORV.flashPlayerBarMessage(state, document.getElementById('radioname'), 60000);`, code);
    await app.waitForScript(`return getComputedStyle(document.getElementById('playerState')).display !== 'none'`, { what: 'the player-bar message' });
    const bar = await app.run(PLAYER_BAR);
    expect(code, 'bar', { direction: bar.direction, playOnRight: bar.playOnRight, stateFits: bar.stateFits, scrolls: bar.scrolls, outside: bar.outside },
      { direction: 'rtl', playOnRight: true, stateFits: true, scrolls: false, outside: [] });
    mkdirSync(shots, { recursive: true });
    await app.screenshot(join(shots, `rtl-dashboard-${code}.png`));
  }

  // The list's long Latin names are cut at their end in every right-to-left table.
  await app.run(`document.getElementById('backbuttDashboard').click()`);
  await app.waitForScript(`return getComputedStyle(document.getElementById('radioDashboardSection')).display === 'none'`, { what: 'the dashboard closed' });
  for (const code of RTL_TABLES) {
    await app.runAsync(`await ORV.changeLanguage(arguments[0], true);`, code);
    const names = await app.run(CUT_NAMES);
    if (names.cut === 0 || names.cutAtStart.length > 0) wrong.push(`${code} names: ${JSON.stringify(names)}`);
    await app.screenshot(join(shots, `rtl-home-${code}.png`));
  }
  // The sign-in overlay's arrow points right in each of them. (No screenshot from here on:
  // with the overlay open once, the driver's screenshots no longer come back.)
  await app.runAsync(`await ORV.changeLanguage('en', true);`);
  await app.run(`Account.openAccountPanel()`);
  await app.waitForVisible('#loginform');
  for (const code of RTL_TABLES) {
    await app.runAsync(`await ORV.changeLanguage(arguments[0], true);`, code);
    expect(code, 'sign-in back arrow', await app.run(`return document.querySelector('#owBackbutton use').getAttribute('href')`), '#backAndroidRTL');
  }
  await app.runAsync(`await ORV.changeLanguage('en', true);`);
  expect('en', 'sign-in back arrow', await app.run(`return document.querySelector('#owBackbutton use').getAttribute('href')`), '#backAndroid');
  assert.deepEqual(wrong, []);
});
