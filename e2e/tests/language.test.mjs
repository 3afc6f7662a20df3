// A language change in the real app, without a restart: German through the
// settings store reaches the header, the tabs, the player bar, an open notice
// and an open panel, leaves no raw key on the page, and English comes back the
// same way. The German screenshot is left in e2e/artifacts/language/ for a
// person to look at.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { e2eRoot } from '../lib/paths.mjs';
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

// Every marked element against the loaded table: the page shows the table's text for each key.
const UNTRANSLATED = `
  const table = await (await fetch('system/strings/' + arguments[0] + '/resources.resjson')).json();
  const wrong = [];
  for (const el of document.querySelectorAll('[data-win-res]')) {
    const spec = JSON.parse(el.getAttribute('data-win-res').replace(/([{,]\\s*)(value|textContent|placeholder|title|innerHTML|aria-label)(\\s*:)/g, '$1"$2"$3').replaceAll("'", '"'));
    for (const [property, key] of Object.entries(spec)) {
      const shown = property === 'aria-label' ? el.getAttribute('aria-label') : property === 'innerHTML' ? el.innerHTML : el[property];
      if (shown !== table[key]) wrong.push(property + ' of #' + el.id + '.' + el.className + ': ' + JSON.stringify(shown) + ' for ' + key);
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
