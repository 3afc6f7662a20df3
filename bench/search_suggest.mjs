// Search-suggestion benchmark in the real web view of `orvella` against
// `orvella-service` with 50,000 imported stations on loopback (under a
// private Xvfb, through the end-to-end harness). For each query: a keystroke
// in the search box (an input event), then the time until the suggestion
// rows are painted (the frame after they were attached), less the 350 ms
// wait. The baseline, measured in the same run, is the "RSSG" round trip
// through the shell's HTTP client (timed around the platform layer's HTTP
// function); the client share is the rest, split into the client's own
// script and the web view's frame. The series runs as shipped (the panel's
// shadow a picture blurred at build time), again with the shadow drawn as the
// blurred box-shadow it stands for, and again with the panel's blurred
// backdrop and shadow off: what their repaint costs the software renderer.
// Then a 10-character query typed with 60 ms between keystrokes: how many
// requests it sent. Prints figures only.
//
//   node bench/search_suggest.mjs [queries] [stations]   (programs from build/cmake, or ORVELLA_BUILD_DIR)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { median, ms as fmt, root } from './webview.mjs';

const queries = Number(process.argv[2] ?? 40);
const stationCount = Number(process.argv[3] ?? 50000);

const WORDS = ['Radio', 'FM', 'Jazz', 'Rock', 'Classic', 'News', 'City', 'Sound', 'Wave', 'Love', 'Hits', 'Metro', 'Sky',
  'Star', 'Nova', 'Beat', 'Gold', 'Latino', 'Energy', 'Country', 'Kultur', 'Musique', 'Antena', 'Rádio', 'Public'];
const TAGS = ['pop', 'rock', 'jazz', 'news', 'talk', 'classical', 'dance', 'hits', '80s', 'oldies', 'country', 'latino'];
const CODES = ['DE', 'FR', 'IT', 'ES', 'GB', 'US', 'BR', 'PL', 'NL', 'AT', 'CH', 'SE', 'NO', 'DK', 'PT', 'GR', 'TR', 'JP'];

/** A station directory export of `n` stations, in the form the service imports. */
function directoryExport(n) {
  let x = 12345;
  const rnd = () => ((x = (Math.imul(x, 1103515245) + 12345) >>> 0), x >>> 8);
  const out = [];
  for (let i = 0; i < n; i++) {
    out.push({
      stationuuid: `bench-${i}`,
      name: `${WORDS[rnd() % WORDS.length]} ${WORDS[rnd() % WORDS.length]} ${i % 1000}`,
      url_resolved: `http://127.0.0.1:9/${i}.mp3`,
      homepage: `https://example.org/${i}`,
      favicon: '',
      tags: `${TAGS[rnd() % TAGS.length]},${TAGS[rnd() % TAGS.length]}`,
      countrycode: CODES[rnd() % CODES.length],
      state: `State ${rnd() % 12}`,
      codec: 'MP3',
      bitrate: 128,
      votes: rnd() % 5000,
      lastcheckok: 1,
    });
  }
  return JSON.stringify(out);
}

/** Page script: times the "RSSG" round trips through the platform layer's HTTP function (the shell's client) from here on. */
const WATCH_BRIDGE = `
  const http = OSapi.http;
  window.__rssg = [];
  OSapi.http = async (url, init) => {
    if (!/[?&]a=RSSG(&|$)/.test(String(url))) return http(url, init);
    const entry = { sent: performance.now(), answered: 0 };
    window.__rssg.push(entry);
    const response = await http(url, init);
    const body = await response.text();
    entry.answered = performance.now();
    const { ok, status, statusText, headers } = response;
    return { ok, status, statusText, url: response.url, headers, text: async () => body, json: async () => JSON.parse(body) };
  };
  return OSapi.http !== http;`;

/** Page script: one query typed as one keystroke; resolves with the timings of its painted rows. */
const ONE_QUERY = `
  const [text, previous] = args;
  const box = document.getElementById('searchbox');
  const rows = document.getElementById('suggestionsBox');
  box.value = '';
  box.dispatchEvent(new InputEvent('input', { inputType: 'deleteContentBackward' }));
  await new Promise((done) => setTimeout(done, 50));
  const before = window.__rssg.length;
  let painted = 0;
  let attached = 0;
  const shown = new Promise((done) => {
    const watch = new MutationObserver(() => {
      if (!rows.querySelector('.searchSuggestion')) return;
      watch.disconnect();
      attached = performance.now();
      requestAnimationFrame(() => setTimeout(() => { painted = performance.now(); done(); }, 0));
    });
    watch.observe(rows, { childList: true });
  });
  box.value = text;
  const keystroke = performance.now();
  box.dispatchEvent(new InputEvent('input', { data: text.slice(-1), inputType: 'insertText' }));
  const timeout = new Promise((done) => setTimeout(done, 5000));
  await Promise.race([shown, timeout]);
  const req = window.__rssg[before];
  if (!painted || !req) return null;
  return { total: painted - keystroke - 350, trip: req.answered - req.sent, before: req.sent - keystroke - 350, script: attached - req.answered, frame: painted - attached, rows: rows.childElementCount };`;

/** Page script: the frame of a change that paints nothing new (a class on the body): the web view's own frame wait. */
const EMPTY_FRAME = `
  const start = performance.now();
  document.body.classList.toggle('benchFrame');
  await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
  return performance.now() - start;`;

/** Page script: ten characters typed 60 ms apart; the requests sent until well after the pause. */
const FAST_TYPING = `
  const box = document.getElementById('searchbox');
  box.value = '';
  box.dispatchEvent(new InputEvent('input', { inputType: 'deleteContentBackward' }));
  await new Promise((done) => setTimeout(done, 600));
  const before = window.__rssg.length;
  for (const char of Array.from(args[0])) {
    box.value += char;
    box.dispatchEvent(new InputEvent('input', { data: char, inputType: 'insertText' }));
    await new Promise((done) => setTimeout(done, 60));
  }
  await new Promise((done) => setTimeout(done, 1500));
  return { requests: window.__rssg.length - before, value: box.value,
           shownFor: document.getElementById('suggestionsBox').childElementCount };`;

const PREFIXES = ['rad', 'jazz', 'metr', 'clas', 'kult', 'nova', 'sky s', 'gold', 'rádi', 'ener', 'hits', 'beat 1', 'love w', 'star', 'musiq'];

async function main() {
  const { startDesktop } = await import(join(root, 'e2e/lib/desktop.mjs'));
  const { startService } = await import(join(root, 'e2e/lib/service.mjs'));
  const { launchApp } = await import(join(root, 'e2e/lib/app.mjs'));
  const { serviceBin } = await import(join(root, 'e2e/lib/paths.mjs'));
  const { sweep, startWatchdog } = await import(join(root, 'e2e/lib/procs.mjs'));
  const dir = mkdtempSync(join(tmpdir(), 'orvella-bench-'));
  startWatchdog();
  const suite = { dir, desktop: null, service: null };
  let app = null;
  try {
    const exported = join(dir, 'stations.json');
    writeFileSync(exported, directoryExport(stationCount));
    execFileSync(serviceBin(), ['import', exported, '--db', join(dir, 'service.db'), '--init'], { stdio: 'ignore' });
    suite.desktop = await startDesktop(dir);
    suite.service = await startService(dir);
    app = await launchApp(suite, join(dir, 'home'));
    await app.waitForScript(`return document.querySelectorAll('#browseList .tile').length > 0 && !!document.getElementById('orvellaPlayer')`, {
      timeout: 30000,
      what: 'first list',
    });
    await app.run(`document.getElementById('searchbutton').closest('button').click()`);
    await app.waitForScript(`return document.getElementById('searchPanel').style.display === 'block'`, { what: 'the search box' });
    if (!(await app.run(WATCH_BRIDGE))) throw new Error('the HTTP function could not be watched');

    const series = async (label) => {
      const results = [];
      let misses = 0;
      for (let i = 0; i < queries + 3; i++) {
        const r = await app.runAsync(ONE_QUERY, PREFIXES[i % PREFIXES.length]);
        if (i < 3) continue; // warm-up
        if (r) results.push(r);
        else misses++;
      }
      const total = results.map((r) => r.total);
      const trip = results.map((r) => r.trip);
      const script = results.map((r) => r.before + r.script);
      console.log(`${label}: ${results.length} queries of 3-6 characters (${misses} without rows within 5 s)`);
      console.log(
        `  keystroke → suggestions painted, after the 350 ms wait: median ${fmt(median(total))} (min ${fmt(Math.min(...total))}, max ${fmt(Math.max(...total))})`,
      );
      console.log(`  baseline, the "RSSG" round trip through the shell: median ${fmt(median(trip))}; ratio painted/baseline ${(median(total) / median(trip)).toFixed(2)}`);
      console.log(
        `  client share, all but the round trip: median ${fmt(median(total.map((t, i) => t - trip[i])))}; ` +
          `of it the client's script (before the request, and from the answer to the rows attached): median ${fmt(median(script))} (max ${fmt(Math.max(...script))}), ` +
          `the web view's frame from the rows attached to painted: median ${fmt(median(results.map((r) => r.frame)))}`,
      );
    };
    console.log(`${stationCount} imported stations`);
    await series('as shipped (glass backdrop and shadow on the search panel)');
    // The shadow as the box-shadow the picture stands for: what the renderer's own blur costs.
    await app.run(`document.head.insertAdjacentHTML('beforeend', '<style id="benchShadow">#searchPanel::before { display: none; } #searchPanel { box-shadow: 0 8px 32px rgba(0, 0, 0, 0.28), 0 1px 3px rgba(0, 0, 0, 0.2); }</style>')`);
    await series('the shadow drawn as a blurred box-shadow instead');
    // The same with the panel's blurred backdrop and shadow off: what the software renderer's repaint of them costs.
    await app.run(`document.getElementById('benchShadow').textContent = '#searchPanel::before { display: none; }';
      const p = document.getElementById('searchPanel'); p.style.boxShadow = 'none'; p.style.backdropFilter = 'none'; p.style.webkitBackdropFilter = 'none';`);
    await series('search panel without its blurred backdrop and shadow');
    const frames = [];
    for (let i = 0; i < 15; i++) {
      frames.push(await app.runAsync(EMPTY_FRAME));
      await new Promise((done) => setTimeout(done, 100));
    }
    console.log(`baseline, the web view's frame for a change that paints nothing: median ${fmt(median(frames))} (max ${fmt(Math.max(...frames))})`);
    const fast = await app.runAsync(FAST_TYPING, 'radio jazz');
    console.log(`"${fast.value}" typed 60 ms apart: ${fast.requests} request(s) after the pause, ${fast.shownFor} rows shown`);
  } finally {
    await app?.quit();
    await suite.service?.stop();
    await suite.desktop?.stop();
    sweep();
    rmSync(dir, { recursive: true, force: true });
  }
}

await main();
