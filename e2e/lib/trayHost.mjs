// The tests' own tray host (sni_host.py) on the suite's private session bus:
// it takes the StatusNotifier watcher's name, sees the app's item register, and
// reads and clicks the item's menu over D-Bus, as a desktop panel does.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { MARKER, runId } from './procs.mjs';
import { withTimeout } from './wait.mjs';

const script = fileURLToPath(new URL('./sni_host.py', import.meta.url));

export async function startTrayHost(env) {
  // Debian's own interpreter: python3-gi is installed for it, not for any other on the PATH.
  const child = spawn('/usr/bin/python3', [script], { env: { ...env, [MARKER]: runId }, stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = [];
  const waiters = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    const value = JSON.parse(line);
    const waiter = waiters.shift();
    if (waiter) waiter(value);
    else lines.push(value);
  });
  const next = () => (lines.length ? Promise.resolve(lines.shift()) : new Promise((r) => waiters.push(r)));
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const ready = await withTimeout(Promise.race([next(), exited.then(() => ({ error: 'the tray host exited' }))]), 10000, 'the tray host');
  if (!ready.ready) throw new Error(`tray host: ${JSON.stringify(ready)}`);

  /** Sends one command and returns its answer (an item's commands wait for the item). */
  async function ask(command, ms = 20000) {
    child.stdin.write(`${command}\n`);
    const answer = await withTimeout(next(), ms, `the tray host's answer to "${command}"`);
    if (answer.error) throw new Error(`tray host: ${answer.error}`);
    return answer;
  }
  return {
    item: async () => (await ask('item')).item,
    menu: async () => (await ask('menu')).menu,
    click: (label) => ask(`click ${label}`),
    /** A left click on the icon (the item's Activate); `secondary` a middle click. */
    activate: () => ask('activate'),
    secondary: () => ask('secondary'),
    stop: async () => {
      child.stdin.end();
      await withTimeout(exited, 5000, 'the tray host to end').catch(() => child.kill('SIGKILL'));
    },
  };
}
