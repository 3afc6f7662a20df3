// Start-up benchmark: process start → page load event and → first rendered frame, and the
// total PSS of all processes, for `orvella` and for Debian's MiniBrowser loading the same
// page (the staged client root, served over http on 127.0.0.1), alternating runs.
// With --app, also the real app against the demo service on 127.0.0.1: process start →
// first real station list painted, with a home used before (warm) and a new one, in the
// same rounds, as a ratio to the first frame of the page above in the same shell, and
// each start step's mark ("orvella:<step>") from process start.
//
//   xvfb-run -a dbus-run-session -- node bench/shell_startup.mjs <orvella> <client-root> [runs] [--app <orvella>]
import { spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";

const argv = process.argv.slice(2);
const appAt = argv.indexOf("--app");
const appExe = appAt >= 0 ? path.resolve(argv.splice(appAt, 2)[1] ?? "") : null;
const [exe, rootArg, runsArg = "5"] = argv;
if (!exe || !rootArg || (appAt >= 0 && !fs.existsSync(appExe))) {
  console.error("usage: shell_startup.mjs <orvella> <client-root> [runs] [--app <orvella>]");
  process.exit(2);
}
const listProbe = new URL("./first_list_probe.js", import.meta.url).pathname;
let service = null;
if (appExe) {
  const { startService } = await import(new URL("../e2e/lib/service.mjs", import.meta.url).href);
  const serviceDir = fs.mkdtempSync(path.join(os.tmpdir(), "orvella-bench-service-"));
  service = await startService(serviceDir);
  service.dir = serviceDir;
}
/** The warm home: made by one start that is not counted, then used by every warm run. */
const warmHome = fs.mkdtempSync(path.join(os.tmpdir(), "orvella-bench-warm-"));
const root = path.resolve(rootArg);
const runs = Number(runsArg);
const miniBrowser = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const beaconFile = new URL("./shell_beacon.js", import.meta.url).pathname;
const beacon = fs.readFileSync(beaconFile, "utf8");

const types = { ".html": "text/html; charset=utf-8", ".css": "text/css", ".js": "text/javascript",
  ".json": "application/json", ".resjson": "application/json", ".svg": "image/svg+xml",
  ".png": "image/png", ".woff2": "font/woff2", ".woff": "font/woff", ".mp3": "audio/mpeg" };
const server = http.createServer((req, res) => {
  const rel = decodeURIComponent(new URL(req.url, "http://x").pathname).replace(/^\/+/, "") || "index.html";
  const file = path.join(root, rel);
  if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
    res.statusCode = 404;
    return res.end("not found");
  }
  let body = fs.readFileSync(file);
  if (rel === "index.html") body = body.toString().replace("</body>", `<script>${beacon}</script></body>`);
  const ext = path.extname(rel);
  res.setHeader("Content-Type", ext ? types[ext] || "application/octet-stream" : "text/javascript");
  res.end(body);
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const base = `http://127.0.0.1:${server.address().port}/`;

function descendants(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {}
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) || []));
  return all;
}

function pssMiB(pid) {
  let kb = 0;
  if (process.env.BENCH_VERBOSE) {
    for (const p of descendants(pid)) {
      try {
        const m = fs.readFileSync(`/proc/${p}/smaps_rollup`, "utf8").match(/^Pss:\s+(\d+)/m);
        console.error(p, fs.readFileSync(`/proc/${p}/cmdline`, "utf8").split("\0")[0], m && m[1]);
      } catch {}
    }
  }
  for (const p of descendants(pid)) {
    try {
      const m = fs.readFileSync(`/proc/${p}/smaps_rollup`, "utf8").match(/^Pss:\s+(\d+)/m);
      if (m) kb += Number(m[1]);
    } catch {}
  }
  return kb / 1024;
}

async function allGone(pids) {
  for (let i = 0; i < 100; i++) {
    if (!pids.some((p) => fs.existsSync(`/proc/${p}`))) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  for (const p of pids) try { process.kill(p, "SIGKILL"); } catch {}
}

function runOnce(kind) {
  const app = kind === "app-warm" || kind === "app-new";
  const home = kind === "app-warm" ? warmHome : fs.mkdtempSync(path.join(os.tmpdir(), "orvella-bench-"));
  const site = app ? service.siteUrl : base;
  const env = { ...process.env, XDG_CONFIG_HOME: `${home}/config`, XDG_DATA_HOME: `${home}/data`,
    XDG_CACHE_HOME: `${home}/cache`, ORVELLA_SITE_URL: site, ORVELLA_STATUS_URL: `${site}status.php` };
  const [cmd, args] = app ? [appExe, []] : kind === "orvella"
    ? [exe, []]
    : [miniBrowser, ["--enable-write-console-messages-to-stdout=true", `${base}index.html`]];
  if (kind === "orvella") env.ORVELLA_TEST_PROBE = beaconFile;
  if (app) {
    env.ORVELLA_TEST_PROBE = listProbe;
    env.ORVELLA_UPDATE_URL = `${site}updates/latest.json`;
  }
  return new Promise((resolve, reject) => {
    const start = Date.now();
    const child = spawn(cmd, args, { env, stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    const timer = setTimeout(() => { child.kill("SIGKILL"); reject(new Error(`${kind}: no report`)); }, 60000);
    const onData = (chunk) => {
      out += chunk;
      const m = out.match(/orvella-bench (\{.*\})/);
      if (!m) return;
      child.stdout.off("data", onData);
      child.stderr.off("data", onData);
      const report = JSON.parse(m[1]);
      // Let the processes settle after the first frame before reading their memory.
      setTimeout(async () => {
        const pss = pssMiB(child.pid);
        const tree = descendants(child.pid);
        clearTimeout(timer);
        child.kill("SIGTERM");
        await allGone(tree);  // the next run starts on a quiet machine
        if (kind !== "app-warm") fs.rmSync(home, { recursive: true, force: true });
        if (app) {
          resolve({ list: report.list - start, origin: report.origin - start, pss,
            marks: Object.fromEntries(report.marks.map(([name, t]) => [name, t - start])) });
        } else {
          resolve({ load: report.load - start, frame: report.frame - start, pss });
        }
      }, 1000);
    };
    child.stdout.on("data", onData);
    child.stderr.on("data", onData);
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const kinds = appExe ? ["orvella", "MiniBrowser", "app-warm", "app-new"] : ["orvella", "MiniBrowser"];
const results = Object.fromEntries(kinds.map((k) => [k, []]));
const loadBefore = os.loadavg()[0];
try {
  if (appExe) await runOnce("app-warm");  // makes the warm home; not counted
  for (let i = 0; i < runs; i++) {
    for (const kind of kinds) results[kind].push(await runOnce(kind));
  }
} finally {
  server.close();
  await service?.stop();
  if (service) fs.rmSync(service.dir, { recursive: true, force: true });
  fs.rmSync(warmHome, { recursive: true, force: true });
}

console.log(`start-up, median of ${runs} runs (page: ${root}); load average ${loadBefore.toFixed(1)} → ${os.loadavg()[0].toFixed(1)} (${os.cpus().length} CPUs)`);
console.log("target        load event   first frame   PSS total");
for (const kind of ["orvella", "MiniBrowser"]) {
  const rs = results[kind];
  const f = (k, d = 0) => median(rs.map((r) => r[k])).toFixed(d);
  console.log(`${kind.padEnd(12)} ${f("load").padStart(8)} ms  ${f("frame").padStart(9)} ms  ${f("pss").padStart(6)} MiB`);
}
const ratio = (k) => (median(results.orvella.map((r) => r[k])) / median(results.MiniBrowser.map((r) => r[k]))).toFixed(2);
console.log(`ratio orvella/MiniBrowser: load ${ratio("load")}, first frame ${ratio("frame")}, PSS ${ratio("pss")}`);

if (appExe) {
  const staticFrame = median(results.orvella.map((r) => r.frame));
  console.log(`process start → first real station list painted (${appExe}, demo service on 127.0.0.1), against the page above in the same shell (first frame ${staticFrame.toFixed(0)} ms):`);
  for (const [kind, name] of [["app-warm", "warm home"], ["app-new", "new home"]]) {
    const list = median(results[kind].map((r) => r.list));
    const each = results[kind].map((r) => r.list.toFixed(0)).join(", ");
    console.log(`  ${name.padEnd(10)} ${list.toFixed(0).padStart(6)} ms  ${(list / staticFrame).toFixed(2)}× the page  (runs: ${each})`);
  }
  // Each step's end from process start, and its own share (the time since the step before).
  const steps = ["origin", ...Object.keys(results["app-new"][0].marks), "list"];
  console.log("  start steps, ms from process start (median)   warm home (step)   new home (step)");
  const at = (kind, step) => median(results[kind].map((r) => (step === "origin" ? r.origin : step === "list" ? r.list : r.marks[step] ?? NaN)));
  steps.forEach((step, i) => {
    const cell = (kind) => {
      const t = at(kind, step);
      const own = i === 0 ? t : t - at(kind, steps[i - 1]);
      return `${t.toFixed(0).padStart(6)} (${own.toFixed(0).padStart(4)})`;
    };
    const name = step === "origin" ? "page navigation starts" : step === "list" ? "list painted" : step;
    console.log(`    ${name.padEnd(42)} ${cell("app-warm").padStart(16)}   ${cell("app-new").padStart(14)}`);
  });
}
