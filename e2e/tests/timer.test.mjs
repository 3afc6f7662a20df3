// The sleep timer and zapping in the real app, with real sound in the null
// sink: a short timer (the menu's custom entry takes fractions of a minute)
// shows its minutes in the player bar, fades the stream out and stops it; cancelling during the fade brings the
// volume back and keeps playing; with the window hidden (whose page runs its
// timers only about once a second) the fade keeps its length and the stream
// stops on time; Right and Left on the dashboard step through the list on
// show in its order.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { recordPeak } from '../lib/desktop.mjs';
import { e2eRoot } from '../lib/paths.mjs';
import { defineSuite } from '../lib/suite.mjs';
import { sleep, waitUntil } from '../lib/wait.mjs';

const suite = defineSuite(import.meta.url);
const shots = join(e2eRoot, 'artifacts', 'timer');

/** Service rows by id: {id: {name, stream, play_mode, dead}}. */
function stationRows(ids) {
  const out = execFileSync(
    'sqlite3',
    ['-readonly', '-json', join(suite.dir, 'service.db'), `SELECT id, name, stream, play_mode, dead FROM station WHERE id IN (${ids.join(',')})`],
    { encoding: 'utf8' },
  );
  return Object.fromEntries((out.trim() ? JSON.parse(out) : []).map((row) => [row.id, row]));
}

const AUDIO = `
  const a = document.getElementById('orvellaPlayer');
  return a ? { volume: a.volume, src: a.currentSrc || a.src, paused: a.paused, time: a.currentTime } : null;`;

/** The home list's tile ids in list order, once it is shown. */
async function homeTiles(app) {
  await app.waitForScript(
    `return document.querySelectorAll('#browseList .tile').length > 3 && !document.querySelector('#modepanel button[disabled]');`,
    { timeout: 30000, what: 'the home country list' },
  );
  return app.run(`return Array.from(document.querySelectorAll('#browseList .tile')).map((t) => Number(t.dataset.id));`);
}

/** Clicks a plain MP3 station's tile and waits until its sound reaches the null sink; returns the peak. */
async function playMp3(app) {
  const ids = await homeTiles(app);
  const rows = stationRows(ids);
  const station = ids.map((id) => rows[id]).find((s) => s && s.dead === 0 && s.play_mode === '' && s.stream.endsWith('/live.mp3'));
  assert.ok(station, 'a plain MP3 station among the home tiles');
  const tile = await app.driver.findElement(By.css(`#browseList .tile[data-id="${station.id}"]`));
  await app.driver.executeScript('arguments[0].scrollIntoView({block: "center"})', tile);
  await tile.click();
  const first = await waitUntil(async () => {
    const a = await app.run(AUDIO);
    return a && !a.paused && a.src.includes(`/streams/${station.id}/`) && a;
  }, { timeout: 30000, what: 'the MP3 station to play' });
  await waitUntil(async () => (await app.run(AUDIO)).time >= first.time + 1.5, { timeout: 30000, what: 'its time to advance' });
  const peak = await recordPeak(suite.desktop.env, 1500);
  assert.ok(peak > 1000, `the null sink hears the station (peak ${peak})`);
  return peak;
}

/**
 * The timer's mark in the player bar: shown or not, its minutes beside the
 * dashboard's, its accessible name, and whether it sits inside the bar without
 * covering the volume button or the station name.
 */
const BAR_TIMER = `
  const mark = document.getElementById('barTimer');
  const box = (id) => document.getElementById(id).getBoundingClientRect();
  const m = mark.getBoundingClientRect(), bar = box('playerBar'), volume = box('volumesymbol'), listening = box('listeningpanel');
  const apart = (a, b) => a.right <= b.left + 0.5 || a.left >= b.right - 0.5;
  const within = (a) => a.left >= bar.left - 0.5 && a.right <= bar.right + 0.5 && a.top >= bar.top - 0.5 && a.bottom <= bar.bottom + 0.5;
  return {
    shown: mark.getClientRects().length > 0 && m.width > 0,
    time: document.getElementById('barTimerTime').textContent,
    dashboard: document.getElementById('timerTime').textContent,
    name: mark.getAttribute('aria-label'),
    fits: within(m) && within(volume) && apart(m, volume) && apart(m, listening),
  };`;

/** The dashboard's menu → Set timer → Customize → `minutes` → Set. */
async function setTimer(app, minutes) {
  await app.run(`document.getElementById('showMoreDashboardItems').click()`);
  await app.waitForScript(`return document.getElementById('dashboardMoreItems').style.display === 'block'`, { what: 'the more-items panel' });
  assert.equal(await app.run(`return document.getElementById('sleepTimerLabel').textContent`), 'Set timer');
  await app.run(`document.getElementById('timerButtonLi').click()`);
  await app.run(`document.querySelector('#timerSelectionMenu [data-minutes="custom"]').click()`);
  const field = await app.driver.findElement(By.id('customtimetext'));
  await field.sendKeys(String(minutes));
  await app.run(`document.getElementById('setcustomtimer').click()`);
}

suite.test('a short sleep timer fades the sound out in the null sink and stops the stream', async (t, h) => {
  const app = await h.launch();
  const fullPeak = await playMp3(app);
  const setAt = Date.now();
  await setTimer(app, 0.4); // 24 s: 10 s of countdown, then the fade
  const look = await app.run(`return {
    status: getComputedStyle(document.getElementById('timerStatus')).display,
    night: View.themeState.nightMode,
    stored: localStorage.getItem('local.lightsOff'),
  }`);
  assert.notEqual(look.status, 'none', 'the timer shows on the dashboard');
  assert.equal(look.night, true, 'the page darkens');
  assert.equal(look.stored, null, 'without storing night mode as the listener\'s choice');
  // With the dashboard closed the player bar still tells that a timer runs (24 s round to 0 minutes).
  await app.run('ORV.closeDashboard()');
  await app.waitForScript(`return getComputedStyle(document.getElementById('radioDashboardSection')).display === 'none'`, { what: 'the dashboard to close' });
  const mark = await app.run(BAR_TIMER);
  assert.deepEqual(mark, { shown: true, time: '0', dashboard: '0', name: '0 minutes', fits: true });
  mkdirSync(shots, { recursive: true });
  await app.screenshot(join(shots, 'player-bar.png'));

  // The fade starts from the slider's 80 % and goes down 0.01 every 140 ms,
  // reaching 0 about 2.8 s before the end. (The demo loop's loudness varies
  // with its speech, so the sink is compared with silence, not with itself.)
  const levels = [];
  await waitUntil(async () => {
    const a = await app.run(AUDIO);
    levels.push(a.volume);
    return a.volume === 0 && !a.paused;
  }, { timeout: 30000, interval: 200, what: 'the volume to fade to 0 while the stream still plays' });
  const fading = levels.filter((v) => v > 0 && v < 0.79);
  assert.ok(fading.length >= 5, `several levels on the way down: ${levels.join(' ')}`);
  assert.deepEqual(fading, [...fading].sort((x, y) => y - x), 'each level lower than the one before');
  await sleep(300);
  const fadedPeak = await recordPeak(suite.desktop.env, 1000);
  assert.ok(fadedPeak < 300, `the sink is silent at the end of the fade, before the stream is dropped (peak ${fadedPeak})`);
  assert.equal((await app.run(AUDIO)).paused, false, 'the stream was still playing while silent');

  const end = await waitUntil(async () => {
    const a = await app.run(AUDIO);
    return a.src.endsWith('assets/audio/blank.mp3') && a.paused && a;
  }, { timeout: 30000, what: 'the stream to be dropped' });
  const took = (Date.now() - setAt) / 1000;
  assert.ok(took > 20 && took < 40, `the stream stopped ${took} s after the timer was set`);
  assert.equal(end.volume, 0);
  const silentPeak = await recordPeak(suite.desktop.env, 1000);
  assert.ok(silentPeak < fullPeak / 10, `the sink is silent after the end (peak ${silentPeak})`);
  const after = await app.run(`return { time: document.getElementById('timerTime').textContent, label: document.getElementById('sleepTimerLabel').textContent }`);
  assert.deepEqual(after, { time: '0', label: 'Turn off timer' });
  assert.deepEqual(await app.run(BAR_TIMER), { shown: true, time: '0', dashboard: '0', name: '0 minutes', fits: true }, 'the bar reads 0 after the end');
});

suite.test('cancelling during the fade brings the volume back and the station plays on', async (t, h) => {
  const app = await h.launch();
  const fullPeak = await playMp3(app);
  await setTimer(app, 0.4);
  await waitUntil(async () => {
    const a = await app.run(AUDIO);
    return a.volume < 0.5 && a.volume > 0.1 && a;
  }, { timeout: 30000, interval: 100, what: 'the fade to be under way' });
  assert.equal((await app.run(BAR_TIMER)).shown, true, 'the player bar shows the timer during the fade');
  await app.run(`document.getElementById('showMoreDashboardItems').click()`);
  assert.equal(await app.run(`return document.getElementById('sleepTimerLabel').textContent`), 'Turn off timer');
  await app.run(`document.getElementById('timerButtonLi').click()`);
  const restored = await app.run(`${AUDIO.replace('return a ?', 'const r = a ?')}; return { ...r, slider: document.getElementById('volumeslider').value, night: View.themeState.nightMode, status: getComputedStyle(document.getElementById('timerStatus')).display };`);
  // The element keeps its volume in single precision.
  assert.ok(Math.abs(restored.volume - 0.8) < 1e-4, `the element is back at the slider's level (${restored.volume})`);
  assert.equal(restored.slider, '80');
  assert.equal(restored.night, false, 'the page is light again');
  assert.equal(restored.status, 'none');
  assert.equal((await app.run(BAR_TIMER)).shown, false, 'the player bar\'s mark is gone');
  // Past the moment the timer would have ended: still playing, at full level.
  await sleep(16000);
  const later = await app.run(AUDIO);
  assert.equal(later.paused, false);
  assert.ok(!later.src.endsWith('blank.mp3'), 'the stream was not dropped');
  assert.ok(Math.abs(later.volume - 0.8) < 1e-4, `still at the slider's level (${later.volume})`);
  const peak = await recordPeak(suite.desktop.env, 2500);
  assert.ok(peak > 1000, `the sink hears the station again (peak ${peak}; ${fullPeak} before the timer)`);
});

suite.test('with the window hidden the timer still fades on the clock and stops the stream on time', async (t, h) => {
  const app = await h.launch();
  const fullPeak = await playMp3(app);
  // The page notes what happens while nobody looks: the moment the timer is
  // set, each level the element is given, the stream being dropped, and
  // every change of visibility.
  await app.run(`
    const a = document.getElementById('orvellaPlayer');
    window.__timerLog = { set: 0, levels: [], dropped: 0, visibility: [] };
    const log = window.__timerLog;
    document.getElementById('setcustomtimer').addEventListener('click', () => { log.set = Date.now(); }, true);
    a.addEventListener('volumechange', () => log.levels.push([Date.now(), a.volume]));
    a.addEventListener('emptied', () => { if (!log.dropped && a.src.endsWith('/blank.mp3')) log.dropped = Date.now(); });
    document.addEventListener('visibilitychange', () => log.visibility.push([Date.now(), document.visibilityState]));
  `);
  await setTimer(app, 0.4); // 24 s + 50 ms: the fade begins 15 s before the end
  await app.bridge('window.hide', {});
  const hidden = await app.waitForScript(
    `return document.hidden && document.visibilityState === 'hidden' && window.__timerLog.visibility.length > 0 && window.__timerLog;`,
    { what: 'the page to be hidden' },
  );
  const end = hidden.set + 24050;
  assert.ok(hidden.visibility[0][0] < end - 15000, 'hidden before the fade began');

  // Past the end, still hidden: the stream is gone and the sink is silent.
  await waitUntil(async () => (await app.run('return window.__timerLog.dropped')) > 0, {
    timeout: 40000,
    interval: 500,
    what: 'the stream to be dropped while hidden',
  });
  const silentPeak = await recordPeak(suite.desktop.env, 1000);
  const whileHidden = await app.run(`return { hidden: document.hidden, log: window.__timerLog }`);
  assert.equal(whileHidden.hidden, true, 'the page was still hidden after the end');
  assert.ok(silentPeak < fullPeak / 10, `the sink is silent after the end (peak ${silentPeak}, ${fullPeak} before)`);
  await app.bridge('window.show', {});
  await app.waitForScript(`return !document.hidden`, { what: 'the page to be shown again' });

  const { log } = whileHidden;
  t.diagnostic(`dropped ${log.dropped - end} ms after the end; levels ${JSON.stringify(log.levels.map(([at, v]) => [at - end, Math.round(v * 100)]))}`);
  assert.deepEqual(log.visibility.map(([, state]) => state), ['hidden'], 'hidden once, and not shown before the end');
  // Hidden pages run their timers up to about a second late; more would be counting ticks.
  const late = log.dropped - end;
  assert.ok(late >= 0 && late < 2000, `the stream was dropped ${late} ms after the end time`);
  // The fade: from the slider's 80 % down to 0 in 80 steps of 140 ms, 11.2 s,
  // however seldom the hidden page's timers ran.
  const levels = log.levels.filter(([at]) => at > log.set);
  const fading = levels.filter(([, v]) => v < 0.79);
  assert.ok(fading.length >= 5, `several levels on the way down: ${JSON.stringify(levels)}`);
  const began = fading[0][0];
  const silent = fading.find(([, v]) => v === 0)?.[0];
  assert.ok(silent, `the fade reached 0: ${JSON.stringify(levels)}`);
  assert.ok(began > end - 15000 - 500 && began < end - 12000, `the fade began ${end - began} ms before the end`);
  assert.ok(silent - began > 9500 && silent - began < 12500, `the fade took ${silent - began} ms, not stretched out`);
  assert.ok(silent < log.dropped, 'silent before the stream was dropped');
  const values = fading.map(([, v]) => v);
  assert.deepEqual(values, [...values].sort((x, y) => y - x), 'each level lower than the one before');

  const after = await app.run(`return { time: document.getElementById('timerTime').textContent, src: document.getElementById('orvellaPlayer').src, paused: document.getElementById('orvellaPlayer').paused }`);
  assert.equal(after.time, '0');
  assert.ok(after.src.endsWith('assets/audio/blank.mp3') && after.paused, 'shown again, the player stays stopped');
});

suite.test('Right and Left on the dashboard play the next and previous station of the list in its order', async (t, h) => {
  const app = await h.launch();
  const ids = await homeTiles(app);
  const rows = stationRows(ids);
  const start = 1;
  const tile = await app.driver.findElement(By.css(`#browseList .tile[data-index="${start}"]`));
  await app.driver.executeScript('arguments[0].scrollIntoView({block: "center"})', tile);
  await tile.click();
  const showing = async (index, what) => {
    const name = rows[ids[index]].name;
    await app.waitForScript(
      `return document.getElementById('currentViewTitleDashboard')?.textContent === ${JSON.stringify(name)}
         && getComputedStyle(document.getElementById('radioDashboardSection')).display !== 'none'`,
      { timeout: 30000, what },
    );
    const stored = await app.localStorage();
    assert.equal(stored['local.listIndexRadio'], String(index), `${what}: the list index is stored`);
  };
  await showing(start, 'the clicked station');
  // Keys go to the focused dashboard, not to a field.
  await app.run(`document.getElementById('radiodashboard').focus()`);
  const press = (key) => app.driver.actions().sendKeys(key).perform();
  await press(Key.ARROW_RIGHT);
  await showing(start + 1, 'Right: the next station');
  await press(Key.ARROW_RIGHT);
  await showing(start + 2, 'Right again: the one after');
  await press(Key.ARROW_LEFT);
  await showing(start + 1, 'Left: the previous station');
  await press(Key.ARROW_LEFT);
  await showing(start, 'Left again: back at the clicked one');
  await press(Key.ARROW_LEFT);
  await showing(start - 1, 'Left: the first station');
  await press(Key.ARROW_LEFT);
  await sleep(1500);
  await showing(start - 1, 'Left on the first station: nothing else');
});
