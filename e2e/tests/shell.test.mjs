// What the shell guarantees the page and the desktop: its asset table, the
// grants of its bridge, one running copy per session, and the window's
// placement across runs.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { defineSuite } from '../lib/suite.mjs';
import { isAlive, stop } from '../lib/procs.mjs';
import { startPlain } from '../lib/app.mjs';
import { windows } from '../lib/desktop.mjs';
import { waitUntil, withTimeout } from '../lib/wait.mjs';

const suite = defineSuite(import.meta.url);

suite.test('page requests are answered from the asset table only', async (t, h) => {
  const app = await h.launch();
  const cases = [
    ['index.html', 200],
    ['system/app', 200],
    ['no/such/file.js', 404],
    ['system/strings/xx/resources.resjson', 404],
  ];
  const statuses = await app.runAsync(
    `const out = {};
     for (const [path] of args[0]) out[path] = (await fetch('/' + path, { cache: 'no-store' })).status;
     return out;`,
    cases,
  );
  assert.deepEqual(statuses, Object.fromEntries(cases));
});

suite.test('bridge calls outside the grants are refused', async (t, h) => {
  const app = await h.launch();
  const status = suite.service.statusUrl;
  // [what, cmd, args, expected]: "ok" or a pattern the refusal text matches.
  const cases = [
    ['HTTP to the service', 'http.fetch', { id: 'e2e-1', url: status, method: 'GET', headers: {} }, 'ok'],
    ['HTTP to a file: address', 'http.fetch', { id: 'e2e-2', url: 'file:///etc/hostname', method: 'GET', headers: {} }, /^permission denied/],
    ['HTTP to a data: address', 'http.fetch', { id: 'e2e-3', url: 'data:text/plain,x', method: 'GET', headers: {} }, /^permission denied/],
    ['opener with a file: address', 'opener.open', { url: 'file:///etc/hostname' }, /^permission denied/],
    ['named command "dpkg-exists"', 'command.execute', { name: 'dpkg-exists' }, 'ok'],
    ['another command name', 'command.execute', { name: 'sh' }, /^permission denied/],
    ['extra arguments to a named command', 'command.execute', { name: 'dpkg-exists', args: ['-a'] }, /^(permission denied|invalid argument)/],
    ['an unknown bridge command', 'process.spawn', { program: 'sh' }, /^(permission denied|unknown command)/],
  ];
  for (const [what, cmd, args, expected] of cases) {
    const reply = await app.bridge(cmd, args);
    if (expected === 'ok') {
      assert.ok(!('error' in reply), `${what}: refused with "${reply.error}"`);
    } else {
      assert.ok('error' in reply, `${what}: was allowed (${JSON.stringify(reply.ok)})`);
      assert.match(reply.error, expected, what);
    }
  }
  // The allowed calls did their work.
  const fetched = await app.bridge('http.fetch', { id: 'e2e-4', url: status, method: 'GET', headers: {} });
  assert.equal(fetched.ok.status, 200);
  const probe = await app.bridge('command.execute', { name: 'dpkg-exists' });
  assert.equal(typeof probe.ok.code, 'number');
});

suite.test('a same-origin frame reaches neither the bridge handler nor its event', async (t, h) => {
  const app = await h.launch();
  const result = await app.runAsync(`
    const frame = document.createElement('iframe');
    document.body.appendChild(frame);
    const inFrame = (source) => frame.contentWindow.eval(source);
    const seen = [];
    const listen = (e) => seen.push(String(e.detail));
    document.addEventListener('orvella-bridge-reply', listen, true);
    let handler;
    try {
      // The parent's handler, called with a message made in the frame.
      const reply = await inFrame("parent.webkit.messageHandlers.orvella.postMessage({ cmd: 'app.info', args: {} })");
      handler = { ok: reply };
    } catch (e) {
      handler = { error: String(e && e.message || e) };
    }
    // The bridge's own event, dispatched on the parent's document.
    inFrame("parent.document.dispatchEvent(new CustomEvent('orvella-bridge-call', { detail: 'forged ' + JSON.stringify({ cmd: 'app.info', args: {} }) }))");
    // The page's own call is answered after anything sent before it.
    const own = await window.webkit.messageHandlers.orvella.postMessage({ cmd: 'app.info', args: {} });
    document.removeEventListener('orvella-bridge-reply', listen, true);
    frame.remove();
    return { handler, seen, own: Boolean(own && own.ok && own.ok.name) };
  `);
  assert.ok('error' in result.handler, `the frame's call was answered: ${JSON.stringify(result.handler)}`);
  assert.match(result.handler.error, /^permission denied/);
  assert.deepEqual(result.seen, [], 'no answer reached the document');
  assert.equal(result.own, true, "the page's own call still works");
});

suite.test('a second start exits while the first keeps running', async (t, h) => {
  // Both copies are started as a user starts them: the guard is the session
  // bus name, which automation sessions do not hold.
  const { env } = suite.desktop;
  const home = h.newHome();
  const first = startPlain(suite, home, 'first-copy.log');
  const second = { child: null };
  try {
    const [shown] = await waitUntil(async () => {
      const own = (await windows(env)).filter((w) => w.pid === first.pid);
      return own.length > 0 && own;
    }, { what: 'the first copy to show its window' });
    assert.equal(shown.title, 'Orvella');

    second.child = startPlain(suite, home, 'second-copy.log');
    const { code, signal } = await withTimeout(second.child.exited, 20000, 'the second start to exit');
    assert.deepEqual({ code, signal }, { code: 0, signal: null });

    assert.ok(isAlive(first.pid), 'the first copy still runs');
    const now = await windows(env);
    assert.deepEqual(now.map((w) => w.id), [shown.id], "still exactly the first copy's window");
  } finally {
    await stop(second.child);
    await stop(first);
  }
});

suite.test('a window closed maximized reopens maximized', async (t, h) => {
  const home = h.newHome();
  const first = await h.launch(home);
  assert.equal((await first.bridge('window.isMaximized', {})).ok, false, 'a first start is not maximized');
  assert.ok(!('error' in (await first.bridge('window.toggleMaximize', {}))));
  await waitUntil(async () => (await first.bridge('window.isMaximized', {})).ok === true, {
    what: 'the window to be maximized',
  });
  assert.equal(await h.close(first), true, 'the app ended when its window was closed');

  const second = await h.launch(home);
  await waitUntil(async () => (await second.bridge('window.isMaximized', {})).ok === true, {
    timeout: 10000,
    what: 'the reopened window to be maximized',
  });
  const rect = await second.driver.manage().window().getRect();
  assert.ok(rect.width > 1030, `the maximized window spans the screen (width ${rect.width})`);
});

suite.test('a run that opens and closes maximized keeps the normal placement for later', async (t, h) => {
  const home = h.newHome();
  const stored = () => JSON.parse(readFileSync(join(home, 'config', 'net.orvella', '.window-state.json'), 'utf8')).main;
  const first = await h.launch(home);
  assert.equal(await h.close(first), true);
  const normal = stored();
  assert.equal(normal.maximized, false);
  assert.ok('x' in normal && 'y' in normal, `a normal close stores the position: ${JSON.stringify(normal)}`);

  const second = await h.launch(home);
  await second.bridge('window.toggleMaximize', {});
  await waitUntil(async () => (await second.bridge('window.isMaximized', {})).ok === true, { what: 'the window to be maximized' });
  assert.equal(await h.close(second), true);

  // Opened maximized and closed so: the normal size and position are still the first run's.
  const third = await h.launch(home);
  await waitUntil(async () => (await third.bridge('window.isMaximized', {})).ok === true, { what: 'the window to reopen maximized' });
  assert.equal(await h.close(third), true);
  const kept = stored();
  assert.equal(kept.maximized, true);
  assert.deepEqual([kept.x, kept.y, kept.width, kept.height], [normal.x, normal.y, normal.width, normal.height]);

  // Unmaximized later, the window goes back to that placement, on screen.
  const fourth = await h.launch(home);
  await waitUntil(async () => (await fourth.bridge('window.isMaximized', {})).ok === true, { what: 'the window to reopen maximized' });
  await fourth.bridge('window.toggleMaximize', {});
  await waitUntil(async () => (await fourth.bridge('window.isMaximized', {})).ok === false, { what: 'the window to be unmaximized' });
  assert.equal(await h.close(fourth), true);
  const back = stored();
  assert.deepEqual([back.x, back.y, back.width, back.height], [normal.x, normal.y, normal.width, normal.height]);
});
