// CPU and memory of the running app against a bare player. In the real app
// (private Xvfb, null sink, demo service on loopback) it measures the CPU of
// `orvella` and its WebKit processes (UI, web, network) in the states a
// listener leaves it in for hours, and `gst-launch-1.0 playbin` playing the
// same demo streams in the same run; prints % of one core per state, the
// ratio to the bare player, which processes took the time, what animated,
// and the total PSS while playing beside MiniBrowser showing the same page.
// CPU figures are process CPU time over the window, so a busy machine slows
// them less than it slows wall-clock timings; still, read the ratios.
//
//   node bench/player_cpu.mjs [seconds per window, default 20]
//   BENCH_APP_ENV="NAME=value,…"  extra environment for orvella (to compare the web view's settings)
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { root } from "./webview.mjs";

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

// ---------- the bare player ----------

async function barePlayer(env, uri, dir, seconds) {
  const child = start("gst-launch-1.0", ["-q", "playbin", `uri=${uri}`], { env, logPath: path.join(dir, "gst.log") });
  try {
    await sleep(4000); // past pre-roll and the first buffers
    if (child.exitCode !== null) throw new Error(`gst-launch-1.0 ended early; see ${dir}/gst.log`);
    const cpu = await cpuOver(child.pid, seconds);
    return { ...cpu, pss: pssKiB(descendants(child.pid)) / 1024 };
  } finally {
    await stop(child);
  }
}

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
const rows = [];
const bare = { MP3: [], HLS: [] };
let pss = {};
try {
  suite.desktop = await startDesktop(dir);
  suite.service = await startService(dir);
  const env = suite.desktop.env;
  for (const pair of (process.env.BENCH_APP_ENV ?? "").split(",").filter(Boolean)) {
    const at = pair.indexOf("=");
    env[pair.slice(0, at)] = pair.slice(at + 1);
  }
  const rowsOf = (where) =>
    JSON.parse(execFileSync("sqlite3", ["-readonly", "-json", path.join(dir, "service.db"), `SELECT id, stream FROM station WHERE ${where}`], { encoding: "utf8" }) || "[]");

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
  rows.push(await measureApp(app, "home list, nothing played, captions running", LIST_WINDOW_S));

  // The window loses the focus: captions stop after the running one ends.
  await app.run(`window.dispatchEvent(new Event('blur'))`);
  await app.waitForScript(
    `const n = document.getAnimations().filter((a) => a.playState === 'running').length +
       document.querySelectorAll('.captionSlide').length;
     window.__still = n === 0 ? (window.__still ?? 0) + 1 : 0;
     return window.__still >= 6;`,
    { timeout: 40000, what: "the captions to end" },
  );
  rows.push(await measureApp(app, "home list, nothing animating", WINDOW_S));
  await app.run(`window.dispatchEvent(new Event('focus'))`);

  await playTile(app, mp3.id, "MP3");
  await sleep(3000);
  rows.push({ ...(await measureApp(app, "MP3 playing, dashboard open", WINDOW_S)), bare: "MP3" });
  pss.playing = pssKiB(descendants(app.pid())) / 1024;

  await app.run(`ORV.togglePlayback()`);
  await app.waitForScript(`return document.getElementById('orvellaPlayer').paused`, { what: "pause" });
  await sleep(3000);
  rows.push(await measureApp(app, "paused, dashboard open", WINDOW_S));
  await app.run(`ORV.togglePlayback()`);
  await waitPlaying(app, "MP3 again");

  await app.run(`document.getElementById('backbuttDashboard').click()`);
  await app.waitForScript(`return getComputedStyle(document.getElementById('tabby')).display !== 'none'`, { what: "the list" });
  await sleep(3000);
  rows.push({ ...(await measureApp(app, "MP3 playing, dashboard closed, captions", WINDOW_S)), bare: "MP3" });

  const hide = await app.bridge("window.hide", {});
  if (hide.error) throw new Error(`window.hide: ${hide.error}`);
  await app.waitForScript(`return document.visibilityState === 'hidden'`, { what: "the page to be hidden" });
  await sleep(3000);
  rows.push({ ...(await measureApp(app, "MP3 playing, window hidden", WINDOW_S)), bare: "MP3" });
  await app.bridge("window.show", {});
  await app.waitForScript(`return document.visibilityState === 'visible'`, { what: "the page to be shown" });

  await playTile(app, hls.id, "HLS");
  await sleep(3000);
  rows.push({ ...(await measureApp(app, "HLS playing, dashboard open", WINDOW_S)), bare: "HLS" });
  await app.quit();

  // The bare player on the same streams, then the memory baseline.
  const penv = { ...suite.desktop.env };
  // The directory stores stream addresses against the service's own base.
  const uriOf = (s) => s.stream.replace("{base}", suite.service.base.replace(/\/$/, ""));
  bare.MP3.push(await barePlayer(penv, uriOf(mp3), dir, WINDOW_S));
  bare.HLS.push(await barePlayer(penv, uriOf(hls), dir, WINDOW_S));
  pss.miniBrowser = await miniBrowserPss(suite.desktop.env, dir);
  pss.bare = bare.MP3[0].pss;
} finally {
  await suite.service?.stop();
  await suite.desktop?.stop();
  sweep();
  fs.rmSync(dir, { recursive: true, force: true });
  report();
}

function report() {
const pct = (x) => `${x.toFixed(1)} %`;
const bareOf = (kind) => bare[kind][0]?.total;
console.log(`CPU in % of one core (window ${WINDOW_S} s; the home list ${LIST_WINDOW_S} s)${process.env.BENCH_APP_ENV ? `; app env ${process.env.BENCH_APP_ENV}` : ""}`);
console.log(`bare player (gst-launch-1.0 playbin): MP3 ${bareOf("MP3") === undefined ? "not measured" : pct(bareOf("MP3"))}, HLS ${bareOf("HLS") === undefined ? "not measured" : pct(bareOf("HLS"))}`);
for (const r of rows) {
  const base = r.bare && bareOf(r.bare) !== undefined ? bareOf(r.bare) : null;
  const roles = Object.entries(r.byRole).sort((a, b) => b[1] - a[1]).map(([k, v]) => `${k} ${v.toFixed(1)}`).join(", ");
  console.log(
    `${r.label.padEnd(44)} orvella ${pct(r.total).padStart(7)}` +
      (base !== null ? `  bare ${pct(base).padStart(6)}  ratio ${(r.total / base).toFixed(1).padStart(5)}` : " ".repeat(27)) +
      `  [${roles}]` + (r.moved.length ? `  moving: ${r.moved.join("; ")}` : ""),
  );
}
if (pss.miniBrowser === undefined) return;
console.log(
  `PSS: orvella playing MP3 ${pss.playing.toFixed(0)} MiB; MiniBrowser on the same page (not playing) ${pss.miniBrowser.toFixed(0)} MiB ` +
    `(ratio ${(pss.playing / pss.miniBrowser).toFixed(2)}); bare player ${pss.bare.toFixed(0)} MiB`,
);
}
