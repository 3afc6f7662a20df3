// Start-up benchmark: process start → page load event and → first rendered frame, and the
// total PSS of all processes, for `orvella` and for Debian's MiniBrowser loading the same
// page (the staged client root, served over http on 127.0.0.1), alternating runs.
//
//   xvfb-run -a dbus-run-session -- node bench/shell_startup.mjs <orvella> <client-root> [runs]
import { spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";

const [exe, rootArg, runsArg = "5"] = process.argv.slice(2);
if (!exe || !rootArg) {
  console.error("usage: shell_startup.mjs <orvella> <client-root> [runs]");
  process.exit(2);
}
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
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "orvella-bench-"));
  const env = { ...process.env, XDG_CONFIG_HOME: `${home}/config`, XDG_DATA_HOME: `${home}/data`,
    XDG_CACHE_HOME: `${home}/cache`, ORVELLA_SITE_URL: base, ORVELLA_STATUS_URL: `${base}status.php` };
  const [cmd, args] = kind === "orvella"
    ? [exe, []]
    : [miniBrowser, ["--enable-write-console-messages-to-stdout=true", `${base}index.html`]];
  if (kind === "orvella") env.ORVELLA_TEST_PROBE = beaconFile;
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
        fs.rmSync(home, { recursive: true, force: true });
        resolve({ load: report.load - start, frame: report.frame - start, pss });
      }, 1000);
    };
    child.stdout.on("data", onData);
    child.stderr.on("data", onData);
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const results = { orvella: [], MiniBrowser: [] };
for (let i = 0; i < runs; i++) {
  for (const kind of ["orvella", "MiniBrowser"]) results[kind].push(await runOnce(kind));
}
server.close();

console.log(`start-up, median of ${runs} runs (page: ${root})`);
console.log("target        load event   first frame   PSS total");
for (const [kind, rs] of Object.entries(results)) {
  const f = (k, d = 0) => median(rs.map((r) => r[k])).toFixed(d);
  console.log(`${kind.padEnd(12)} ${f("load").padStart(8)} ms  ${f("frame").padStart(9)} ms  ${f("pss").padStart(6)} MiB`);
}
const ratio = (k) => (median(results.orvella.map((r) => r[k])) / median(results.MiniBrowser.map((r) => r[k]))).toFixed(2);
console.log(`ratio orvella/MiniBrowser: load ${ratio("load")}, first frame ${ratio("frame")}, PSS ${ratio("pss")}`);
