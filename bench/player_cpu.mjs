// CPU and memory of the running app against two floors. In the real app
// (private Xvfb, null sink, demo service on loopback) it measures the CPU of
// `orvella` and its WebKit processes (UI, web, network) in the states a
// listener leaves it in for hours. While it plays, two baselines play the same
// demo stream over the same window of time, on a desktop of their own (their
// own X server and sound server, so no window covers another): the bare web
// view (`orvella_bare_webview`: one WebKitGTK window of the app's size with one
// <audio>, shown, or hidden when the app's window is) and the bare player
// (`gst-launch-1.0 playbin`); and, on a third desktop, the bare web view with
// one tile whose caption slides all the time as the app's tile captions do (the
// web view's own cost of that animation). It prints % of one core per state,
// the ratio to each floor, the load average over the window (the machine is shared: read
// the ratios, which are measured over the same seconds), which processes took
// the time, what animated, and the total PSS while playing beside MiniBrowser
// showing the same page. CPU figures are process CPU time over the window.
//
//   node bench/player_cpu.mjs [seconds per window, default 20]
//   BENCH_APP_ENV="NAME=value,…"  extra environment for orvella (to compare the web view's settings)
//   BENCH_PROFILE=1               also sample every window with perf (cpu-clock) and print
//                                 the top entries (library, symbol) of the app and of the bare web view
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { root } from "./webview.mjs";

const bareWebViewBin = process.env.ORVELLA_BARE_WEBVIEW ?? path.join(root, process.env.ORVELLA_BUILD_DIR ?? "build/cmake", "bench/orvella_bare_webview");
if (!fs.existsSync(bareWebViewBin)) throw new Error(`${bareWebViewBin} does not exist: build the benchmarks first (cmake --build build/cmake --target orvella_bare_webview)`);
const PROFILE = process.env.BENCH_PROFILE === "1";

const WINDOW_S = Number(process.argv[2] ?? 20);
const LIST_WINDOW_S = Math.max(WINDOW_S, 60);
const TICK = 100; // USER_HZ on Linux
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const { startDesktop } = await import(path.join(root, "e2e/lib/desktop.mjs"));
const { startService } = await import(path.join(root, "e2e/lib/service.mjs"));
const { launchApp, homeDirs } = await import(path.join(root, "e2e/lib/app.mjs"));
const { start, stop, sweep, startWatchdog } = await import(path.join(root, "e2e/lib/procs.mjs"));

// ---------- processes ----------

function statOf(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    const close = text.lastIndexOf(")");
    const fields = text.slice(close + 2).split(" ");
    return { comm: text.slice(text.indexOf("(") + 1, close), ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) };
  } catch {
    return null;
  }
}

function descendants(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const s = statOf(entry);
    if (!s) continue;
    if (!children.has(s.ppid)) children.set(s.ppid, []);
    children.get(s.ppid).push(Number(entry));
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) || []));
  return all;
}

const roleOf = (comm) => (/WebProc/.test(comm) ? "web" : /NetworkPr/.test(comm) ? "network" : /^orvella/.test(comm) ? "UI" : comm);

function pssKiB(pids) {
  let kb = 0;
  for (const p of pids) {
    try {
      const m = fs.readFileSync(`/proc/${p}/smaps_rollup`, "utf8").match(/^Pss:\s+(\d+)/m);
      if (m) kb += Number(m[1]);
    } catch {}
  }
  return kb;
}

/** CPU of `pid` and its descendants over `seconds`: {total, byRole} in % of one core. */
async function cpuOver(pid, seconds) {
  const before = new Map(descendants(pid).map((p) => [p, statOf(p)]));
  const t0 = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const elapsed = Number(process.hrtime.bigint() - t0) / 1e9;
  const byRole = {};
  let total = 0;
  for (const p of descendants(pid)) {
    const now = statOf(p);
    if (!now) continue;
    const then = before.get(p);
    const used = now.ticks - (then && then.comm === now.comm ? then.ticks : 0);
    const pct = (used / TICK / elapsed) * 100;
    const role = roleOf(now.comm);
    byRole[role] = (byRole[role] ?? 0) + pct;
    total += pct;
  }
  return { total, byRole };
}

// ---------- the floors, playing beside the app ----------

async function waitForLine(file, text, child, what, ms = 30000) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    if (child.exitCode !== null) throw new Error(`${what} ended early; see ${file}`);
    if (fs.existsSync(file) && fs.readFileSync(file, "utf8").includes(text)) return;
    await sleep(200);
  }
  throw new Error(`${what}: no "${text}" within ${ms} ms; see ${file}`);
}

/** gst-launch-1.0 playbin on `uri`, past pre-roll and the first buffers. */
async function startGst(env, uri, dir, name) {
  const child = start("gst-launch-1.0", ["-q", "playbin", `uri=${uri}`], { env, logPath: path.join(dir, `${name}.log`) });
  await sleep(4000);
  if (child.exitCode !== null) throw new Error(`gst-launch-1.0 ended early; see ${dir}/${name}.log`);
  return child;
}

/** The bare web view playing `uri`; `hidden(on)` hides or shows its window as the app's window.hide/show do. */
async function startBareWebView(env, uri, dir, caption = false) {
  const name = caption ? "bare-webview-caption" : "bare-webview";
  const log = path.join(dir, `${name}.log`);
  const child = start(bareWebViewBin, caption ? [uri, "caption"] : [uri], { env: { ...env, ...homeDirs(path.join(dir, `${name}-home`)) }, logPath: log });
  await waitForLine(log, "bare-webview: playing", child, "the bare web view");
  await sleep(4000);
  return {
    child,
    pid: child.pid,
    async hidden(on) {
      process.kill(child.pid, on ? "SIGUSR1" : "SIGUSR2");
      await sleep(3000);
    },
  };
}

// ---------- profiles ----------

/** perf samples (cpu-clock) of `pids` over `seconds`; resolves to the file, or null when perf is missing. */
function perfRecord(pids, seconds, file) {
  if (!PROFILE || pids.length === 0) return Promise.resolve(null);
  return new Promise((resolve) => {
    const child = spawn("perf", ["record", "-q", "-e", "cpu-clock", "-F", "499", "-p", pids.join(","), "-o", file, "--", "sleep", String(seconds)], { stdio: "ignore" });
    child.on("error", () => resolve(null));
    child.on("exit", (code) => resolve(code === 0 ? file : null));
  });
}

/** The top `n` entries of a perf file sorted by `keys` ("dso": by library; "dso,sym": by symbol). */
function perfTop(file, n, keys) {
  if (!file) return [];
  try {
    const text = execFileSync("perf", ["report", "-i", file, "--stdio", "-q", "--sort", keys, "--percent-limit", "1"], {
      encoding: "utf8", stdio: ["ignore", "pipe", "ignore"], maxBuffer: 64 << 20,
    });
    return text.split("\n").map((l) => l.trim()).filter((l) => /^\d/.test(l)).slice(0, n)
      .map((l) => l.replace(/\s+/g, " ").replace(/\[\.\] /, ""));
  } catch {
    return [];
  }
}

/** By library, then by symbol: unresolved WebKit addresses say little alone. */
const perfSummary = (file, n) => (file ? [...perfTop(file, n, "dso").map((l) => `lib  ${l}`), ...perfTop(file, n, "dso,sym").map((l) => `sym  ${l}`)] : []);

// ---------- MiniBrowser on the same page (memory baseline) ----------

const TYPES = { ".html": "text/html; charset=utf-8", ".css": "text/css", ".js": "text/javascript", ".json": "application/json",
  ".resjson": "application/json", ".svg": "image/svg+xml", ".png": "image/png", ".woff2": "font/woff2", ".mp3": "audio/mpeg" };

async function miniBrowserPss(env, dir) {
  const page = path.join(root, "client/dist");
  const server = http.createServer((req, res) => {
    const rel = decodeURIComponent(new URL(req.url, "http://x").pathname).replace(/^\/+/, "") || "index.html";
    const file = path.join(page, rel);
    if (!file.startsWith(page + path.sep) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.statusCode = 404;
      return res.end("not found");
    }
    const ext = path.extname(rel);
    res.setHeader("Content-Type", ext ? TYPES[ext] || "application/octet-stream" : "text/javascript");
    res.end(fs.readFileSync(file));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const home = path.join(dir, "minibrowser");
  const child = start("/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser", [`http://127.0.0.1:${server.address().port}/index.html`], {
    env: { ...env, ...homeDirs(home) },
    logPath: path.join(dir, "minibrowser.log"),
  });
  try {
    await sleep(8000);
    return pssKiB(descendants(child.pid)) / 1024;
  } finally {
    await stop(child);
    server.close();
  }
}

// ---------- the page ----------

/** Running animations of the page, with what they animate (for the "what moved" column). */
const ANIMATIONS = `
  return document.getAnimations().filter((a) => a.playState === 'running').map((a) => {
    const t = a.effect && a.effect.target;
    const what = t ? (t.id ? '#' + t.id : t.tagName.toLowerCase() + (t.classList.length ? '.' + Array.from(t.classList).join('.') : '')) : '?';
    return (a.transitionProperty || a.animationName || 'animation') + ' ' + what;
  }).concat(Array.from(document.querySelectorAll('.captionSlide'), () => 'tile caption slide (timer)'));`;

const DASHBOARD_SHOWN = `return getComputedStyle(document.getElementById('radioDashboardSection')).display !== 'none'`;

async function measureApp(app, label, seconds) {
  const pid = app.pid();
  const moved = new Map();
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      for (const a of (await app.run(ANIMATIONS).catch(() => [])) ?? []) moved.set(a, (moved.get(a) ?? 0) + 1);
      await sleep(1000);
    }
  })();
  const cpu = await cpuOver(pid, seconds);
  sampling = false;
  await sampler;
  return { label, seconds, ...cpu, moved: [...moved.entries()].sort((a, b) => b[1] - a[1]).slice(0, 3).map(([k, n]) => `${k} (${n} s)`) };
}

/**
 * One state: the app and each floor that plays beside it, over the same
 * seconds; with BENCH_PROFILE the app's and the bare web view's samples too.
 */
async function measureState(app, label, seconds, floors = {}) {
  const load = os.loadavg()[0];
  const n = rows.length;
  const appPids = descendants(app.pid()).filter((p) => /WebProc|^orvella/.test(statOf(p)?.comm ?? ""));
  const barePids = floors.bareWebView ? descendants(floors.bareWebView.pid).filter((p) => /WebProc|orvella_bare/.test(statOf(p)?.comm ?? "")) : [];
  const [row, bareWebView, bareCaption, gst, appProfile, bareProfile] = await Promise.all([
    measureApp(app, label, seconds),
    floors.bareWebView ? cpuOver(floors.bareWebView.pid, seconds) : null,
    floors.bareCaption ? cpuOver(floors.bareCaption.pid, seconds) : null,
    floors.gst ? cpuOver(floors.gst.pid, seconds) : null,
    perfRecord(appPids, seconds, path.join(dir, `perf-app-${n}.data`)),
    perfRecord(barePids, seconds, path.join(dir, `perf-bare-${n}.data`)),
  ]);
  return {
    ...row, load, loadAfter: os.loadavg()[0],
    bareWebView: bareWebView?.total, bareCaption: bareCaption?.total, bareWebViewHidden: floors.bareHidden ?? false, gst: gst?.total,
    profile: { app: perfSummary(appProfile, 8), bare: perfSummary(bareProfile, 5) },
  };
}

/**
 * Waits until nothing has animated for 7 s, longer than the pause between two
 * captions (the running caption, or a list's last one, has ended).
 */
async function captionsOver(app, timeout) {
  await app.run("delete window.__quietSince");
  await app.waitForScript(
    `const n = document.getAnimations().filter((a) => a.playState === 'running').length +
       document.querySelectorAll('.captionSlide').length;
     if (n > 0 || window.__quietSince === undefined) window.__quietSince = performance.now();
     return performance.now() - window.__quietSince >= 7000;`,
    { timeout, what: "the captions to end" },
  );
}

async function waitPlaying(app, what) {
  await app.waitForScript(
    `const a = document.getElementById('orvellaPlayer');
     if (!a || a.paused || ORV.mediaState() !== 1) return false;
     // A new stream starts again from 0: measure from there.
     if (window.__t0 === undefined || a.currentTime < window.__t0) window.__t0 = a.currentTime;
     return a.currentTime > window.__t0 + 2;`,
    { timeout: 40000, what },
  );
  await app.run("delete window.__t0");
}

async function playTile(app, id, what) {
  if (await app.run(DASHBOARD_SHOWN)) {
    await app.run(`document.getElementById('backbuttDashboard').click()`);
    await app.waitForScript(`return getComputedStyle(document.getElementById('tabby')).display !== 'none'`, { what: "the list" });
  }
  await app.run(`const t = document.querySelector('#browseList .tile[data-id="' + arguments[0] + '"]'); t.scrollIntoView({block: 'center'}); t.click();`, id);
  await waitPlaying(app, what);
  await app.waitForScript(DASHBOARD_SHOWN, { what: `${what}: the dashboard` });
}

// ---------- the run ----------

const dir = fs.mkdtempSync(path.join(os.tmpdir(), "orvella-bench-"));
startWatchdog(dir);
const suite = { dir, desktop: null, service: null };
const floorDir = path.join(dir, "floors");
const captionDir = path.join(dir, "floor-caption");
let floorDesktop = null;
let captionDesktop = null;
const floors = {};
const rows = [];
let pss = {};
try {
  suite.desktop = await startDesktop(dir);
  suite.service = await startService(dir);
  fs.mkdirSync(floorDir);
  floorDesktop = await startDesktop(floorDir);
  fs.mkdirSync(captionDir);
  captionDesktop = await startDesktop(captionDir);
  const env = suite.desktop.env;
  for (const pair of (process.env.BENCH_APP_ENV ?? "").split(",").filter(Boolean)) {
    const at = pair.indexOf("=");
    env[pair.slice(0, at)] = pair.slice(at + 1);
  }
  const rowsOf = (where) =>
    JSON.parse(execFileSync("sqlite3", ["-readonly", "-json", path.join(dir, "service.db"), `SELECT id, stream FROM station WHERE ${where}`], { encoding: "utf8" }) || "[]");
  // The directory stores stream addresses against the service's own base.
  const uriOf = (s) => s.stream.replace("{base}", suite.service.base.replace(/\/$/, ""));

  const started = Date.now();
  const app = await launchApp(suite, path.join(dir, "home"));
  await app.waitForScript(
    `return document.querySelectorAll('#browseList .tile').length > 0 && !!document.getElementById('orvellaPlayer')`,
    { timeout: 30000, what: "first list" },
  );
  const ids = (await app.run(`return Array.from(document.querySelectorAll('#browseList .tile')).map((t) => t.dataset.id)`)).join(",");
  const shown = rowsOf(`id IN (${ids}) AND dead = 0 AND play_mode = ''`);
  const mp3 = shown.find((s) => s.stream.endsWith("/live.mp3"));
  const hls = shown.find((s) => s.stream.includes(".m3u8"));
  if (!mp3 || !hls) throw new Error("no MP3 or HLS station among the home tiles");

  // The listener opened the app and looks at the home list.
  await sleep(Math.max(0, 25000 - (Date.now() - started)));
  rows.push(await measureState(app, "home list, nothing played, captions running", LIST_WINDOW_S));

  // The window loses the focus: captions stop after the running one ends.
  await app.run(`window.dispatchEvent(new Event('blur'))`);
  await captionsOver(app, 40000);
  rows.push(await measureState(app, "home list, nothing animating", WINDOW_S));
  await app.run(`window.dispatchEvent(new Event('focus'))`);

  await playTile(app, mp3.id, "MP3");
  // The floors play the same stream from here on, on their own desktop.
  floors.bareWebView = await startBareWebView(floorDesktop.env, uriOf(mp3), floorDir);
  floors.bareCaption = await startBareWebView(captionDesktop.env, uriOf(mp3), captionDir, true);
  floors.gst = await startGst(floorDesktop.env, uriOf(mp3), floorDir, "gst-mp3");
  const mp3Floors = { bareWebView: floors.bareWebView, bareCaption: floors.bareCaption, gst: floors.gst };
  rows.push({ ...(await measureState(app, "MP3 playing, dashboard open", WINDOW_S, mp3Floors)), kind: "MP3" });
  pss.playing = pssKiB(descendants(app.pid())) / 1024;
  pss.bareWebView = pssKiB(descendants(floors.bareWebView.pid)) / 1024;
  pss.bare = pssKiB(descendants(floors.gst.pid)) / 1024;
  // A listener plays for hours: the list's captions end after twelve, and then only the ticker and now playing run.
  await captionsOver(app, 150000);
  rows.push({ ...(await measureState(app, "MP3 playing, dashboard open, captions over", WINDOW_S, { bareWebView: floors.bareWebView, gst: floors.gst })), kind: "MP3" });

  await app.run(`ORV.togglePlayback()`);
  await app.waitForScript(`return document.getElementById('orvellaPlayer').paused`, { what: "pause" });
  await sleep(3000);
  rows.push(await measureState(app, "paused, dashboard open", WINDOW_S));
  await app.run(`ORV.togglePlayback()`);
  await waitPlaying(app, "MP3 again");

  await app.run(`document.getElementById('backbuttDashboard').click()`);
  await app.waitForScript(`return getComputedStyle(document.getElementById('tabby')).display !== 'none'`, { what: "the list" });
  await sleep(3000);
  rows.push({ ...(await measureState(app, "MP3 playing, dashboard closed, captions", WINDOW_S, mp3Floors)), kind: "MP3" });

  const hide = await app.bridge("window.hide", {});
  if (hide.error) throw new Error(`window.hide: ${hide.error}`);
  await app.waitForScript(`return document.visibilityState === 'hidden'`, { what: "the page to be hidden" });
  await Promise.all([floors.bareWebView.hidden(true), floors.bareCaption.hidden(true)]);
  rows.push({ ...(await measureState(app, "MP3 playing, window hidden", WINDOW_S, { ...mp3Floors, bareHidden: true })), kind: "MP3" });
  await app.bridge("window.show", {});
  await app.waitForScript(`return document.visibilityState === 'visible'`, { what: "the page to be shown" });
  await stop(floors.bareWebView.child);
  await stop(floors.bareCaption.child);
  await stop(floors.gst);
  delete floors.bareWebView;
  delete floors.bareCaption;

  await playTile(app, hls.id, "HLS");
  floors.gst = await startGst(floorDesktop.env, uriOf(hls), floorDir, "gst-hls");
  rows.push({ ...(await measureState(app, "HLS playing, dashboard open", WINDOW_S, { gst: floors.gst })), kind: "HLS" });
  await stop(floors.gst);
  await app.quit();

  pss.miniBrowser = await miniBrowserPss(suite.desktop.env, dir);
} finally {
  if (floors.bareWebView) await stop(floors.bareWebView.child);
  if (floors.bareCaption) await stop(floors.bareCaption.child);
  await captionDesktop?.stop();
  if (floors.gst) await stop(floors.gst);
  await floorDesktop?.stop();
  await suite.service?.stop();
  await suite.desktop?.stop();
  sweep();
  fs.rmSync(dir, { recursive: true, force: true });
  report();
}

function report() {
  const pct = (x) => `${x.toFixed(1)} %`;
  const ratio = (a, b) => (b ? (a / b).toFixed(1) : "—");
  console.log(`CPU in % of one core (window ${WINDOW_S} s; the home list ${LIST_WINDOW_S} s)${process.env.BENCH_APP_ENV ? `; app env ${process.env.BENCH_APP_ENV}` : ""}; ` +
    `floors over the same seconds: bare web view (one <audio>, window shown or hidden as the app's) and bare player (gst-launch-1.0 playbin); ` +
    `load = 1-min load average of the machine (${os.cpus().length} CPUs) at the window's start → end`);
  console.log(`${"state".padEnd(42)} ${"orvella".padStart(8)} ${"web view".padStart(9)} ${"× web".padStart(6)} ${"gst".padStart(7)} ${"× gst".padStart(6)} ${"web+slide".padStart(10)} ${"× w+s".padStart(6)}   load`);
  for (const r of rows) {
    const roles = Object.entries(r.byRole).sort((a, b) => b[1] - a[1]).map(([k, v]) => `${k} ${v.toFixed(1)}`).join(", ");
    const web = r.bareWebView !== undefined ? `${pct(r.bareWebView)}${r.bareWebViewHidden ? "h" : " "}` : "—";
    console.log(
      `${r.label.padEnd(42)} ${pct(r.total).padStart(8)} ${web.padStart(9)} ${(r.bareWebView !== undefined ? ratio(r.total, r.bareWebView) : "—").padStart(6)} ` +
        `${(r.gst !== undefined ? pct(r.gst) : "—").padStart(7)} ${(r.gst !== undefined ? ratio(r.total, r.gst) : "—").padStart(6)} ` +
        `${(r.bareCaption !== undefined ? pct(r.bareCaption) : "—").padStart(10)} ${(r.bareCaption !== undefined ? ratio(r.total, r.bareCaption) : "—").padStart(6)}   ` +
        `${r.load.toFixed(1)}→${r.loadAfter.toFixed(1)}  [${roles}]` + (r.moved.length ? `  moving: ${r.moved.join("; ")}` : ""),
    );
  }
  console.log(`(h: the bare web views' windows hidden, as the app's; web+slide: the bare web view with one tile whose caption slides all the time, as the app's captions do)`);
  if (PROFILE) {
    for (const r of rows) {
      console.log(`profile, ${r.label}: orvella (share of its samples; process, library, symbol)`);
      for (const line of r.profile.app) console.log(`    ${line}`);
      if (r.profile.bare.length) {
        console.log(`  bare web view:`);
        for (const line of r.profile.bare) console.log(`    ${line}`);
      }
    }
  }
  if (pss.miniBrowser === undefined) return;
  console.log(
    `PSS: orvella playing MP3 ${pss.playing.toFixed(0)} MiB; MiniBrowser on the same page (not playing) ${pss.miniBrowser.toFixed(0)} MiB ` +
      `(ratio ${(pss.playing / pss.miniBrowser).toFixed(2)}); bare web view playing ${pss.bareWebView.toFixed(0)} MiB; bare player ${pss.bare.toFixed(0)} MiB`,
  );
}
