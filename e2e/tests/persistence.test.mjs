// Stored data outlives the app: a second run with the same home reads what
// the first wrote; a run with another home does not see it.
import assert from 'node:assert/strict';
import { defineSuite } from '../lib/suite.mjs';

const suite = defineSuite(import.meta.url);

suite.test('settings written in one run are read back after a restart with the same home', async (t, h) => {
  const home = h.newHome();
  const first = await h.launch(home);
  await first.waitForVisible('#selectionThing', { timeout: 30000 });
  assert.equal((await first.localStorage())['roaming.howManyTimesAppOpened'], '1');
  // A setting of our own, written the way the page writes every setting.
  await first.run('localStorage.setItem("local.e2eMarker", "written by the first run")');
  assert.equal(await h.close(first), true, 'the first run ended when its window was closed');

  const second = await h.launch(home);
  await second.waitForVisible('#selectionThing', { timeout: 30000 });
  const stored = await second.localStorage();
  assert.equal(stored['local.e2eMarker'], 'written by the first run');
  // The start counter was read back from the first run and counted on.
  assert.equal(stored['roaming.howManyTimesAppOpened'], '2');
  assert.equal(stored['local.apiversion'], '5.1');
  await h.close(second);

  const other = await h.launch();
  await other.waitForVisible('#selectionThing', { timeout: 30000 });
  const fresh = await other.localStorage();
  assert.equal(fresh['local.e2eMarker'], undefined);
  assert.equal(fresh['roaming.howManyTimesAppOpened'], '1');
});
