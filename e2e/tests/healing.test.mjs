// A stream that breaks off with the service: the player fails while the
// service is away and, once it answers again, reopens the stream by itself
// (real sound in the null sink, the real service stopped and started again on
// its port).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { recordPeak } from '../lib/desktop.mjs';
import { defineSuite } from '../lib/suite.mjs';
import { sleep, waitUntil } from '../lib/wait.mjs';

const suite = defineSuite(import.meta.url);

const STATE = `
  const a = document.getElementById('orvellaPlayer');
  return { state: ORV.mediaState(), paused: a ? a.paused : true, time: a ? a.currentTime : 0, src: a ? (a.currentSrc || a.src) : '' };`;

/** A playable demo station (plain MP3, not dead). */
function demoStation() {
  const out = execFileSync('sqlite3', ['-readonly', '-json', join(suite.dir, 'service.db'),
    "SELECT id, name FROM station WHERE stream LIKE '%/live.mp3' AND dead = 0 AND play_mode = '' ORDER BY id LIMIT 1"], { encoding: 'utf8' });
  return JSON.parse(out)[0];
}

async function waitForSound(app, station, what, timeout) {
  const first = await waitUntil(async () => {
    const p = await app.run(STATE);
    return p.state === 1 && !p.paused && p.src.includes(`/streams/${station.id}/`) && p;
  }, { timeout, interval: 250, what: `${what}: playing` });
  await waitUntil(async () => (await app.run(STATE)).time > first.time + 1, { timeout: 20000, what: `${what}: time to advance` });
  await waitUntil(async () => (await recordPeak(suite.desktop.env, 1500)) > 1000, { timeout: 15000, interval: 0, what: `${what}: sound in the sink` });
}

suite.test('a stream that failed during a 40 s outage of the service plays again once the service is back', async (t, h) => {
  const app = await h.launch();
  await app.waitForScript(`return document.querySelectorAll('#browseList .tile').length > 0`, { timeout: 30000, what: 'the home list' });
  const station = demoStation();
  await app.run('ORV._playRadio(arguments[0], { stayOnView: true });', station.id);
  await waitForSound(app, station, station.name, 30000);

  const down = Date.now();
  await app.run(`window.__events = []; const a = document.getElementById('orvellaPlayer');
    for (const e of ['playing', 'pause', 'stalled', 'error', 'ended', 'waiting', 'emptied', 'suspend', 'abort'])
      a.addEventListener(e, () => window.__events.push([Date.now(), e, a.error && a.error.code, ORV.mediaState()]));`);
  await suite.service.stop();
  // The stream breaks off: the player stops playing it (paused at its end, stalled, then failed).
  await waitUntil(async () => {
    const p = await app.run(STATE);
    return (p.state !== 1 || p.paused) && p;
  }, { timeout: 30000, interval: 250, what: 'the stream to stop while the service is away' });
  await sleep(Math.max(0, down + 40000 - Date.now()));
  const atEnd = await app.run(STATE);
  const silent = await recordPeak(suite.desktop.env, 1000);
  t.diagnostic(`at the end of the outage: ${JSON.stringify(atEnd)}, peak ${silent}; events ${JSON.stringify(await app.run('return window.__events.map(([at, ...r]) => [at - arguments[0], ...r])', down))}`);
  assert.ok(silent < 300, `silent while the service is away (peak ${silent})`);
  assert.notEqual(atEnd.state, 1, 'not playing at the end of the outage');

  await suite.service.restart();
  const back = Date.now();
  await waitForSound(app, station, 'after the outage', 60000);
  t.diagnostic(`playing again ${((Date.now() - back) / 1000).toFixed(1)} s after the service came back`);
  t.diagnostic(`events from the outage on: ${JSON.stringify(await app.run('return window.__events.map(([at, ...r]) => [at - arguments[0], ...r])', down))}`);
  t.diagnostic(`stream requests: ${suite.service.log().split('\n').filter((l) => l.includes('/streams/')).join(' | ')}`);
}, { timeout: 200000 });
