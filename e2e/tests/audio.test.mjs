// Real sound: the app page plays the service's demo streams through an
// <audio> element into the PulseAudio null sink. HLS and DASH go through the
// page's own staged stream libraries, and the service sends no CORS headers,
// so these also prove the shell's cross-origin allowance for the page.
import assert from 'node:assert/strict';
import { defineSuite } from '../lib/suite.mjs';
import { sinkInputs, recordPeak } from '../lib/desktop.mjs';
import { waitUntil } from '../lib/wait.mjs';

const suite = defineSuite(import.meta.url);

// [name, path on the service, how the page opens it]
const STREAMS = [
  ['MP3', 'streams/1/live.mp3', 'direct'],
  ['HLS', 'streams/hls/live.m3u8', 'hls'],
  ['DASH', 'streams/dash/stream.mpd', 'dash'],
];

// Opens `url` in a new <audio id="e2eAudio"> the way the player does for its
// kind, and resolves once "playing" fired. Progress is checked separately:
// under automation currentTime can sit still for a while after "playing".
const OPEN_STREAM = `
  const [url, kind] = args;
  const load = (src) => new Promise((resolve, reject) => {
    const s = document.createElement('script');
    s.src = src; s.onload = resolve; s.onerror = () => reject(new Error('cannot load ' + src));
    document.head.append(s);
  });
  document.getElementById('e2eAudio')?.remove();
  const a = document.createElement('audio');
  a.id = 'e2eAudio';
  document.body.append(a);
  const playing = new Promise((resolve, reject) => {
    a.addEventListener('playing', resolve, { once: true });
    a.addEventListener('error', () => reject(new Error('media error ' + (a.error && a.error.code))), { once: true });
  });
  if (kind === 'hls') {
    if (!window.Hls) await load('system/hls?v=1');
    if (!Hls.isSupported()) throw new Error('hls.js reports no support');
    const hls = new Hls();
    hls.on(Hls.Events.ERROR, (e, d) => { if (d.fatal) a.dispatchEvent(new Event('error')); });
    hls.loadSource(url);
    hls.attachMedia(a);
    await new Promise((resolve) => hls.on(Hls.Events.MANIFEST_PARSED, resolve));
    await a.play();
  } else if (kind === 'dash') {
    if (!window.dashjs) await load('system/dash.all.min?v=1');
    const player = dashjs.MediaPlayer().create();
    player.on('error', () => a.dispatchEvent(new Event('error')));
    player.initialize(a, url, true);
  } else {
    a.src = url;
    await a.play();
  }
  await playing;
  return a.currentTime;
`;

for (const [name, path, kind] of STREAMS) {
  suite.test(`the page plays the demo ${name} stream and its time advances`, async (t, h) => {
    const app = await h.launch();
    const url = suite.service.base + path;
    const startTime = await app.runAsync(OPEN_STREAM, url, kind);

    const current = () => app.run('return document.getElementById("e2eAudio").currentTime');
    await waitUntil(async () => (await current()) >= startTime + 2, {
      timeout: 30000,
      what: `${name} playback to advance two seconds past ${startTime}`,
    });
    const state = await app.run(
      'const a = document.getElementById("e2eAudio"); return { paused: a.paused, error: a.error && a.error.code };',
    );
    assert.deepEqual(state, { paused: false, error: null });
    // The sound goes somewhere real: a stream into the null sink, not silent.
    const inputs = await sinkInputs(suite.desktop.env);
    assert.ok(inputs.length > 0, 'a stream plays into the PulseAudio null sink');
    const peak = await recordPeak(suite.desktop.env, 1500);
    assert.ok(peak > 1000, `the null sink hears the stream (peak sample ${peak})`);
  });
}
