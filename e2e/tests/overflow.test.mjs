// Every string table laid out at 1030 × 720: no interface text overflows its
// box, is cut off by a box around it, or leaves the window, and a right-to-left
// page has no back arrow pointing left. One running app switches between the
// languages (the settings' language change re-translates the page in place) and
// opens the views in each language anew, so each is laid out in that language.
//
// Sampling, to stay within a few minutes with every table: each language gets
// the core views (the home list with the header and the player bar, the
// dashboard with its more-actions popup, the settings panel's General tab,
// the sign-in overlay); the other views (the dashboard's details, connection,
// more-items, timer and report panels, the settings tabs 2 to 5, the sign-up
// and password forms, a notice, the user, genres and search panels) rotate:
// language number i (tables sorted by code) gets every ROTATION-th (second)
// of them starting at i mod ROTATION, so each view is seen in every second
// language and each language sees half of them. Right-to-left languages get every view.
// Chosen languages get every view:
//
//   ORVELLA_OVERFLOW_LANGS=de,fr,ar node --test tests/overflow.test.mjs
//
// (ORVELLA_OVERFLOW_ALL=1 gives every view to every table). Without the
// variable every table in client/static/system/strings/ is checked.
//
// What counts: an element's own text that comes from the string table (its
// data-win-res or data-win-template keys, or a text equal to a table's text or
// to one of its sentences with the values filled in). Service data (station
// names, song titles, the service's genre and city names) may be cut with an
// ellipsis by design and is not checked. Besides the texts: floating panels lie
// inside the window, the settings tab row stays one line, and every character
// of the table is drawn with a font (not as the box of a missing glyph). A
// failure names the language, the view, the element, its string keys, the
// text, and the widths or heights. Screenshots of the home list, the dashboard
// and the settings panel in ja, zh-CN, hi, th and ar are left in
// e2e/artifacts/overflow/ for a person to look at.
import assert from 'node:assert/strict';
import { readdirSync, existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { e2eRoot, repoRoot } from '../lib/paths.mjs';
import { defineSuite } from '../lib/suite.mjs';

const suite = defineSuite(import.meta.url);
const ROTATION = 2;
const WIDTH = 1030;
const HEIGHT = 720;

const stringsDir = join(repoRoot, 'client', 'static', 'system', 'strings');
const tables = readdirSync(stringsDir, { withFileTypes: true })
  .filter((d) => d.isDirectory() && existsSync(join(stringsDir, d.name, 'resources.resjson')))
  .map((d) => d.name);

/** The languages to check: the chosen ones, or every table sorted by code. */
function chosenCodes() {
  const wanted = (process.env.ORVELLA_OVERFLOW_LANGS ?? '').split(/[\s,]+/).filter(Boolean);
  const unknown = wanted.filter((c) => !tables.includes(c));
  assert.deepEqual(unknown, [], `ORVELLA_OVERFLOW_LANGS names languages without a table (tables: ${tables.join(' ')})`);
  return wanted.length ? wanted : [...tables].sort();
}

// The measuring script. arguments: [view name]. Needs window.__overflowIndex
// (made by INDEX for the language on show). Returns the faults it sees.
const MEASURE = `
  const view = arguments[0];
  const PANELS = ${JSON.stringify(['moreActionsPanel', 'dashboardMoreItems', 'timerSelectionMenu', 'detailspanel', 'dataControlPanel', 'reportOptionsPanel', 'usermenu', 'genremenu', 'searchPanel', 'settingsMenu', 'notificationsBox', 'loginPanelInside', 'radiodashboard', 'playerBar', 'header'])};
  const index = window.__overflowIndex;
  const W = innerWidth, H = innerHeight;
  const faults = [];
  const checked = [];
  const norm = (s) => s.replace(/\\s+/g, ' ').trim();
  const describe = (el) => {
    if (el.id) return '#' + el.id;
    const parts = [];
    for (let e = el; e && e !== document.body && parts.length < 4; e = e.parentElement) {
      if (e.id) { parts.unshift('#' + e.id); break; }
      parts.unshift(e.localName + (typeof e.className === 'string' && e.className.trim() ? '.' + e.className.trim().split(/\\s+/).join('.') : ''));
    }
    return parts.join(' > ');
  };
  const resKeys = (el) => {
    const keys = [];
    const res = el.getAttribute('data-win-res');
    if (res) for (const m of res.matchAll(/:\\s*'([^']+)'/g)) keys.push(m[1]);
    const tpl = el.getAttribute('data-win-template');
    if (tpl) keys.push(tpl);
    return keys;
  };
  // The keys whose text the element shows; empty for service data.
  const keysOf = (el, text) => {
    const own = resKeys(el);
    if (own.length) return own;
    let up = el.parentElement;
    if (up && up.getAttribute('data-win-template')) return [up.getAttribute('data-win-template')];
    const t = norm(text);
    if (!t) return [];
    const exact = index.exact.get(t);
    if (exact) return exact;
    // A title with a place in brackets ("Homepage (Deutschland)").
    const titled = /^(.+?) \\((.+)\\)$/.exec(t);
    if (titled && index.exact.get(titled[1])) return index.exact.get(titled[1]);
    const found = [];
    for (const [re, key] of index.templates) if (re.test(t)) { found.push(key); if (found.length > 2) break; }
    return found;
  };
  const visible = (el) => el.getClientRects().length > 0 && el.checkVisibility({ opacityProperty: true, visibilityProperty: true });
  const style = (el) => getComputedStyle(el);
  // The element whose box holds the text: inline elements lay their text in their block's box.
  const boxOf = (el) => {
    let b = el;
    while (b.parentElement && /^(inline|contents)$/.test(style(b).display)) b = b.parentElement;
    return b;
  };
  const scrolls = (v) => v === 'auto' || v === 'scroll';
  const clips = (v) => v === 'hidden' || v === 'clip';
  const round = (x) => Math.round(x);
  const report = (el, text, keys, what, detail) => {
    faults.push({ view, element: describe(el), keys: keys.slice(0, 3), text: norm(text).slice(0, 80), what, ...detail });
  };

  // Checks the rectangles a text is laid out in against its box, the boxes that clip it, and the window.
  const checkRects = (el, box, rects, text, keys) => {
    if (!rects.length) return;
    const left = Math.min(...rects.map((r) => r.left)), right = Math.max(...rects.map((r) => r.right));
    const top = Math.min(...rects.map((r) => r.top)), bottom = Math.max(...rects.map((r) => r.bottom));
    const b = box.getBoundingClientRect();
    if (b.width <= 1 || b.height <= 1) return; // a text kept for screen readers only
    const bs = style(box);
    const lineOut = (r, c) => { const m = (r.top + r.bottom) / 2; return m < c.top - 0.5 || m > c.bottom + 0.5; };
    // Wholly outside a clipping box or the window: laid out where it is not shown (a page off screen), not cut.
    let hiddenX = false, hiddenY = false, windowX = true, windowY = true;
    for (let a = box.parentElement; a && a !== document.documentElement; a = a.parentElement) {
      const s = style(a);
      const c = a.getBoundingClientRect();
      if (!hiddenX && windowX && clips(s.overflowX) && (right <= c.left + 0.5 || left >= c.right - 0.5)) hiddenX = true;
      if (!hiddenY && windowY && clips(s.overflowY) && (bottom <= c.top + 0.5 || top >= c.bottom - 0.5)) hiddenY = true;
      if (scrolls(s.overflowX)) windowX = false;
      if (scrolls(s.overflowY)) windowY = false;
    }
    if (hiddenX || hiddenY) return;
    if (windowX && (right <= 0 || left >= W)) return;
    if (windowY && (bottom <= 0 || top >= H)) return;

    const ownX = !scrolls(bs.overflowX), ownY = !scrolls(bs.overflowY);
    const wide = ownX && (left < b.left - 1 || right > b.right + 1);
    const low = ownY && rects.some((r) => lineOut(r, b));
    if (wide || low) {
      const cut = clips(bs.overflowX) || clips(bs.overflowY);
      const ellipsis = bs.textOverflow === 'ellipsis';
      report(el, text, keys, wide ? (ellipsis && cut ? 'cut with an ellipsis' : cut ? 'cut at its box' : 'wider than its box') : (cut ? 'lines cut off below its box' : 'lines outside its box'), {
        textWidth: round(right - left), boxWidth: round(b.width), textHeight: round(bottom - top), boxHeight: round(b.height),
      });
      return;
    }
    // Boxes around it that clip (up to the first one that scrolls, where the rest is reachable).
    let checkX = true, checkY = true;
    for (let a = box.parentElement; a && a !== document.body && (checkX || checkY); a = a.parentElement) {
      const s = style(a);
      const c = a.getBoundingClientRect();
      if (checkX && clips(s.overflowX) && (left < c.left - 1 || right > c.right + 1)) {
        report(el, text, keys, 'cut off by ' + describe(a), { textLeft: round(left), textRight: round(right), clipLeft: round(c.left), clipRight: round(c.right) });
        return;
      }
      if (checkY && clips(s.overflowY) && rects.some((r) => lineOut(r, c))) {
        report(el, text, keys, 'cut off below by ' + describe(a), { textTop: round(top), textBottom: round(bottom), clipTop: round(c.top), clipBottom: round(c.bottom) });
        return;
      }
      if (scrolls(s.overflowX)) checkX = false;
      if (scrolls(s.overflowY)) checkY = false;
    }
    if ((windowX && (left < -1 || right > W + 1)) || (windowY && (top < -1 || bottom > H + 1))) {
      report(el, text, keys, 'leaves the window', { textLeft: round(left), textRight: round(right), textTop: round(top), textBottom: round(bottom), window: W + 'x' + H });
    }
  };

  const canvas = document.createElement('canvas').getContext('2d');
  for (const el of document.body.querySelectorAll('*')) {
    if (el.closest('svg, script, style, template, option, optgroup, noscript')) continue;
    if (el.localName === 'input' || el.localName === 'textarea') {
      // A placeholder or a button's value is laid out inside the field: measured with the field's font.
      const buttonLike = /^(button|submit|reset)$/.test(el.type);
      const text = buttonLike ? el.value : el.value === '' ? el.placeholder : '';
      if (!text || !visible(el)) continue;
      const keys = keysOf(el, text);
      if (!keys.length) continue;
      const s = style(el);
      canvas.font = s.font;
      const width = canvas.measureText(text).width;
      const room = el.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
      checked.push(keys[0]);
      if (room > 0 && width > room + 1) report(el, text, keys, buttonLike ? 'label wider than its button' : 'placeholder wider than its field', { textWidth: round(width), boxWidth: round(room) });
      continue;
    }
    if (el.localName === 'select') {
      // The chosen entry is drawn inside the list box, beside its arrow; the box itself in its row.
      const option = el.options[el.selectedIndex];
      if (!option || !option.text.trim() || !visible(el)) continue;
      const keys = [...resKeys(option), ...resKeys(el)];
      const s = style(el);
      canvas.font = s.font;
      const width = canvas.measureText(option.text).width;
      const room = el.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight) - 20;
      checked.push(keys[0] || '#' + el.id);
      if (room > 0 && width > room + 1) report(el, option.text, keys, 'chosen entry wider than its list box', { textWidth: round(width), boxWidth: round(room) });
      else checkRects(el, boxOf(el.parentElement), [el.getBoundingClientRect()], option.text, keys.length ? keys : ['#' + el.id]);
      continue;
    }
    const nodes = [...el.childNodes].filter((n) => n.nodeType === 3 && n.textContent.trim());
    if (!nodes.length || !visible(el)) continue;
    const own = nodes.map((n) => n.textContent).join('');
    let keys = keysOf(el, own);
    if (!keys.length && el.children.length) keys = keysOf(el, el.textContent);
    if (!keys.length) continue;
    const rects = [];
    for (const node of nodes) {
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const r of range.getClientRects()) if (r.width > 0.5 && r.height > 0.5) rects.push(r);
    }
    checked.push(keys[0]);
    checkRects(el, boxOf(el), rects, own, keys);
  }

  // Floating panels and menus lie inside the window as a whole (a text in a panel placed past the
  // edge is wholly outside and would pass for one laid out off screen).
  for (const id of PANELS) {
    const panel = document.getElementById(id);
    if (!panel || !visible(panel)) continue;
    const r = panel.getBoundingClientRect();
    if (r.width < 2 || r.height < 2) continue;
    if (r.left < -1 || r.top < -1 || r.right > W + 1 || r.bottom > H + 1) {
      const inside = [...panel.querySelectorAll('[data-win-res]')].map((e) => resKeys(e)).flat();
      faults.push({ view, element: '#' + id, keys: inside.slice(0, 3), text: norm(panel.textContent).slice(0, 80), what: 'panel leaves the window', left: round(r.left), right: round(r.right), top: round(r.top), bottom: round(r.bottom), window: W + 'x' + H });
    }
  }

  // Rows of buttons that are laid out as one line: a button pushed onto a second line is a fault.
  for (const css of ['#settingsTabBar']) {
    const row = document.querySelector(css);
    if (!row || !visible(row)) continue;
    const buttons = [...row.querySelectorAll(':scope > button, :scope > * > button')].filter(visible);
    if (buttons.length < 2) continue;
    const first = buttons[0].getBoundingClientRect();
    const middle = (r) => (r.top + r.bottom) / 2;
    for (const b of buttons.slice(1)) {
      const r = b.getBoundingClientRect();
      if (Math.abs(middle(r) - middle(first)) < 4) continue;
      const label = [b, ...b.querySelectorAll('*')].map((e) => resKeys(e)).flat();
      faults.push({ view, element: describe(b), keys: label.slice(0, 3), text: norm(b.textContent).slice(0, 80), what: 'pushed onto a second line of ' + css, top: round(r.top), firstTop: round(first.top), rowWidth: round(row.getBoundingClientRect().width) });
    }
  }

  // Right to left, every back arrow on show points right.
  if (document.documentElement.dir === 'rtl') {
    for (const use of document.querySelectorAll('use')) {
      const href = use.getAttribute('href') || use.getAttribute('xlink:href') || '';
      if (!/^#back(Android|Win)$/.test(href)) continue;
      const svg = use.closest('svg');
      if (!svg || !visible(svg)) continue;
      const owner = svg.closest('button, [id]') || svg;
      faults.push({ view, element: describe(owner), keys: [], text: '', what: 'a back arrow pointing left (' + href + ') on a right-to-left page' });
    }
  }
  // The same element seen twice (a text inside a text) is one fault.
  const seen = new Set();
  return { checked, faults: faults.filter((f) => { const k = f.element + f.what; if (seen.has(k)) return false; seen.add(k); return true; }) };`;

// The language's texts by content, for telling interface texts from service data.
const INDEX = `
  const code = arguments[0];
  const table = await (await fetch('system/strings/' + code + '/resources.resjson')).json();
  const norm = (s) => s.replace(/<[^>]+>/g, '').replace(/&nbsp;/g, '\\u00a0').replace(/&amp;/g, '&').replace(/\\s+/g, ' ').trim();
  const exact = new Map();
  const templates = [];
  for (const [key, raw] of Object.entries(table)) {
    if (typeof raw !== 'string') continue;
    const text = norm(raw);
    if (!text) continue;
    if (/\\{[A-Za-z0-9_]+\\}/.test(text)) {
      const literal = text.replace(/\\{[A-Za-z0-9_]+\\}/g, '').replace(/[\\s\\p{P}]/gu, '');
      if (literal.length < 3) continue;
      const pattern = text.split(/\\{[A-Za-z0-9_]+\\}/).map((p) => p.replace(/[.*+?^$()|[\\]\\\\{}]/g, '\\\\$&')).join('.+?');
      templates.push([new RegExp('^' + pattern + '$', 'su'), key.replace(/\\.(zero|one|two|few|many|other)$/, '')]);
    } else {
      if (!exact.has(text)) exact.set(text, []);
      exact.get(text).push(key);
    }
  }
  window.__overflowIndex = { code, exact, templates };
  return { keys: Object.keys(table).length, templates: templates.length };`;

// Every character of the table drawn with the page's font stack, compared with a character no font
// has (the box of a missing glyph): a character drawn as that box has no font on this system.
// arguments: [code, font-family list of the text (as computed), texts to check instead of the table's].
const MISSING_GLYPHS = `
  const [code, family, texts] = arguments;
  const table = texts ?? await (await fetch('system/strings/' + code + '/resources.resjson')).json();
  const chars = new Map();
  for (const [key, text] of Object.entries(table)) {
    for (const ch of String(text).replace(/<[^>]+>/g, '')) {
      if (/[\\s\\p{Cc}\\p{Cf}\\p{M}]/u.test(ch) || chars.has(ch)) continue;
      chars.set(ch, key);
    }
  }
  const size = 24;
  const canvas = document.createElement('canvas');
  canvas.width = size * 2; canvas.height = size * 2;
  canvas.lang = code;
  document.body.appendChild(canvas);
  const g = canvas.getContext('2d', { willReadFrequently: true });
  g.font = size + 'px ' + family;
  g.textBaseline = 'middle';
  const draw = (ch) => {
    g.clearRect(0, 0, canvas.width, canvas.height);
    g.fillText(ch, 4, size);
    return g.getImageData(0, 0, canvas.width, canvas.height).data.join(',') + '|' + g.measureText(ch).width.toFixed(2);
  };
  const box = draw('\\u{10FFFD}');
  const missing = [];
  for (const [ch, key] of chars) if (draw(ch) === box) missing.push({ ch, code: 'U+' + ch.codePointAt(0).toString(16).toUpperCase().padStart(4, '0'), key });
  canvas.remove();
  return { checked: chars.size, missing };`;

// ---- the views: each opens from the home list and goes back there ----

const byIdClick = (app, id) => app.run(`document.getElementById(arguments[0]).click()`, id);
const shownScript = (id) =>
  `const e = document.getElementById(${JSON.stringify(id)}); return !!e && e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';`;
const goneScript = (id) => `const e = document.getElementById(${JSON.stringify(id)}); return !e || e.getClientRects().length === 0;`;
const waitShown = (app, id, what = id) => app.waitForScript(shownScript(id), { what: `${what} shown` });
const waitGone = (app, id, what = id) => app.waitForScript(goneScript(id), { what: `${what} closed` });

async function waitForHome(app) {
  await app.waitForScript(
    `const s = document.getElementById('tabbySurface');
     return document.querySelectorAll('#browseList .tile').length > 0 && !s.classList.contains('groupToShow')
       && !document.querySelector('#modepanel button[disabled]')
       && getComputedStyle(document.getElementById('radioDashboardSection')).display === 'none';`,
    { timeout: 30000, what: 'the home list' },
  );
}

async function openDashboard(app) {
  await app.run(`document.getElementById('radioname').click()`);
  await app.waitForScript(
    `return getComputedStyle(document.getElementById('radioDashboardSection')).display !== 'none'
       && !document.getElementById('moreActionsButton').classList.contains('disabledRadioButton')`,
    { timeout: 30000, what: 'the dashboard' },
  );
}
async function closeDashboard(app) {
  await byIdClick(app, 'backbuttDashboard');
  await waitForHome(app);
}

/** A dashboard panel opened by its button and closed by it again. */
const dashboardPanel = (name, button, panel) => ({
  name,
  async open(app) {
    await openDashboard(app);
    await byIdClick(app, button);
    await waitShown(app, panel, name);
  },
  async close(app) {
    await byIdClick(app, button);
    await waitGone(app, panel, name);
    await closeDashboard(app);
  },
});

async function openSettings(app, tab) {
  await app.run(`document.getElementById('settingsButton').closest('button').click()`);
  await waitShown(app, 'settingsCentered', 'the settings panel');
  if (tab === 4 && (await app.run(`return document.getElementById('setts4Tab').getClientRects().length === 0`))) {
    await byIdClick(app, 'showAllSetts');
    await waitShown(app, 'setts4Tab', 'the Advanced tab button');
  }
  await byIdClick(app, `setts${tab}Tab`);
  const element = ['generalTab', 'userTab', 'dataTab', 'advancedTab', 'aboutTab'][tab - 1];
  await waitShown(app, element, `settings tab ${tab}`);
}
async function closeSettings(app) {
  await app.run(`document.getElementById('settingsButton').closest('button').click()`);
  await waitGone(app, 'settingsCentered', 'the settings panel');
}
const settingsTab = (tab, name) => ({
  name,
  open: (app) => openSettings(app, tab),
  close: closeSettings,
});

/** A form of the sign-in overlay, closed with the overlay's back button. */
const accountForm = (name, form, element) => ({
  name,
  async open(app) {
    await app.run(`Account.openAccountPanel(arguments[0])`, form);
    await waitShown(app, element, name);
  },
  async close(app) {
    await byIdClick(app, 'owBackbutton');
    await waitGone(app, 'OverWindow', 'the sign-in overlay');
  },
});

const CORE = [
  { name: 'home list and player bar', open: async () => {}, close: async () => {} },
  { name: 'dashboard', open: openDashboard, close: closeDashboard },
  dashboardPanel('dashboard more-actions popup', 'moreActionsButton', 'moreActionsPanel'),
  settingsTab(1, 'settings General tab'),
  accountForm('sign-in overlay', 'login', 'loginform'),
];

const ROTATING = [
  dashboardPanel('dashboard details panel', 'infoicon', 'detailspanel'),
  dashboardPanel('dashboard connection panel', 'dataControlButton', 'dataControlPanel'),
  settingsTab(2, 'settings User tab'),
  {
    name: 'dashboard more-items menu and timer menu',
    async open(app) {
      await openDashboard(app);
      await byIdClick(app, 'showMoreDashboardItems');
      await waitShown(app, 'dashboardMoreItems', 'the more-items menu');
      await byIdClick(app, 'timerButtonLi');
      await waitShown(app, 'timerSelectionMenu', 'the timer menu');
    },
    async close(app) {
      await app.run(`document.querySelector('#timerSelectionMenu [data-minutes="custom"]') && document.getElementById('cancelcustomtimer').click()`);
      await app.run(`View.closePanelsExcept && View.closePanelsExcept([])`);
      await waitGone(app, 'timerSelectionMenu', 'the timer menu');
      await closeDashboard(app);
    },
  },
  settingsTab(3, 'settings Data tab'),
  accountForm('sign-up form', 'register', 'registerform'),
  {
    name: 'report panel',
    async open(app) {
      await openDashboard(app);
      await byIdClick(app, 'moreActionsButton');
      await waitShown(app, 'reportbutton', 'the report entry');
      await byIdClick(app, 'reportbutton');
      await waitShown(app, 'reportOptionsPanel', 'the report panel');
    },
    async close(app) {
      await byIdClick(app, 'closeReportPanel');
      await waitGone(app, 'reportOptionsPanel', 'the report panel');
      await closeDashboard(app);
    },
  },
  settingsTab(4, 'settings Advanced tab'),
  {
    name: 'a notice',
    async open(app) {
      await app.run(`ORV.showConnectionNotice('tooMany')`);
      await waitShown(app, 'notificationsBox', 'the notice');
    },
    async close(app) {
      await byIdClick(app, 'notificationDismissButton');
      await waitGone(app, 'notificationsBox', 'the notice');
    },
  },
  settingsTab(5, 'settings About tab'),
  accountForm('password recovery form', 'recover', 'recoverpassform'),
  {
    name: 'user menu',
    async open(app) {
      await app.run(`View.openPanel('user')`);
      await waitShown(app, 'usermenu', 'the user menu');
    },
    async close(app) {
      await app.run(`View.closePanel('user')`);
      await waitGone(app, 'usermenu', 'the user menu');
    },
  },
  {
    name: 'genres menu',
    async open(app) {
      await app.run(`document.getElementById('regionmode').closest('button').click()`);
      await waitShown(app, 'genremenu', 'the genres menu');
    },
    async close(app) {
      await app.run(`document.getElementById('regionmode').closest('button').click()`);
      await waitGone(app, 'genremenu', 'the genres menu');
    },
  },
  {
    name: 'search panel',
    async open(app) {
      await app.runAsync(`await View.openPanel('search')`);
      await waitShown(app, 'searchPanel', 'the search panel');
    },
    async close(app) {
      await app.run(`View.closePanel('search')`);
      await waitGone(app, 'searchPanel', 'the search panel');
    },
  },
];

function viewsFor(code, i, everything) {
  if (everything) return [...CORE, ...ROTATING];
  return [...CORE, ...ROTATING.filter((_, j) => j % ROTATION === i % ROTATION)];
}

const RTL = new Set(['ar', 'fa', 'he', 'ur']);
// Screenshots for a person to look at (real glyphs, nothing cut), in e2e/artifacts/overflow/.
const SHOT_LANGS = ['ja', 'zh-CN', 'hi', 'th', 'ar'];
const SHOT_VIEWS = { 'home list and player bar': 'home', dashboard: 'dashboard', 'settings General tab': 'settings' };
const shots = join(e2eRoot, 'artifacts', 'overflow');

// Planted faults in the running page, one of each kind, beside their sound
// twins: the measuring script must name each fault and nothing else.
const PLANT = `
  const code = arguments[0];
  const table = window.__overflowIndex;
  const add = (html) => { const d = document.createElement('div'); d.innerHTML = html; const el = d.firstElementChild; document.body.appendChild(el); return el; };
  const fixed = 'position:fixed;z-index:99999;background:#fff;color:#000;font-size:14px;white-space:nowrap;';
  add('<div id="ovWide" data-win-res="{textContent: \\'settings.general\\'}" style="' + fixed + 'left:10px;top:10px;width:20px">General settings and more</div>');
  add('<div id="ovFits" data-win-res="{textContent: \\'settings.general\\'}" style="' + fixed + 'left:10px;top:40px;width:400px">General</div>');
  add('<div id="ovEllipsis" data-win-res="{textContent: \\'settings.about\\'}" style="' + fixed + 'left:10px;top:70px;width:30px;overflow:hidden;text-overflow:ellipsis">About this program, at length</div>');
  add('<div id="ovStation" style="' + fixed + 'left:10px;top:100px;width:30px;overflow:hidden;text-overflow:ellipsis">Radio Zzyzx Nonesuch FM</div>');
  add('<div id="ovOutside" data-win-res="{textContent: \\'settings.data\\'}" style="' + fixed + 'left:' + (innerWidth - 60) + 'px;top:130px;width:200px;text-align:left">Data and more data</div>');
  add('<div id="ovClip" style="' + fixed + 'left:10px;top:160px;width:200px;height:18px;overflow:hidden"><div id="ovClipped" data-win-res="{textContent: \\'settings.userTab\\'}" style="white-space:normal;width:200px">User one two three four five six seven eight nine ten eleven twelve</div></div>');
  add('<input id="ovField" data-win-res="{placeholder: \\'search.type\\'}" placeholder="Type a very long search word here, and more" style="' + fixed + 'left:10px;top:200px;width:40px">');
  add('<select id="ovList" data-win-res="{\\'aria-label\\': \\'settings.language\\'}" style="' + fixed + 'left:10px;top:280px;width:60px"><option>A long entry of the list</option></select>');
  add('<div id="ovArrow" style="' + fixed + 'left:10px;top:240px"><button id="ovBack"><svg width="20" height="20"><use href="#backAndroid"></use></svg></button></div>');
  // The settings tab row made too narrow for its buttons.
  const tabs = document.getElementById('settingsTabBar');
  if (tabs) tabs.style.width = '120px';
  document.documentElement.dir = arguments[1];
  return true;`;

suite.test('the measuring script names each planted fault and leaves sound texts and service data alone', async (t, h) => {
  const app = await h.launch();
  await app.driver.manage().window().setRect({ width: WIDTH, height: HEIGHT });
  await waitForHome(app);
  await app.run('View.setAnimations(false)');
  await app.runAsync(INDEX, 'en');
  await openSettings(app, 1);
  await app.run(PLANT, 'en', 'rtl');
  const { faults } = await app.run(MEASURE, 'planted');
  const wrapped = faults.filter((f) => f.what === 'pushed onto a second line of #settingsTabBar');
  assert.ok(wrapped.length > 0 && wrapped.every((f) => /^#setts\dTab$|^#showAllSetts$/.test(f.element)), JSON.stringify(faults));
  assert.ok(wrapped.some((f) => f.keys.length === 1 && /^settings\./.test(f.keys[0])), JSON.stringify(wrapped));
  const planted = faults.filter((f) => f.element.includes('#ov')).map((f) => `${f.element} ${f.what}`);
  assert.deepEqual(planted.sort(), [
    '#ovBack a back arrow pointing left (#backAndroid) on a right-to-left page',
    '#ovClipped cut off below by #ovClip',
    '#ovEllipsis cut with an ellipsis',
    '#ovField placeholder wider than its field',
    '#ovList chosen entry wider than its list box',
    '#ovOutside leaves the window',
    '#ovWide wider than its box',
  ]);
  // A real view with the fault the more-actions popup once had: placed past the window's right edge.
  await app.run(`document.documentElement.dir = 'ltr'; for (const id of arguments[0]) document.getElementById(id)?.remove(); document.getElementById('settingsTabBar').style.width = ''`, ['ovWide', 'ovFits', 'ovEllipsis', 'ovStation', 'ovOutside', 'ovClip', 'ovField', 'ovList', 'ovArrow']);
  await closeSettings(app);
  await app.run(`document.querySelector('#browseList .tile').click()`);
  await app.waitForScript(`return getComputedStyle(document.getElementById('radioDashboardSection')).display !== 'none'`, { timeout: 30000, what: 'the dashboard' });
  await closeDashboard(app);
  await CORE[2].open(app);
  const popup = await app.run(MEASURE, 'popup');
  assert.deepEqual(popup.faults, []);
  await app.run(`document.getElementById('moreActionsPanel').style.left = (innerWidth - 80) + 'px'`);
  const moved = await app.run(MEASURE, 'popup moved');
  assert.deepEqual(moved.faults.map((f) => `${f.element} ${f.what}`), ['#moreActionsPanel panel leaves the window'], JSON.stringify(moved.faults));
  assert.ok(moved.faults[0].keys.includes('settings.onlyHQ'), JSON.stringify(moved.faults));

  // A character of a script no installed font has (Nag Mundari) is drawn as a box; Polish, Cyrillic, Arabic, Japanese are not.
  const family = await app.run(`return getComputedStyle(document.body).fontFamily`);
  const glyphs = await app.runAsync(MISSING_GLYPHS, 'en', family, { a: 'łж', b: 'ع日', c: '\u{1E4D0}' });
  assert.deepEqual(glyphs, { checked: 5, missing: [{ ch: '\u{1E4D0}', code: 'U+1E4D0', key: 'c' }] });

  const wide = faults.find((f) => f.element === '#ovWide');
  assert.deepEqual(wide.keys, ['settings.general']);
  assert.equal(wide.boxWidth, 20);
  assert.ok(wide.textWidth > 100, JSON.stringify(wide));
});

suite.test('no interface text overflows its box or leaves the window at 1030 x 720, and right to left no back arrow points left', async (t, h) => {
  const codes = chosenCodes();
  const everything = !!process.env.ORVELLA_OVERFLOW_LANGS || !!process.env.ORVELLA_OVERFLOW_ALL;
  const app = await h.launch();
  await app.driver.manage().window().setRect({ width: WIDTH, height: HEIGHT });
  await app.waitForScript(`return innerWidth === ${WIDTH} && innerHeight === ${HEIGHT}`, { what: `a window of ${WIDTH} x ${HEIGHT}` });
  await waitForHome(app);
  await app.run('View.setAnimations(false)');
  // A station playing, so the player bar and the dashboard have one to show.
  await app.run(`document.querySelector('#browseList .tile').click()`);
  await app.waitForScript(`return getComputedStyle(document.getElementById('radioDashboardSection')).display !== 'none'`, { timeout: 30000, what: 'the dashboard' });
  await closeDashboard(app);

  const faults = [];
  const seen = new Map();
  mkdirSync(shots, { recursive: true });
  for (const [i, code] of codes.entries()) {
    await app.runAsync(`await ORV.changeLanguage(arguments[0], true);`, code);
    await app.runAsync(INDEX, code);
    for (const [what, css] of [['text', 'body'], ['title', '#headerTitleTop']]) {
      const family = await app.run(`return getComputedStyle(document.querySelector(arguments[0])).fontFamily`, css);
      const glyphs = await app.runAsync(MISSING_GLYPHS, code, family);
      for (const m of glyphs.missing) faults.push({ lang: code, view: `${what} font (${family})`, element: m.code, keys: [m.key], text: m.ch, what: 'drawn as a box: no font has it' });
    }
    const views = viewsFor(code, i, everything || RTL.has(code));
    for (const view of views) {
      // A clicked mode button hides its label until the pointer leaves it; the script's clicks never leave.
      await app.run(`for (const b of document.querySelectorAll('.modeSelection')) b.dispatchEvent(new MouseEvent('mouseleave'))`);
      await view.open(app);
      const { checked, faults: found } = await app.run(MEASURE, view.name);
      if (SHOT_LANGS.includes(code) && SHOT_VIEWS[view.name]) await app.screenshot(join(shots, `${code}-${SHOT_VIEWS[view.name]}.png`));
      if (process.env.ORVELLA_OVERFLOW_VERBOSE) t.diagnostic(`${code} ${view.name}: ${checked.length} texts: ${checked.join(' ')}`);
      for (const f of found) {
        const k = `${code} ${f.element} ${f.what}`;
        if (seen.has(k)) continue;
        seen.set(k, true);
        faults.push({ lang: code, ...f });
      }
      await view.close(app);
    }
    t.diagnostic(`${code}: ${views.length} views, ${faults.filter((f) => f.lang === code).length} faults`);
  }
  await app.runAsync(`await ORV.changeLanguage('en', true);`);
  const lines = faults.map((f) => {
    const { lang, view, element, keys, text, what, ...sizes } = f;
    const figures = Object.entries(sizes).map(([k, v]) => `${k} ${v}`).join(', ');
    return `${lang} | ${view} | ${element} [${keys.join(', ') || 'no key'}] ${what}${figures ? ` (${figures})` : ''}: ${JSON.stringify(text)}`;
  });
  assert.deepEqual(lines, [], `texts that do not fit:\n${lines.join('\n')}`);
}, { timeout: 15 * 60000 });
