// Child processes of one test file. Every child gets a marker variable in its
// environment, so teardown can find the whole tree (including what WebKit and
// daemons start on their own) without guessing by program name. A detached
// watchdog does the same sweep if this test process dies without tearing down.
import { spawn } from 'node:child_process';
import { openSync, closeSync, readdirSync, readFileSync } from 'node:fs';
import { randomBytes } from 'node:crypto';

export const MARKER = 'ORVELLA_E2E_RUN';
export const runId = `${process.pid}-${randomBytes(4).toString('hex')}`;

const children = new Set();

/** Pids of live processes carrying this run's marker, the current process excluded. */
export function markedPids() {
  const needle = Buffer.from(`${MARKER}=${runId}\0`);
  const pids = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    try {
      if (readFileSync(`/proc/${name}/environ`).includes(needle)) pids.push(Number(name));
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return pids;
}

/** Pids of live processes whose environment holds `name=value`. */
export function pidsWithEnv(name, value) {
  const needle = Buffer.from(`${name}=${value}\0`);
  const pids = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/environ`).includes(needle)) pids.push(Number(entry));
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return pids;
}

/** Command line (argv) of a process, or null when it is gone. */
export function argvOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean);
  } catch {
    return null;
  }
}

export function isAlive(pid) {
  try {
    process.kill(pid, 0);
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !/^\d+ \(.*\) Z/.test(stat); // a zombie has exited already
  } catch {
    return false;
  }
}

function killQuietly(pid, signal) {
  try {
    process.kill(pid, signal);
  } catch {
    // already gone
  }
}

/**
 * Starts a program in its own process group with the run marker set.
 * Output goes to `logPath` (appended); `extraPipe` adds a pipe as fd 3
 * (for programs that report readiness there). Returns the ChildProcess with an
 * `exited` promise resolving to {code, signal}.
 */
export function start(cmd, args, { env, logPath, extraPipe = false } = {}) {
  const fd = openSync(logPath, 'a');
  const child = spawn(cmd, args, {
    env: { ...env, [MARKER]: runId },
    detached: true,
    stdio: extraPipe ? ['ignore', fd, fd, 'pipe'] : ['ignore', fd, fd],
  });
  closeSync(fd);
  child.exited = new Promise((resolve) => {
    child.once('exit', (code, signal) => resolve({ code, signal }));
    child.once('error', (error) => resolve({ code: null, signal: null, error }));
  });
  children.add(child);
  child.exited.then(() => children.delete(child));
  return child;
}

/** Waits until `pid` has exited, at most `ms`; true when it did. */
export async function waitGone(pid, ms) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    if (!isAlive(pid)) return true;
    await new Promise((r) => setTimeout(r, 50));
  }
  return !isAlive(pid);
}

/** Stops one child: SIGTERM to its group, SIGKILL after `graceMs`. */
export async function stop(child, graceMs = 3000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  killQuietly(-child.pid, 'SIGTERM');
  const timer = setTimeout(() => killQuietly(-child.pid, 'SIGKILL'), graceMs);
  await child.exited;
  clearTimeout(timer);
}

/** Last resort: SIGKILL every process of this run, synchronously. */
export function sweep() {
  for (const child of children) killQuietly(-child.pid, 'SIGKILL');
  for (const pid of markedPids()) killQuietly(pid, 'SIGKILL');
}

let watchdogStarted = false;

/**
 * Starts (once) a detached shell that waits for this process to end, then
 * kills whatever still carries the marker and removes `dir` (when given and
 * still there). It lives outside the marker itself.
 */
export function startWatchdog(dir) {
  if (watchdogStarted) return;
  watchdogStarted = true;
  const script = `
    while kill -0 ${process.pid} 2>/dev/null; do sleep 1; done
    for f in /proc/[0-9]*/environ; do
      if tr '\\0' '\\n' < "$f" 2>/dev/null | grep -qx '${MARKER}=${runId}'; then
        p=\${f#/proc/}; kill -KILL "\${p%/environ}" 2>/dev/null
      fi
    done
    [ -n "$1" ] && rm -rf -- "$1"`;
  const env = { ...process.env };
  delete env[MARKER];
  spawn('/bin/sh', ['-c', script, 'watchdog', dir ?? ''], { detached: true, stdio: 'ignore', env }).unref();
  process.once('exit', sweep);
  for (const [signal, status] of [['SIGINT', 130], ['SIGTERM', 143], ['SIGHUP', 129]]) {
    process.once(signal, () => {
      sweep();
      process.exit(status);
    });
  }
}
