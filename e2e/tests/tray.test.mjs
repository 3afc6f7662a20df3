// The tray icon on the suite's private session bus, seen by the tests' own
// StatusNotifier host: its item and menu, hiding the window on close only while
// a host shows the icon, Open, a second start, and Quit.
import assert from 'node:assert/strict';
import { readFileSync, rmSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { defineSuite } from '../lib/suite.mjs';
import { isAlive, stop } from '../lib/procs.mjs';
import { startPlain } from '../lib/app.mjs';
import { windows, closeWindow, isMaximized, maximizeWindow } from '../lib/desktop.mjs';
import { startTrayHost } from '../lib/trayHost.mjs';
import { waitUntil, withTimeout } from '../lib/wait.mjs';

const suite = defineSuite(import.meta.url);

/** A home whose stored settings have the tray switched on, as the settings panel stores it. */
async function homeWithTray(h) {
  const home = h.newHome();
  const app = await h.launch(home);
  await app.run("localStorage.setItem('local.systrayIcon', 'true')");
  assert.equal(await h.close(app), true, 'the app ended on close while its tray was not yet made');
  return home;
}

async function windowOf(pid) {
  return waitUntil(async () => (await windows(suite.desktop.env)).find((w) => w.pid === pid), {
    what: `a window of process ${pid}`,
  });
}

async function windowGone(pid) {
  return waitUntil(async () => !(await windows(suite.desktop.env)).some((w) => w.pid === pid), {
    what: `the window of process ${pid} to go`,
  });
}

suite.test('with a tray host a close hides to the tray; Open and clicks on the icon show it, a second start leaves it hidden, Quit ends with status 1', async (t, h) => {
  const { env } = suite.desktop;
  const home = await homeWithTray(h);
  const host = await startTrayHost(env);
  const app = startPlain(suite, home, 'tray-app.log');
  const others = [];
  try {
    const item = await host.item();
    assert.equal(item.Title, 'Orvella');
    assert.equal(item.Status, 'Active');
    assert.equal(item.IconName, 'net.orvella-tray');
    // The icon is a 32 x 32 PNG in a folder of the user's runtime directory only they can read.
    assert.equal(item.IconThemePath, join(env.XDG_RUNTIME_DIR, 'net.orvella', 'tray'));
    assert.equal(statSync(item.IconThemePath).mode & 0o777, 0o700);
    const png = readFileSync(join(item.IconThemePath, 'net.orvella-tray.png'));
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [32, 32]);
    assert.deepEqual((await host.menu()).map((e) => e.label), ['Open', 'Quit']);

    let shown = await windowOf(app.pid);
    await closeWindow(env, shown.id);
    await windowGone(app.pid);
    assert.ok(isAlive(app.pid), 'closing hid the window; the program runs on');

    await host.click('Open');
    shown = await windowOf(app.pid);
    assert.equal(shown.title, 'Orvella');

    // A left click on the icon shows the window again, and so does a middle click.
    for (const click of [host.activate, host.secondary]) {
      await closeWindow(env, shown.id);
      await windowGone(app.pid);
      await click();
      shown = await windowOf(app.pid);
    }

    // Maximized, hidden to the tray and shown again: it comes back maximized.
    await maximizeWindow(env, shown.id);
    await waitUntil(() => isMaximized(env, shown.id), { what: 'the window to be maximized' });
    await closeWindow(env, shown.id);
    await windowGone(app.pid);
    await host.activate();
    shown = await windowOf(app.pid);
    await waitUntil(() => isMaximized(env, shown.id), { what: 'the window shown from the tray to be maximized again' });

    // A second start while the window waits in the tray ends itself, and the window stays hidden.
    await closeWindow(env, shown.id);
    await windowGone(app.pid);
    const second = startPlain(suite, home, 'tray-second.log');
    others.push(second);
    assert.deepEqual(await withTimeout(second.exited, 20000, 'the second start to end'), { code: 0, signal: null });
    // The first copy has handled the hand-over once its item answers again; the window is still hidden.
    await host.item();
    assert.equal((await windows(env)).some((w) => w.pid === app.pid), false, 'the hidden window stays hidden');

    // Quit from the tray while hidden: status 1, and the next start opens a visible window.
    await host.click('Quit');
    assert.deepEqual(await withTimeout(app.exited, 15000, 'the app to quit'), { code: 1, signal: null });
    // Quit saved the placement the window had when it went to the tray: maximized, shown.
    const saved = JSON.parse(readFileSync(join(home, 'config', 'net.orvella', '.window-state.json'), 'utf8')).main;
    assert.equal(saved.maximized, true, `saved as maximized: ${JSON.stringify(saved)}`);
    assert.equal(saved.visible, true);
    assert.ok(saved.width < 1280 && 'x' in saved, `the normal placement is kept beside it: ${JSON.stringify(saved)}`);
    const next = startPlain(suite, home, 'tray-next.log');
    others.push(next);
    const reopened = await windowOf(next.pid);
    await waitUntil(() => isMaximized(env, reopened.id), { what: 'the next start to open maximized' });
  } finally {
    for (const child of [app, ...others]) await stop(child);
    await host.stop();
  }
});

suite.test('without a tray host a close ends the program', async (t, h) => {
  const home = await homeWithTray(h);
  rmSync(trayFolder(), { recursive: true, force: true });
  const app = startPlain(suite, home, 'no-host.log');
  try {
    const shown = await windowOf(app.pid);
    // The shell writes the icon's image when the page makes the icon, host or not.
    await waitUntil(async () => existsTrayIcon(), { what: 'the page to make the tray icon' });
    await closeWindow(suite.desktop.env, shown.id);
    assert.deepEqual(await withTimeout(app.exited, 15000, 'the app to end'), { code: 0, signal: null });
  } finally {
    await stop(app);
  }
});

const trayFolder = () => join(suite.desktop.env.XDG_RUNTIME_DIR, 'net.orvella', 'tray');

function existsTrayIcon() {
  try {
    return statSync(join(trayFolder(), 'net.orvella-tray.png')).isFile();
  } catch {
    return false;
  }
}
