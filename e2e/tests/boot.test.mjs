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

  // Anything the page reported so far is a boot error; show its stack.
  assert.deepEqual(suite.service.errorReports(), []);

  // The check above means something only if reporting works: an uncaught
  // error with a long stack must reach the service as "ER".
  const probe = `e2e probe ${Date.now()}`;
  await app.run(
    `const e = new Error(arguments[0]);
     e.stack = arguments[0] + '\\n' + 'at a deliberately uncaught error thrown by the end-to-end suite';
     setTimeout(() => { throw e; });`,
    probe,
  );
  const reports = await waitUntil(
    () => {
      const found = suite.service.errorReports().filter((r) => r.text.includes(probe));
      return found.length > 0 && found;
    },
    { timeout: 15000, what: 'the probe error to be reported with "ER"' },
  );
  assert.equal(reports.length, 1);
  assert.match(reports[0].userAgent, /AppleWebKit/);
});
