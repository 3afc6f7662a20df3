// Failure notices in the real app: a service that refuses this version (410),
// one that limits requests (429), an unreachable service with and without a
// working status endpoint.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { defineSuite } from '../lib/suite.mjs';
import { freePort, startService } from '../lib/service.mjs';
import { waitUntil } from '../lib/wait.mjs';

const suite = defineSuite(import.meta.url);

/** Runs `fn` with the suite's launches pointed at `service` instead of the suite's own. */
async function pointedAt(service, fn) {
  const own = suite.service;
  suite.service = service;
  try {
    return await fn();
  } finally {
    suite.service = own;
  }
}

async function extraService(name, args) {
  const dir = join(suite.dir, name);
  mkdirSync(dir, { recursive: true });
  return startService(dir, { args });
}

/** A service address nobody listens on. */
async function nobody() {
  const base = `http://127.0.0.1:${await freePort()}/`;
  return { base, siteUrl: base, statusUrl: `${base}status.php`, logPath: '', log: () => '', errorReports: () => [] };
}

const NOTICE = `
  const box = document.getElementById('notificationsBox');
  const link = document.getElementById('notificationLink');
  return {
    open: box.style.display === 'block',
    title: document.getElementById('notificationTitle').textContent,
    body: document.getElementById('notificationBody').textContent,
    link: link.style.display !== 'none' ? link.textContent : '',
    dismiss: document.getElementById('notificationDismissButton').textContent,
    dontShowAgain: getComputedStyle(document.getElementById('notificationDontShowAgain')).display,
    hidden: ['tabby', 'header', 'playerBar'].filter((id) => getComputedStyle(document.getElementById(id)).display === 'none'),
  };`;

const waitForNotice = (app, test, what) =>
  app.waitForScript(`const n = (() => { ${NOTICE} })(); return n.open && (${test})(n) && n;`, { timeout: 30000, what });

suite.test('a service that no longer accepts this version leaves only the "deadApi" notice', async (t, h) => {
  const service = await extraService('dead-api', ['--min-app-version', '99.0.0']);
  try {
    const app = await pointedAt(service, () => h.launch());
    const n = await waitForNotice(app, (n) => n.title.startsWith("We're sorry"), 'the deadApi notice');
    assert.equal(n.title, "We're sorry but this version of Orvella is no longer active. Update required.");
    assert.match(n.body, /^For more info, please read our FAQ at .*support\/app-troubleshooting\/update-required$/);
    assert.equal(n.dismiss, 'Check for updates');
    assert.deepEqual(n.hidden, ['tabby', 'header', 'playerBar']);
  } finally {
    await service.stop();
  }
});

suite.test('a service limiting requests shows "tooMany"', async (t, h) => {
  const service = await extraService('too-many', ['--rate-limit', '1']);
  try {
    const app = await pointedAt(service, () => h.launch());
    // Start-up itself goes over the limit; a station request would too.
    await app.run('setTimeout(() => ORV._playRadio(1, { stayOnView: true }), 1500)');
    const n = await waitForNotice(app, (n) => n.body.startsWith('You are going too fast'), 'the tooMany notice');
    assert.equal(n.title, 'Failed to connect to Orvella services');
    assert.equal(n.link, '');
  } finally {
    await service.stop();
  }
});

suite.test('an unreachable service shows "cantConnect" with the troubleshooting list and no Retry', async (t, h) => {
  const app = await pointedAt(await nobody(), () => h.launch());
  const n = await waitForNotice(app, (n) => n.body.length > 0, 'the cantConnect notice with its status check');
  assert.equal(n.title, 'Failed to connect to Orvella services');
  assert.match(n.body, /^Generic network error\. You can try the following:• /);
  assert.equal(n.link, '');
  assert.equal(n.dontShowAgain, 'none');
});

suite.test('with the status endpoint answering "maintenance", the notice says so and offers Retry', async (t, h) => {
  const status = await extraService('maintenance', ['--status', 'maintenance']);
  try {
    const down = await nobody();
    const app = await pointedAt({ ...down, statusUrl: status.statusUrl }, () => h.launch());
    const n = await waitForNotice(app, (n) => n.link === 'Retry', 'the maintenance notice');
    assert.equal(n.body, "Orvella services are under maintenance. We'll be back shortly.");
  } finally {
    await status.stop();
  }
});

suite.test('a refused installation ("invalidAccess") recovers once the access page has been read', async (t, h) => {
  const service = await extraService('access-check', ['--access-check']);
  const lines = (action) => service.log().split('\n').filter((l) => l.includes(` a=${action} `));
  try {
    const app = await pointedAt(service, () => h.launch());
    // The first list is refused too, and its "cantConnect" may fill the box after the
    // access error; the hidden page is the access error's alone.
    await waitForNotice(app, (n) => n.hidden.length === 3, 'the access error hiding the page');
    assert.match(lines('SN')[0] ?? '', / 401 /);
    // The page is read through the shell's HTTP client: no frame of the service's origin.
    await app.waitForScript('return document.querySelector("iframe") === null', { what: 'no frame' });
    await waitUntil(() => lines('TAU').length > 0, { timeout: 15000, what: 'the access page read' });
    assert.match(lines('TAU')[0], / 200 /);
    const refusedBefore = service.log().split('\n').filter((l) => / 401 /.test(l)).length;

    // Its cookie sits in the session the service requests use: after a reload the
    // same app is served again.
    await app.driver.navigate().refresh();
    await app.waitForPage();
    await app.waitForScript('return document.querySelectorAll("#browseList .tile").length > 0', {
      timeout: 30000,
      what: 'the own country listed after the reload',
    });
    await waitUntil(() => lines('SN').length > 1, { timeout: 15000, what: 'the announcement asked again' });
    assert.match(lines('SN')[1], / 200 /);
    const refusedAfter = service.log().split('\n').filter((l) => / 401 /.test(l)).length;
    assert.equal(refusedAfter, refusedBefore, 'nothing refused after the access page');
    const notice = await app.run(`${NOTICE}`);
    assert.notEqual(notice.body, 'Access Error');
  } finally {
    await service.stop();
  }
});
