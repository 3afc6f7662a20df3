// The alarm in the real app, with real sound in the null sink: set in the
// settings panel's User tab for the next minute of the page's own clock, with
// the window hidden to the tray it starts the chosen station and the sink hears
// it come up from silence; a station that does not play rings the app's own
// sound; "Start Orvella when I log in" writes and removes the autostart entry.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { homeDirs } from '../lib/app.mjs';
import { recordPeak } from '../lib/desktop.mjs';
import { appBin } from '../lib/paths.mjs';
import { defineSuite } from '../lib/suite.mjs';
import { waitUntil } from '../lib/wait.mjs';

const suite = defineSuite(import.meta.url);

const stations = (where) => suite.service.stations(where);

const AUDIO = `
  const a = document.getElementById('orvellaPlayer');
  return a ? { volume: a.volume, src: a.currentSrc || a.src, paused: a.paused, time: a.currentTime } : null;`;

async function openUserTab(app) {
  await app.waitForScript(`return document.querySelectorAll('#browseList .tile').length > 0`, { timeout: 30000, what: 'the first list' });
  await app.run(`document.getElementById('settingsButton').closest('button').click()`);
  await app.waitForVisible('#settingsCentered');
  await app.run(`document.getElementById('setts2Tab').click()`);
  await app.waitForVisible('#alarmUseCurrent');
}

/** Plays `id`, waits for it to be current, and takes it for the alarm in the User tab. */
async function chooseStation(app, station, { waitForSound }) {
  await app.run(`ORV._playRadio(arguments[0], { stayOnView: true })`, station.id);
  if (waitForSound) {
    await waitUntil(async () => {
      const a = await app.run(AUDIO);
      return a && !a.paused && a.src.includes(`/streams/${station.id}/`) && a.time > 1;
    }, { timeout: 30000, what: 'the station to play' });
  }
  await openUserTab(app);
  await app.run(`document.getElementById('alarmUseCurrent').click()`);
  const chosen = await app.run(`const s = document.getElementById('alarmStation'); return s.options[s.selectedIndex].textContent`);
  assert.equal(chosen, station.name);
  await app.run('ORV.pausePlayback()');
}

/**
 * Sets the rest through the tab's own controls: every day, the page's next minute,
 * the fade, then the switch; returns when the ring is due (ms since the epoch).
 */
async function setAlarm(app, fadeSeconds) {
  return app.run(`
    const set = (el, value) => { el.value = value; el.dispatchEvent(new Event('change')); };
    for (const box of document.querySelectorAll('#alarmDays input')) if (!box.checked) box.click();
    // At least 15 s ahead, so the window is hidden before it rings.
    const at = new Date(Date.now() + 75000);
    at.setSeconds(0, 0);
    const two = (n) => String(n).padStart(2, '0');
    set(document.getElementById('alarmTime'), two(at.getHours()) + ':' + two(at.getMinutes()));
    set(document.getElementById('alarmFade'), String(arguments[0]));
    document.querySelector('#toggleAlarm input').click();
    return { at: at.getTime(), next: document.getElementById('alarmNext').textContent };`, fadeSeconds);
}

/** Logs the element's volume at each change, and the page's visibility changes. */
const LOG = `
  const log = (window.__alarmLog = { levels: [], visibility: [] });
  document.getElementById('orvellaPlayer').addEventListener('volumechange', (e) => log.levels.push([Date.now(), e.target.volume]));
  document.addEventListener('visibilitychange', () => log.visibility.push([Date.now(), document.visibilityState]));`;

suite.test('an alarm a minute ahead, the window hidden, starts the station and the sink hears it fade in', async (t, h) => {
  const app = await h.launch();
  const [station] = stations(`dead = 0 AND play_mode = '' AND stream LIKE '%/live.mp3' AND name NOT LIKE 'Demo %'`);
  assert.ok(station, 'a plain MP3 station');
  await chooseStation(app, station, { waitForSound: true });
  const { at, next } = await setAlarm(app, 30);
  assert.match(next, /^Next alarm: /);
  await app.run(LOG);
  await app.run(`document.getElementById('settingsButton').closest('button').click()`);
  await app.bridge('window.hide', {});
  await app.waitForScript(`return document.hidden && document.visibilityState === 'hidden'`, { what: 'the hidden page' });
  await waitUntil(async () => {
    const a = await app.run(AUDIO);
    return a.paused || !a.src.includes(`/streams/${station.id}/`);
  }, { timeout: 10000, what: 'the station to stop before the alarm' });
  assert.ok((await recordPeak(suite.desktop.env, 1000)) < 300, 'silence before the alarm');

  await waitUntil(() => app.run('return ORV.alarmRinging()'), { timeout: at - Date.now() + 30000, interval: 250, what: 'the alarm' });
  const rang = Date.now();
  t.diagnostic(`rang ${rang - at} ms after the set minute`);
  assert.ok(rang >= at - 1500, 'not before its minute');
  await waitUntil(async () => {
    const a = await app.run(AUDIO);
    return a && !a.paused && a.src.includes(`/streams/${station.id}/`) && a.time > 0.3;
  }, { timeout: 20000, what: 'the station to play' });
  const early = await recordPeak(suite.desktop.env, 1500);
  const earlyVolume = (await app.run(AUDIO)).volume;
  await waitUntil(async () => (await app.run(AUDIO)).volume >= 0.79, { timeout: 45000, interval: 500, what: 'the end of the fade' });
  const late = await recordPeak(suite.desktop.env, 1500);
  const log = await app.run('return window.__alarmLog');
  const levels = log.levels.map(([, v]) => v);
  t.diagnostic(`peaks ${early} → ${late}; volume at the early record ${earlyVolume}; levels ${levels.map((v) => Math.round(v * 100)).join(' ')}`);
  assert.ok(log.levels[0][1] < 0.02, 'the ring starts from silence');
  // Hidden from before the minute until the ring gave the window back.
  const shown = log.visibility.find(([, state]) => state === 'visible');
  assert.deepEqual(log.visibility[0]?.[1], 'hidden', JSON.stringify(log.visibility));
  assert.ok(shown && shown[0] >= at - 1000 && shown[0] >= log.levels[0][0] - 1000, `shown only by the ring: ${JSON.stringify(log.visibility)} ${at}`);
  assert.ok(levels.filter((v) => v > 0.02 && v < 0.7).length >= 10, 'many levels on the way up');
  for (let i = 1; i < levels.length; i++) assert.ok(levels[i] >= levels[i - 1] - 1e-9, `the volume only rises: ${levels.join(' ')}`);
  assert.ok(late > 1000, `the sink hears the station (peak ${late})`);
  assert.ok(early * 2 < late, `quieter at first (${early}) than after the fade (${late})`);

  // The notice, with the window given back: Stop ends the sound.
  const notice = await app.run(`return {
    title: document.getElementById('notificationTitle').textContent,
    body: document.getElementById('notificationBody').textContent,
    stop: document.getElementById('notificationDismissButton').textContent,
    snooze: document.getElementById('notificationLink').textContent,
    visible: document.visibilityState }`);
  assert.deepEqual({ ...notice, body: undefined }, { title: 'Alarm', body: undefined, stop: 'Stop', snooze: 'Snooze', visible: 'visible' });
  assert.match(notice.body, /^It is \d/);
  await app.run(`document.getElementById('notificationDismissButton').click()`);
  assert.equal(await app.run('return ORV.alarmRinging()'), false);
  await waitUntil(async () => (await recordPeak(suite.desktop.env, 800)) < 300, { timeout: 10000, what: 'silence after Stop' });
  // Every day: the next ring is tomorrow's.
  const nextRing = await app.run('return ORV.nextAlarmAt()');
  assert.ok(Math.abs(nextRing - (at + 86400000)) <= 3600000, `next ring a day later: ${new Date(nextRing).toISOString()}`);
}, { timeout: 240000 });

suite.test('a station that does not play rings the alarm sound; Snooze silences it for ten minutes', async (t, h) => {
  const app = await h.launch();
  const [station] = stations(`name = 'Demo Wrong Format Radio'`);
  await chooseStation(app, station, { waitForSound: false });
  const { at } = await setAlarm(app, 0);
  await app.run(`document.getElementById('settingsButton').closest('button').click()`);
  await app.bridge('window.hide', {});
  await app.waitForScript(`return document.hidden`, { what: 'the hidden page' });
  assert.ok((await recordPeak(suite.desktop.env, 1000)) < 300, 'silence before the alarm');
  await waitUntil(() => app.run('return ORV.alarmRinging()'), { timeout: at - Date.now() + 30000, interval: 250, what: 'the alarm' });
  await waitUntil(() => app.run('return ORV.alarmFallbackRinging()'), { timeout: 40000, interval: 250, what: 'the alarm sound' });
  const peak = await recordPeak(suite.desktop.env, 2500);
  assert.ok(peak > 1000, `the sink hears the alarm sound (peak ${peak})`);
  const body = await app.run(`return document.getElementById('notificationBody').textContent`);
  assert.ok(body.includes('The station could not be played, so Orvella plays its own alarm sound.'), body);
  const snoozedAt = Date.now();
  await app.run(`document.getElementById('notificationLink').click()`);
  assert.equal(await app.run('return ORV.alarmRinging()'), false);
  await waitUntil(async () => (await recordPeak(suite.desktop.env, 800)) < 300, { timeout: 10000, what: 'silence after Snooze' });
  const next = await app.run('return ORV.nextAlarmAt()');
  assert.ok(Math.abs(next - (snoozedAt + 600000)) < 5000, `rings again ten minutes later: ${next - snoozedAt} ms`);
}, { timeout: 240000 });

suite.test('"Start Orvella when I log in" writes the autostart entry and removes it', async (t, h) => {
  const home = h.newHome();
  const entry = join(homeDirs(home).XDG_CONFIG_HOME, 'autostart', 'net.orvella.desktop');
  const app = await h.launch(home);
  await openUserTab(app);
  const box = `document.querySelector('#toggleAutostart input')`;
  assert.equal(await app.run(`return ${box}.checked`), false, 'off by default');
  assert.equal(existsSync(entry), false);
  await app.run(`${box}.click()`);
  await waitUntil(() => existsSync(entry), { timeout: 10000, what: 'the entry' });
  const text = readFileSync(entry, 'utf8');
  assert.match(text, /^\[Desktop Entry\]\nType=Application\nName=Orvella\n/);
  assert.ok(text.includes(`\nExec="${appBin()}"\n`), text);
  // The page cannot say what the entry holds.
  const refused = await app.bridge('autostart.setEnabled', { enabled: true, exec: '/bin/sh' });
  assert.equal(refused.error, 'invalid argument: enabled must be a boolean, and nothing else');
  assert.equal(readFileSync(entry, 'utf8'), text);
  await h.close(app);

  // Read back at the next start, and removed by the switch.
  const again = await h.launch(home);
  await openUserTab(again);
  await again.waitForScript(`return ${box}.checked`, { what: 'the switch on' });
  await again.run(`${box}.click()`);
  await waitUntil(() => !existsSync(entry), { timeout: 10000, what: 'the entry removed' });
});
