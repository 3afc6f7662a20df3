// Playback in the real app against the demo service, with real audio into the
// null sink: tile clicks play MP3, HLS and DASH stations; a second selection
// wins over a pending first; now playing shows and follows the demo tracks; a
// stalling stream is reopened; a refusing one fails; a dead one asks for a
// report; an imported station shows the song its own stream announces.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { closeWindow, windows } from '../lib/desktop.mjs';
import { serviceBin } from '../lib/paths.mjs';
import { startService } from '../lib/service.mjs';
import { defineSuite } from '../lib/suite.mjs';
import { waitUntil } from '../lib/wait.mjs';

const suite = defineSuite(import.meta.url);

const stations = (where) => suite.service.stations(where);
const stationNamed = (name) => stations(`name = '${name.replaceAll("'", "''")}'`)[0];

/** What a listener sees of the player, plus the player's own state. */
const PLAYER = `
  const a = document.getElementById('orvellaPlayer');
  const use = document.querySelector('#playButton use');
  const title = document.getElementById('currentViewTitleDashboard');
  const section = document.getElementById('radioDashboardSection');
  return {
    state: ORV.mediaState(),
    icon: (use.getAttribute('href') || '').replace(/^#/, ''),
    time: a ? a.currentTime : -1,
    src: a ? a.currentSrc || a.src : '',
    paused: a ? a.paused : true,
    playingEvents: window.__playingEvents || 0,
    name: document.getElementById('radioname').textContent,
    dashboardTitle: title ? title.textContent : null,
    dashboardShown: getComputedStyle(section).display !== 'none',
  };`;

const COUNT_PLAYING = `
  window.__playingEvents = 0;
  document.addEventListener('playing', () => { window.__playingEvents += 1; }, true);`;

async function waitForBrowseList(app) {
  await app.waitForScript(
    `return document.querySelectorAll('#browseList .tile').length > 0 && !document.querySelector('#modepanel button[disabled]');`,
    { timeout: 30000, what: 'the home country list' },
  );
}

/** Waits until the audio element plays and its time has moved two seconds. */
async function waitForSound(app, what) {
  const first = await waitUntil(async () => {
    const p = await app.run(PLAYER);
    return p.state === 1 && p.playingEvents > 0 && p;
  }, { timeout: 30000, what: `${what}: "playing"` });
  return waitUntil(async () => {
    const p = await app.run(PLAYER);
    return p.time >= first.time + 2 && p;
  }, { timeout: 30000, what: `${what}: time to advance` });
}

suite.test('tile clicks play an MP3, an HLS and a DASH station and the dashboard shows each', async (t, h) => {
  const app = await h.launch();
  await waitForBrowseList(app);
  const tileIds = (await app.run(
    `return Array.from(document.querySelectorAll('#browseList .tile')).map((t) => Number(t.dataset.id));`,
  )).join(',');
  const shown = stations(`id IN (${tileIds})`);
  const pick = (test) => shown.find((s) => test(s.stream));
  const kinds = [
    ['MP3', pick((s) => s.endsWith('/live.mp3'))],
    ['HLS', pick((s) => s.includes('.m3u8'))],
    ['DASH', pick((s) => s.includes('.mpd'))],
  ];
  await app.run(COUNT_PLAYING);
  for (const [kind, station] of kinds) {
    assert.ok(station, `a ${kind} station among the home tiles`);
    await app.run('window.__playingEvents = 0;');
    if (await app.run(`return getComputedStyle(document.getElementById('radioDashboardSection')).display !== 'none'`)) {
      await app.run(`document.getElementById('backbuttDashboard').click()`);
      await app.waitForScript(`return getComputedStyle(document.getElementById('tabby')).display !== 'none'`, { what: 'the list again' });
    }
    const tile = await app.driver.findElement(By.css(`#browseList .tile[data-id="${station.id}"]`));
    await app.driver.executeScript('arguments[0].scrollIntoView({block: "center"})', tile);
    await tile.click();
    const p = await waitForSound(app, kind);
    assert.equal(p.icon, 'pause', `${kind}: the play button offers pause`);
    assert.equal(p.name, station.name);
    assert.equal(p.paused, false);
    await app.waitForScript(
      `return document.getElementById('currentViewTitleDashboard')?.textContent === ${JSON.stringify(station.name)}
         && getComputedStyle(document.getElementById('radioDashboardSection')).display !== 'none'`,
      { what: `${kind}: the dashboard showing ${station.name}` },
    );
    const listened = await app.waitForScript(
      `const t = document.getElementById('listenedTime').textContent; return t !== '00:00' && t;`,
      { what: `${kind}: listened time to count` },
    );
    assert.match(listened, /^\d\d:\d\d$/);
  }
  await app.screenshot(join(suite.dir, 'dashboard.png'));
  const stored = await app.localStorage();
  assert.equal(stored['roaming.savedradioid'], String(kinds[2][1].id));
  assert.deepEqual(suite.service.errorReports(), []);
});

suite.test('a second selection while the first request is pending applies only the second', async (t, h) => {
  const app = await h.launch();
  await waitForBrowseList(app);
  const [first, second] = stations(`stream LIKE '%/live.mp3' AND dead = 0 AND play_mode = ''`).slice(3, 5);
  await app.run(COUNT_PLAYING);
  await app.run(`ORV._playRadio(arguments[0], { stayOnView: true }); ORV._playRadio(arguments[1], { stayOnView: true });`, first.id, second.id);
  const p = await waitForSound(app, 'the second station');
  assert.equal(p.name, second.name);
  assert.match(p.src, new RegExp(`/streams/${second.id}/`));
  const stored = await app.localStorage();
  assert.equal(stored['roaming.savedradioid'], String(second.id));
});

suite.test('now playing shows song and artist and follows the demo track', async (t, h) => {
  const app = await h.launch();
  await waitForBrowseList(app);
  const station = stations(`stream LIKE '%/live.mp3' AND dead = 0 AND play_mode = ''`)[0];
  await app.run(`ORV._playRadio(arguments[0], { stayOnView: true });`, station.id);
  const read = () => app.run(`return document.getElementById('songRNO').textContent + ' - ' + document.getElementById('artistRNO').textContent`);
  const firstSong = await waitUntil(async () => {
    const text = await read();
    return text !== ' - ' && text;
  }, { timeout: 20000, what: 'song and artist' });
  // The demo changes track every 45 s and the player polls every 32 s.
  const nextSong = await waitUntil(async () => {
    const text = await read();
    return text !== firstSong && text !== ' - ' && text;
  }, { timeout: 110000, interval: 1000, what: 'the next demo track' });
  assert.notEqual(nextSong, firstSong);
}, { timeout: 240000 });

/** "RNO" of one station asked of a service directly: "artist - song". */
async function nowPlayingOf(base, id) {
  const ua = 'e2e';
  const hl = createHash('sha256').update(`${ua}RNO5.1`).digest('hex');
  const res = await fetch(`${base}system/hiORV.php?v=5.1&o=lnx&a=RNO&idradio=${id}`, { headers: { 'orv-data': `hl=${hl}`, 'User-Agent': ua } });
  const j = await res.json();
  return `${j.s} - ${j.a}`;
}

suite.test('an imported station shows the title its own ICY stream announces', async (t, h) => {
  // A station of another directory, streaming from one of the demo's ICY
  // streams: its service knows no track list for it and reads the stream.
  const source = stations(`stream LIKE '%/live.mp3' AND dead = 0 AND play_mode = ''`)[2];
  const dir = join(suite.dir, 'imported');
  mkdirSync(dir);
  writeFileSync(join(dir, 'stations.json'), JSON.stringify([{
    stationuuid: 'e2e-imported-icy',
    name: 'Imported Icy Radio',
    url: `${suite.service.base}streams/${source.id}/live.mp3`,
    countrycode: 'GB',
    tags: 'pop',
    codec: 'MP3',
    bitrate: 128,
  }]));
  execFileSync(serviceBin(), ['import', join(dir, 'stations.json'), '--db', join(dir, 'service.db')], { stdio: 'ignore' });
  const imported = JSON.parse(execFileSync('sqlite3', ['-readonly', '-json', join(dir, 'service.db'),
    "SELECT id, now_playing FROM station WHERE ext_id = 'import:e2e-imported-icy'"], { encoding: 'utf8' }))[0];
  assert.equal(imported.now_playing, 1);
  const other = await startService(dir);
  const demo = suite.service;
  suite.service = other;
  try {
    const app = await h.launch();
    await waitForBrowseList(app);
    // What the source stream plays, before and after (its track may turn meanwhile).
    const playing = [await nowPlayingOf(demo.base, source.id)];
    await app.run(`ORV._playRadio(arguments[0], { stayOnView: true });`, imported.id);
    const shown = await waitUntil(async () => {
      const text = await app.run(`return document.getElementById('songRNO').textContent + ' - ' + document.getElementById('artistRNO').textContent`);
      return text !== ' - ' && text;
    }, { timeout: 30000, what: 'song and artist of the imported station' });
    assert.equal(await app.run(`return document.getElementById('radioname').textContent`), 'Imported Icy Radio');
    playing.push(await nowPlayingOf(demo.base, source.id));
    assert.ok(playing.includes(shown), `shown "${shown}", the stream played ${JSON.stringify(playing)}`);
    assert.deepEqual(other.errorReports(), []);
  } finally {
    suite.service = demo;
    await other.stop();
  }
}, { timeout: 120000 });

suite.test('a stalling stream is reopened by the healer', async (t, h) => {
  const app = await h.launch();
  await waitForBrowseList(app);
  const station = stationNamed('Demo Stall Radio');
  await app.run(COUNT_PLAYING);
  // Every opening of the stream address starts a load of it in the element.
  await app.run(`
    window.__stallOpenings = 0;
    document.addEventListener('loadstart', (e) => {
      if ((e.target.currentSrc || e.target.src || '').includes('/streams/stall.mp3')) window.__stallOpenings += 1;
    }, true);
    ORV._playRadio(arguments[0], { stayOnView: true });`, station.id);
  await waitUntil(async () => (await app.run(PLAYER)).playingEvents > 0, { timeout: 20000, what: 'the stall station to play' });
  assert.equal(await app.run('return window.__stallOpenings'), 1);
  await waitUntil(() => app.run('return window.__stallOpenings >= 2'), {
    timeout: 60000,
    interval: 500,
    what: 'the healer to reopen the stream',
  });
}, { timeout: 240000 });

suite.test('a refusing stream fails after the connect timeout with the flash and no report', async (t, h) => {
  const app = await h.launch();
  await waitForBrowseList(app);
  const station = stationNamed('Demo Wrong Format Radio');
  const logLines = () => suite.service.log().split('\n');
  const earlier = logLines().length;
  await app.run(`
    window.__flashSeen = false;
    new MutationObserver(() => {
      if (document.getElementById('playerBar').style.backgroundColor === 'rgb(200, 200, 0)') window.__flashSeen = true;
    }).observe(document.getElementById('playerBar'), { attributes: true });
    ORV._playRadio(arguments[0], { stayOnView: true });`, station.id);
  await waitUntil(async () => (await app.run(PLAYER)).state === 3, { timeout: 30000, what: 'Failed' });
  await waitUntil(() => app.run('return window.__flashSeen'), { timeout: 10000, what: 'the yellow flash' });
  await waitUntil(
    () => app.run(`return document.getElementById('playerState').textContent === 'unavailable'`),
    { timeout: 10000, what: '"unavailable" in the player bar' },
  );
  assert.equal((await app.run(PLAYER)).icon, 'buffering');
  // Automatic reports are not sent from this host, and a stream that never played is not reported as working.
  await new Promise((r) => setTimeout(r, 6000));
  const reports = logLines().slice(earlier).filter((l) => /a=(RPR|RWR) /.test(l));
  assert.deepEqual(reports, []);
}, { timeout: 120000 });

suite.test('a dead station opens the report panel and a report reaches the service', async (t, h) => {
  const app = await h.launch();
  await waitForBrowseList(app);
  const station = stationNamed('Demo Gone FM');
  await app.run(`ORV._playRadio(arguments[0]);`, station.id);
  await app.waitForScript(
    `const p = document.getElementById('reportOptionsPanel');
     return p && p.style.display === 'block' && document.getElementById('reportNotice').textContent.startsWith('This radio is marked');`,
    { what: 'the report panel with the dead-station notice' },
  );
  await app.run(`document.getElementById('submitReport').click()`);
  await app.waitForScript(
    `return document.getElementById('reportNotice').textContent.startsWith('Thank you')`,
    { what: 'the thank-you note' },
  );
  assert.ok(suite.service.log().split('\n').some((l) => l.includes('a=RPR ')), 'RPR reached the service');
});

suite.test('a popup station opens its page in a 1024x768 window of its own; the user may close it; the next station closes it', async (t, h) => {
  const app = await h.launch();
  await waitForBrowseList(app);
  const station = stationNamed('Demo Popup Radio');
  const other = stations(`stream LIKE '%/live.mp3' AND dead = 0 AND play_mode = ''`)[0];
  const pid = app.pid();
  const own = async () => (await windows(app.env)).filter((w) => w.pid === pid);
  const windowCount = (n, what) => waitUntil(async () => {
    const w = await own();
    return w.length === n && w;
  }, { what });
  const popupWindow = () => waitUntil(async () => {
    const w = await own();
    return w.length === 2 && w.find((x) => x.title === 'Popup player');
  }, { what: 'a second window titled by the station page' });
  const mainHandle = await app.driver.getWindowHandle();

  // The demo's popup station is listed under another country than the home list: start it
  // the way its tile's click does.
  await app.run(`ORV._playRadio(arguments[0], { stayOnView: true });`, station.id);
  let popup = await popupWindow();
  const p = await app.run(PLAYER);
  assert.equal(p.state, 1);
  assert.equal(p.icon, 'pause');
  assert.match(p.src, /assets\/audio\/blank\.mp3$/, 'the player itself stays on the silent clip');

  const geometry = execFileSync('xwininfo', ['-id', popup.id], { env: app.env, encoding: 'utf8' });
  assert.deepEqual([/Width: (\d+)/.exec(geometry)[1], /Height: (\d+)/.exec(geometry)[1]], ['1024', '768']);
  // Its view is no page of the driver's (the bridge's absence there is checked by the
  // shell's popup_isolation test).
  assert.deepEqual(await app.driver.getAllWindowHandles(), [mainHandle]);

  // The user closes the popup; the next popup station opens a new one.
  await closeWindow(app.env, popup.id);
  await windowCount(1, 'the popup gone after the user closed it');
  await app.run(`ORV._playRadio(arguments[0], { stayOnView: true });`, station.id);
  popup = await popupWindow();

  // Any other station closes it.
  await app.run(`ORV._playRadio(arguments[0], { stayOnView: true });`, other.id);
  await windowCount(1, 'the popup closed by the next station');
  assert.deepEqual(await app.driver.getAllWindowHandles(), [mainHandle]);
});

suite.test('the play button pauses and resumes, and the quality switch changes the stream', async (t, h) => {
  const app = await h.launch();
  await waitForBrowseList(app);
  const station = stations(`stream LIKE '%/live.mp3' AND stream_hq LIKE '%/live-hq.mp3' AND dead = 0 AND play_mode = ''`)[0];
  await app.run(COUNT_PLAYING);
  await app.run(`ORV._playRadio(arguments[0]);`, station.id);
  let p = await waitForSound(app, 'the high-quality stream');
  assert.match(p.src, /\/live-hq\.mp3$/, 'always-high-quality is on by default');

  const playButton = await app.driver.findElement(By.id('playButton'));
  await playButton.click();
  p = await waitUntil(async () => {
    const s = await app.run(PLAYER);
    return s.state === 0 && s;
  }, { what: 'paused' });
  assert.equal(p.icon, 'play');
  assert.equal(p.paused, true);
  await app.run('window.__playingEvents = 0;');
  await playButton.click();
  p = await waitForSound(app, 'resumed');
  assert.equal(p.icon, 'pause');

  // The quality item of the more-actions menu: back to the standard stream.
  await app.run(`document.getElementById('moreActionsButton').click()`);
  await app.waitForVisible('#hqicon');
  assert.equal(await app.run(`return document.getElementById('hqiconLabel').textContent`), 'Disable high quality on this connection');
  await app.run('window.__playingEvents = 0;');
  await app.run(`document.getElementById('hqicon').click()`);
  p = await waitForSound(app, 'the standard stream');
  assert.match(p.src, /\/live\.mp3$/);
  assert.equal(await app.run(`return document.getElementById('hqiconLabel').textContent`), 'Enable high quality on this connection');
});

suite.test('a page-scrape station plays the address found in its page; an mms station offers the external-player link', async (t, h) => {
  const app = await h.launch();
  await waitForBrowseList(app);
  await app.run(COUNT_PLAYING);
  const page = stationNamed('Demo Page Radio');
  await app.run(`ORV._playRadio(arguments[0], { stayOnView: true });`, page.id);
  const p = await waitForSound(app, 'the scraped stream');
  assert.match(p.src, new RegExp(`/streams/scrape-${page.id}/live\\.mp3$`));

  const mms = stationNamed('Demo MMS Radio');
  await app.run(`ORV._playRadio(arguments[0], { stayOnView: true });`, mms.id);
  const link = await app.waitForScript(
    `const a = document.querySelector('#playerState a');
     return a && getComputedStyle(document.getElementById('playerState')).display !== 'none' && { text: a.textContent, href: a.href };`,
    { what: 'the external-player link in the player bar' },
  );
  assert.equal(link.text, 'Press here to listen on your external player');
  assert.match(link.href, /^http:\/\/127\.0\.0\.1:\d+\/.+/);
  assert.equal((await app.run(PLAYER)).state, 1);
});

// A caption once it is on show and its tile has decided: sliding (on its layer) or standing
// still; with the text's laid-out width against the room its block gives it.
const SHOWN_CAPTION = `
  for (const d of document.querySelectorAll('#browseList .tile[data-rno="true"] .captiontitle > div')) {
    if (!/ - /.test(d.textContent) || d.classList.contains('elementlabelAniOut')) continue;
    const sliding = d.classList.contains('captionSlide');
    if (!sliding && !/^translateX\\(0(px)?\\)$/.test(d.style.transform)) continue;
    const block = d.parentElement, pad = parseFloat(getComputedStyle(block).paddingLeft) + parseFloat(getComputedStyle(block).paddingRight);
    const range = document.createRange();
    range.selectNodeContents(d);
    return { text: d.textContent, sliding, wider: range.getBoundingClientRect().width > block.clientWidth - pad + 1 };
  }
  return false;`;

suite.test('tile captions show what another station on screen is playing; only one wider than its tile slides', async (t, h) => {
  const app = await h.launch();
  await waitForBrowseList(app);
  const caption = await app.waitForScript(SHOWN_CAPTION, { timeout: 30000, what: 'a now-playing caption on a tile' });
  assert.match(caption.text, /^.+ - .+$/);
  assert.deepEqual({ sliding: caption.sliding, wider: caption.wider }, { sliding: true, wider: true }, caption.text);
  // The caption ends and the tile gets its own name back.
  await app.waitForScript(
    `return !Array.from(document.querySelectorAll('#browseList .captiontitle > div')).some((d) => d.textContent === ${JSON.stringify(caption.text)});`,
    { timeout: 30000, what: 'the caption to end' },
  );
  // Tiles wide enough for any of the demo's captions (as high as before, so they stay in
  // view): the next one stands still.
  await app.run(`const wide = document.createElement('style'); wide.textContent = '#browseList .tile { width: 640px !important; }'; document.head.append(wide);`);
  const fits = await app.waitForScript(SHOWN_CAPTION, { timeout: 30000, what: 'a caption on a wide tile' });
  assert.deepEqual({ sliding: fits.sliding, wider: fits.wider }, { sliding: false, wider: false }, fits.text);
});
