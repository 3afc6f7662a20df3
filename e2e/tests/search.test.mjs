// Search, the genres menu and the details panel in the real app against the
// demo service: suggestions while typing, one picked with the keyboard plays,
// Enter shows the result sections; a service that fails suggestions leaves the
// box usable and nothing stale; genre and country lists from the menu and its
// index; the details panel of the playing station, whose homepage link reaches
// the desktop's handler through the shell (a recording handler, no browser).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { launchApp } from '../lib/app.mjs';
import { defineSuite } from '../lib/suite.mjs';
import { waitUntil, sleep } from '../lib/wait.mjs';

const suite = defineSuite(import.meta.url);

/** Rows of the service's station table. */
function stations(where) {
  const out = execFileSync(
    'sqlite3',
    ['-readonly', '-json', join(suite.dir, 'service.db'), `SELECT id, name, stream, homepage FROM station WHERE ${where} ORDER BY id`],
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

const rows = (app) =>
  app.run(`return Array.from(document.querySelectorAll('#suggestionsBox .searchSuggestion')).map((r) => ({ id: r.dataset.id, name: r.querySelector('.ssName').textContent }))`);

async function openSearch(app) {
  await app.run(`document.getElementById('searchbutton').closest('button').click()`);
  await app.waitForScript(
    `return document.getElementById('searchPanel').style.display === 'block' && document.activeElement === document.getElementById('searchbox')`,
    { what: 'the search box, focused' },
  );
  return app.driver.findElement(By.id('searchbox'));
}

suite.test('typing shows suggestions, one picked with the keyboard plays; Enter shows the result sections', async (t, h) => {
  const app = await h.launch();
  await waitForBrowseList(app);
  const target = stations(`stream LIKE '%/live.mp3' AND dead = 0 AND play_mode = ''`)[5];
  const query = target.name.split(' ').slice(0, 2).join(' ');
  const box = await openSearch(app);

  await box.sendKeys(query.slice(0, 2));
  await sleep(800);
  assert.deepEqual(await rows(app), [], 'two characters show nothing');
  await box.sendKeys(query.slice(2));
  const shown = await waitUntil(async () => {
    const r = await rows(app);
    return r.length > 0 && r;
  }, { what: 'suggestions' });
  assert.ok(shown.length <= 6);
  const index = shown.findIndex((r) => r.id === String(target.id));
  assert.ok(index >= 0, `${target.name} among ${JSON.stringify(shown)}`);
  const logos = await app.run(`return document.querySelectorAll('#suggestionsBox .ssLogo[style*="assets/images/radio/"]').length`);
  assert.ok(logos > 0, 'suggestion rows carry logos');

  // Down into the rows, down to the station, Enter.
  await box.sendKeys(Key.ARROW_DOWN);
  for (let i = 0; i < index; i++) await app.driver.switchTo().activeElement().then((e) => e.sendKeys(Key.ARROW_DOWN));
  assert.equal(await app.run(`return document.activeElement.dataset.id`), String(target.id));
  await app.driver.switchTo().activeElement().then((e) => e.sendKeys(Key.ENTER));
  await app.waitForScript(
    `const a = document.getElementById('orvellaPlayer');
     return ORV.mediaState() === 1 && a && !a.paused && a.currentTime > 0.5
       && document.getElementById('radioname').textContent === ${JSON.stringify(target.name)};`,
    { timeout: 30000, what: `${target.name} playing` },
  );

  // Back to the search tab: Enter in the box shows the sections and clears the suggestions.
  if (await app.run(`return getComputedStyle(document.getElementById('radioDashboardSection')).display !== 'none'`)) {
    await app.run(`document.getElementById('backbuttDashboard').click()`);
  }
  // The shortcut's way in: the search box focused wherever the page was.
  await app.runAsync('await View.focusSearch(); return true;');
  await app.waitForScript(
    `return document.getElementById('searchPanel').style.display === 'block' && document.activeElement === document.getElementById('searchbox')`,
    { what: 'the search box, focused again' },
  );
  assert.equal(await app.run(`return document.getElementById('searchbox').value`), query);
  const again = await app.driver.findElement(By.id('searchbox'));
  await again.sendKeys(Key.ENTER);
  const titles = await app.waitForScript(
    `const t = Array.from(document.querySelectorAll('#searchList .headerTitle')).map((e) => e.textContent);
     return t.length > 0 && document.getElementById('searchList').style.display !== 'none' && t;`,
    { timeout: 20000, what: 'the result sections' },
  );
  assert.equal(titles[0], 'By name');
  assert.ok(await app.run(`return !!document.querySelector('#searchList .tile[data-id="${target.id}"]')`));
  assert.deepEqual(await rows(app), []);
  assert.deepEqual(suite.service.errorReports(), []);
});

suite.test('Up from the first suggestion and Escape on one put the keys back into the box, also after Tab', async (t, h) => {
  const app = await h.launch();
  await waitForBrowseList(app);
  const name = stations('dead = 0')[0].name;
  const box = await openSearch(app);
  const active = () => app.run(`return document.activeElement.id || document.activeElement.className`);
  const press = async (key) => (await app.driver.switchTo().activeElement()).sendKeys(key);
  for (const keyboardMode of [false, true]) {
    await box.clear();
    await box.sendKeys(name.slice(0, 4));
    await waitUntil(async () => (await rows(app)).length > 1, { what: 'suggestions' });
    if (keyboardMode) {
      // Tab outside a text field starts keyboard-navigation mode; the arrows then move between the rows.
      await press(Key.ARROW_DOWN);
      await press(Key.TAB);
      await app.waitForScript(`return document.body.classList.contains('TVStyle')`, { what: 'keyboard-navigation mode' });
      await app.run(`document.getElementById('searchbox').focus()`);
    }
    await press(Key.ARROW_DOWN);
    assert.equal(await active(), 'searchSuggestion', `Down into the rows (keyboard mode ${keyboardMode})`);
    await press(Key.ARROW_DOWN);
    await press(Key.ARROW_UP);
    await press(Key.ARROW_UP);
    assert.equal(await active(), 'searchbox', `Up from the first row (keyboard mode ${keyboardMode})`);
    await press(Key.ARROW_DOWN);
    await press(Key.ESCAPE);
    await app.waitForScript(`return document.querySelectorAll('#suggestionsBox .searchSuggestion').length === 0`, { what: 'the rows cleared' });
    assert.equal(await active(), 'searchbox', `Escape on a row (keyboard mode ${keyboardMode})`);
    // Typing goes on where it was.
    await press('x');
    assert.equal(await app.run(`return document.getElementById('searchbox').value`), `${name.slice(0, 4)}x`);
  }
});

/** A proxy on 127.0.0.1 in front of the service that answers 500 to suggestion requests while `failing`. */
async function failingProxy(base) {
  const state = { failing: false, suggestions: 0 };
  const target = new URL(base);
  const server = createServer((req, res) => {
    const url = new URL(req.url, base);
    if (url.searchParams.get('a') === 'RSSG') {
      state.suggestions++;
      if (state.failing) {
        res.writeHead(500, { 'Content-Type': 'text/plain' }).end('storage error');
        return;
      }
    }
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', async () => {
      try {
        const headers = { ...req.headers, host: target.host };
        const upstream = await fetch(new URL(req.url, base), {
          method: req.method,
          headers,
          body: chunks.length ? Buffer.concat(chunks) : undefined,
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

suite.test('a service answering 500 to suggestions leaves the box usable and shows nothing stale', async (t, h) => {
  const proxy = await failingProxy(suite.service.base);
  const proxied = { ...suite, service: { ...suite.service, base: proxy.base, siteUrl: proxy.base, statusUrl: `${proxy.base}status.php` } };
  const app = await launchApp(proxied, h.newHome());
  try {
    await waitForBrowseList(app);
    const name = stations('dead = 0')[0].name;
    const box = await openSearch(app);
    await box.sendKeys(name.slice(0, 4));
    await waitUntil(async () => (await rows(app)).length > 0, { what: 'suggestions before the failure' });

    proxy.state.failing = true;
    const before = proxy.state.suggestions;
    await box.sendKeys(name.slice(4, 5));
    await waitUntil(() => proxy.state.suggestions > before, { what: 'the failing request' });
    await app.waitForScript(`return document.querySelectorAll('#suggestionsBox .searchSuggestion').length === 0`, { what: 'the old suggestions gone' });
    await sleep(600);
    assert.deepEqual(await rows(app), [], 'no stale rows');
    assert.equal(await app.run(`return document.activeElement.id`), 'searchbox');

    // Still usable: the next characters ask again and show what comes back.
    proxy.state.failing = false;
    await box.sendKeys(name.slice(5, 6));
    await waitUntil(async () => (await rows(app)).length > 0, { what: 'suggestions after the failure' });
    assert.equal(await app.run(`return document.getElementById('searchbox').value`), name.slice(0, 6));
  } finally {
    await app.quit();
    await proxy.close();
  }
});

suite.test('the genres menu opens a genre list; its index lists the countries with flags and opens one', async (t, h) => {
  const app = await h.launch();
  await waitForBrowseList(app);
  await app.run(`document.getElementById('regionmode').closest('button').click()`);
  await app.waitForVisible('#genremenu');
  // The menu takes the focus when its opening has ended, not when it shows.
  await app.waitForScript(`return document.activeElement.id === 'countrygenreli'`, { what: 'the focus on the home country entry' });
  assert.match(await app.run(`return document.querySelector('#countrygenreli .menuCaption').textContent`), /^Homepage \(.+\)$/);

  // Music genre → Jazz, by keyboard.
  await app.run(`document.querySelector('[data-menu="musicgenremenu"]').focus()`);
  await app.driver.switchTo().activeElement().then((e) => e.sendKeys(Key.ENTER));
  await app.waitForVisible('#musicgenremenu');
  await app.run(`document.querySelector('#musicgenremenu [data-genre="jazz"]').focus()`);
  await app.driver.switchTo().activeElement().then((e) => e.sendKeys(Key.ENTER));
  await app.waitForScript(`return document.getElementById('headerTitleTop').textContent === 'Jazz'`, { what: 'the jazz list' });
  await waitForBrowseList(app, 'the jazz list');
  assert.equal(await app.run(`return document.getElementById('genremenu').style.display`), 'none');

  // The index: countries sorted by name, each with its flag.
  await app.run(`document.getElementById('regionmode').closest('button').click()`);
  await app.waitForVisible('#genremenu');
  await app.run(`document.getElementById('indexLi').click()`);
  const index = await app.waitForScript(
    `const e = Array.from(document.querySelectorAll('#indexmenu .indexEntry'));
     return e.length > 0 && e.every((x) => x.querySelector('img').complete) && e.map((x) => ({
       id: x.dataset.countryId, name: x.textContent, flag: x.querySelector('img').naturalWidth }));`,
    { what: 'the country index with its flags' },
  );
  assert.ok(index.length >= 20, `${index.length} countries`);
  assert.ok(index.every((c) => c.flag > 0), `flags: ${JSON.stringify(index.filter((c) => !c.flag))}`);
  const names = index.map((c) => c.name);
  assert.deepEqual(names, [...names].sort(new Intl.Collator('en').compare));
  assert.equal(await app.run(`return document.querySelector('#indexLi .menuCaption').textContent`), 'Index');
  const pick = index[Math.floor(index.length / 2)];
  await app.run(`document.querySelector('#indexmenu .indexEntry[data-country-id="${pick.id}"]').click()`);
  await app.waitForScript(`return document.getElementById('headerTitleTop').textContent === ${JSON.stringify(pick.name)}`, {
    what: `the list of ${pick.name}`,
  });
  await waitForBrowseList(app, `the list of ${pick.name}`);
  const lc = suite.service.log().split('\n').filter((l) => /\bLC\b/.test(l)).length;
  assert.equal(lc, 1, 'the index was asked for once');
});

/** A desktop handler for web, mail and telephone addresses that only writes down what it was given. */
function recordingOpener(home) {
  const record = join(home, 'opened.txt');
  const script = join(home, 'record-open.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(script, 0o755);
  mkdirSync(join(home, 'data', 'applications'), { recursive: true });
  mkdirSync(join(home, 'config'), { recursive: true });
  writeFileSync(
    join(home, 'data', 'applications', 'orvella-test-opener.desktop'),
    `[Desktop Entry]\nType=Application\nName=Opener recorder\nExec=${script} %u\nNoDisplay=true\n` +
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;\n',
  );
  writeFileSync(
    join(home, 'config', 'mimeapps.list'),
    '[Default Applications]\n' +
      ['http', 'https', 'mailto', 'tel'].map((s) => `x-scheme-handler/${s}=orvella-test-opener.desktop`).join('\n') +
      '\n',
  );
  return () => (existsSync(record) ? readFileSync(record, 'utf8').trim().split('\n') : []);
}

suite.test('the details panel of the playing station; its homepage link reaches the desktop handler', async (t, h) => {
  const home = h.newHome();
  const opened = recordingOpener(home);
  const app = await h.launch(home);
  await waitForBrowseList(app);
  const station = stations(`stream LIKE '%/live.mp3' AND dead = 0 AND homepage != ''`)[2];
  await app.run(`ORV._playRadio(arguments[0])`, station.id);
  await app.waitForScript(
    `return document.getElementById('currentViewTitleDashboard')?.textContent === ${JSON.stringify(station.name)}
       && getComputedStyle(document.getElementById('radioDashboardSection')).display !== 'none'
       && !document.getElementById('moreActionsButton').classList.contains('disabledRadioButton')`,
    { timeout: 30000, what: 'the dashboard of the station' },
  );
  await app.run(`document.getElementById('infoicon').click()`);
  const shown = await app.waitForScript(
    `const p = document.getElementById('detailspanel');
     return p.style.display === 'block' && document.getElementById('detailsName').textContent !== '' && {
       name: document.getElementById('detailsName').textContent,
       description: document.getElementById('detailsDescription').textContent,
       region: document.getElementById('regionDetails').textContent,
       homepage: document.querySelector('#detailsHomepageLink a')?.getAttribute('href'),
       phone: document.querySelector('#detailsPhoneNumber a')?.getAttribute('href'),
       marked: document.getElementById('infoicon').classList.contains('selectedButtonBlock'),
     };`,
    { what: 'the details panel' },
  );
  assert.equal(shown.name, station.name);
  assert.match(shown.description, /demo station/);
  assert.match(shown.region, /❯/);
  assert.equal(shown.homepage, station.homepage);
  assert.match(shown.phone, /^tel:\+\d+$/);
  assert.equal(shown.marked, true);

  const link = await app.driver.findElement(By.css('#detailsHomepageLink a'));
  await link.click();
  await waitUntil(() => opened().includes(station.homepage), { what: 'the handler to receive the homepage', timeout: 15000 });
  assert.deepEqual(opened(), [station.homepage]);
  assert.match(await app.run('return location.href'), /^app:\/\/main\//, 'the page stays where it was');

  // The details button closes the panel again.
  await app.run(`document.getElementById('infoicon').click()`);
  await app.waitForScript(`return document.getElementById('detailspanel').style.display === 'none'`, { what: 'the panel to close' });
});
