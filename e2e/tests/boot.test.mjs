// First run of the real app against the demo service: the page boots to its
// first screen, stores its start counters and reports no page error.
import assert from 'node:assert/strict';
import { defineSuite } from '../lib/suite.mjs';
import { waitUntil } from '../lib/wait.mjs';

const suite = defineSuite(import.meta.url);

suite.test('first run reaches the first screen without a page error', async (t, h) => {
  const app = await h.launch();

  // The post-start step shows "selectionThing"; the splash cover is hidden by then.
  await app.waitForVisible('#selectionThing', { timeout: 30000 });
  await app.waitForScript(
    `const s = document.getElementById('splashScreenWeb');
     return !!s && getComputedStyle(s).display === 'none';`,
    { what: 'the splash cover to be gone' },
  );

  const stored = await app.localStorage();
  assert.equal(stored['local.apiversion'], '5.1');
  assert.equal(stored['roaming.howManyTimesAppOpened'], '1');

  // A deliberate uncaught error with a long stack must reach the service as
  // "ER": that shows reporting works, and anything reported before it
  // arrived was an error of the boot itself.
  const probe = `e2e probe ${Date.now()}`;
  await app.run(
    `const e = new Error(arguments[0]);
     e.stack = arguments[0] + '\\n' + 'at a deliberately uncaught error thrown by the end-to-end suite';
     setTimeout(() => { throw e; });`,
    probe,
  );
  const reports = await waitUntil(
    () => {
      const all = suite.service.errorReports();
      return all.some((r) => r.text.includes(probe)) && all;
    },
    { timeout: 15000, what: 'the probe error to be reported with "ER"' },
  );
  assert.deepEqual(
    reports.map((r) => r.text),
    [reports.find((r) => r.text.includes(probe)).text],
    'the only page error reported is the probe',
  );
  assert.match(reports[0].userAgent, /AppleWebKit/);
});
