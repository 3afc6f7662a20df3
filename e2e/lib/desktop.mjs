// A private desktop for one test file: an X server (Xvfb), a window manager
// (maximising needs one), a session bus and a PulseAudio daemon whose only
// output is a null sink. Nothing is shared with the machine's own session.
import { mkdirSync, existsSync } from 'node:fs';
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';
import { join } from 'node:path';
import { start, stop, MARKER, runId } from './procs.mjs';
import { waitUntil, withTimeout } from './wait.mjs';

const run = promisify(execFile);
export const SINK = 'orvella_null';

function baseEnv() {
  // Keep PATH and locale; drop anything that could point at a real session.
  const keep = ['PATH', 'LANG', 'LC_ALL', 'TZ', 'TERM'];
  const env = {};
  for (const k of keep) if (process.env[k] !== undefined) env[k] = process.env[k];
  return env;
}

/** Waits for `ready`; when it fails, stops `child` before passing the failure on. */
async function readyOrStopped(child, ready) {
  try {
    return await ready;
  } catch (e) {
    await stop(child);
    throw e;
  }
}

async function startXvfb(dir, env) {
  const xvfb = start('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp', '-noreset'], {
    env,
    logPath: join(dir, 'xvfb.log'),
    extraPipe: true,
  });
  const reported = new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    xvfb.exited.then(() => reject(new Error(`Xvfb exited early; see ${dir}/xvfb.log`)));
  });
  const display = await readyOrStopped(xvfb, withTimeout(reported, 15000, 'Xvfb'));
  xvfb.stdio[3].destroy();
  return { xvfb, display };
}

async function startWindowManager(dir, env) {
  const wm = start('openbox', ['--sm-disable'], { env, logPath: join(dir, 'wm.log') });
  // Set on the root window once openbox manages the screen.
  await readyOrStopped(wm, waitUntil(async () => {
    try {
      const { stdout } = await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env });
      return /window id/.test(stdout);
    } catch {
      return false;
    }
  }, { timeout: 10000, what: 'the window manager' }));
  return wm;
}

async function startBus(dir, env) {
  const socket = join(dir, 'bus');
  const bus = start(
    'dbus-daemon',
    ['--config-file=/usr/share/dbus-1/session.conf', `--address=unix:path=${socket}`, '--nofork', '--nopidfile'],
    { env, logPath: join(dir, 'dbus.log') },
  );
  await readyOrStopped(bus, waitUntil(() => existsSync(socket), { timeout: 10000, what: 'the session bus' }));
  return { bus, address: `unix:path=${socket}` };
}

async function startPulse(dir, env) {
  const socket = join(dir, 'pulse-native');
  const pulse = start(
    'pulseaudio',
    [
      '-n', // no default script: only the modules below
      '--daemonize=no',
      '--exit-idle-time=-1',
      '--use-pid-file=no',
      '--system=no',
      `--load=module-null-sink sink_name=${SINK}`,
      `--load=module-native-protocol-unix auth-anonymous=1 socket=${socket}`,
      '--log-target=stderr',
    ],
    { env, logPath: join(dir, 'pulseaudio.log') },
  );
  const server = `unix:${socket}`;
  await readyOrStopped(pulse, waitUntil(async () => {
    try {
      await run('pactl', ['info'], { env: { ...env, PULSE_SERVER: server } });
      return true;
    } catch {
      return false;
    }
  }, { timeout: 15000, what: 'PulseAudio' }));
  return { pulse, server };
}

/**
 * Starts the desktop under `dir` (made private). Returns {env, stop}; `env`
 * is what every program of the run gets.
 */
export async function startDesktop(dir) {
  const runtime = join(dir, 'runtime');
  const home = join(dir, 'home');
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  mkdirSync(home, { recursive: true, mode: 0o700 });
  const env = { ...baseEnv(), HOME: home, XDG_RUNTIME_DIR: runtime };
  const procs = [];
  try {
    const { xvfb, display } = await startXvfb(dir, env);
    procs.push(xvfb);
    env.DISPLAY = display;
    const { bus, address } = await startBus(dir, env);
    procs.push(bus);
    env.DBUS_SESSION_BUS_ADDRESS = address;
    procs.push(await startWindowManager(dir, env));
    const { pulse, server } = await startPulse(dir, env);
    procs.push(pulse);
    env.PULSE_SERVER = server;
  } catch (e) {
    for (const p of procs.reverse()) await stop(p);
    throw e;
  }
  return {
    env,
    async stop() {
      for (const p of procs.reverse()) await stop(p);
    },
  };
}

/** Sink inputs (streams playing into the null sink) right now. */
export async function sinkInputs(env) {
  const { stdout } = await run('pactl', ['list', 'short', 'sink-inputs'], { env });
  return stdout.split('\n').filter(Boolean);
}

/** Top-level windows the window manager manages: [{id, pid, title}]. */
export async function windows(env) {
  const { stdout } = await run('wmctrl', ['-l', '-p'], { env });
  return stdout
    .split('\n')
    .filter(Boolean)
    .map((line) => {
      const [id, , pid, , ...title] = line.split(/\s+/);
      return { id, pid: Number(pid), title: title.join(' ') };
    });
}

/** Asks the window manager to close the window `id`, as its close button does. */
export async function closeWindow(env, id) {
  await run('wmctrl', ['-i', '-c', id], { env });
}

/** Asks the window manager to maximize the window `id`, as its title bar's button does. */
export async function maximizeWindow(env, id) {
  await run('wmctrl', ['-i', '-r', id, '-b', 'add,maximized_vert,maximized_horz'], { env });
}

/** Whether the window manager has the window `id` maximized (both ways), from its _NET_WM_STATE. */
export async function isMaximized(env, id) {
  const { stdout } = await run('xprop', ['-id', id, '_NET_WM_STATE'], { env });
  return stdout.includes('_NET_WM_STATE_MAXIMIZED_VERT') && stdout.includes('_NET_WM_STATE_MAXIMIZED_HORZ');
}

/** Presses and releases mouse button `button` (X numbering: 8 back, 9 forward) over the middle of window `id`. */
export async function clickInWindow(env, id, button) {
  await run('xdotool', ['mousemove', '--window', String(Number(id)), '300', '300', 'click', String(button)], { env });
}

/**
 * Records what plays into the null sink for `ms` and returns the loudest
 * sample (0 = silence, 32767 = full scale).
 */
export function recordPeak(env, ms) {
  return new Promise((resolve, reject) => {
    const rec = spawn('parec', ['-d', `${SINK}.monitor`, '--raw', '--format=s16le', '--channels=1', '--rate=8000'], {
      env: { ...env, [MARKER]: runId },
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    let peak = 0;
    rec.stdout.on('data', (chunk) => {
      for (let i = 0; i + 1 < chunk.length; i += 2) peak = Math.max(peak, Math.abs(chunk.readInt16LE(i)));
    });
    rec.on('error', reject);
    rec.on('exit', () => resolve(peak));
    setTimeout(() => rec.kill('SIGTERM'), ms);
  });
}
