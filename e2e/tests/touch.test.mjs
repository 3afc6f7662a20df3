// Touch gestures in the real page, through pointer events of the type "touch"
// as a touch screen delivers them: in the zapping layout (a wide window, the
// dashboard beside the list) a sideways drag on the list changes no tab and
// leaves the list as it was, and a swipe on the big logo that changes station
// leaves the logos drawn once, not tiled.
import assert from 'node:assert/strict';
import { defineSuite } from '../lib/suite.mjs';

const suite = defineSuite(import.meta.url);

/** A touch drag on the element `selector`, from and to points given relative to its middle. */
const drag = (app, selector, dx, dy = 0) =>
  app.run(`
    const el = document.querySelector(${JSON.stringify(selector)});
    const r = el.getBoundingClientRect();
    const x = r.left + r.width / 2, y = r.top + r.height / 2;
    const send = (type, px, py) => el.dispatchEvent(new PointerEvent(type, { pointerId: 11, pointerType: 'touch',
      isPrimary: true, clientX: px, clientY: py, bubbles: true, cancelable: true }));
    send('pointerdown', x, y);
    for (let i = 1; i <= 5; i++) send('pointermove', x + (${dx} * i) / 5, y + (${dy} * i) / 5);
    send('pointerup', x + ${dx}, y + ${dy});`);

suite.test('in the zapping layout a sideways drag leaves the list as it was, and a logo swipe leaves the logos untiled', async (t, h) => {
  const app = await h.launch();
  await app.waitForScript(`return document.querySelectorAll('#browseList .tile').length > 1
    && !document.querySelector('#modepanel button[disabled]')`, { timeout: 30000, what: 'the home list' });
  await app.run(`ORV.playerEvents.on('stationSelected', (e) => { window.__lastStarted = e.id; });`);
  await app.driver.findElement({ css: '#browseList .tile' }).click();
  await app.waitForScript(`return ORV.mediaState() === 1 && document.getElementById('tabby').classList.contains('pivotZapping')
    && getComputedStyle(document.getElementById('tabby')).display !== 'none'`,
  { timeout: 30000, what: 'a station playing with the list beside the dashboard' });
  const tabBefore = await app.run(`return document.getElementById('tabby').dataset.selectedIndex`);

  for (const dx of [-90, -120, 90]) {
    await drag(app, '#browseTab', dx);
    await app.waitForScript(`return !document.getElementById('browseTab').getAttribute('style')`,
      { timeout: 5000, what: `the list's swipe styles to go after a ${dx} px drag` });
    assert.equal(await app.run(`return document.getElementById('tabby').dataset.selectedIndex`), tabBefore, 'no tab change');
  }

  const playing = await app.run(`return window.__lastStarted`);
  await drag(app, '#biglogo', -160);
  await app.waitForScript(`return ORV.mediaState() === 1 && window.__lastStarted !== ${JSON.stringify(playing)}`,
    { timeout: 30000, what: 'the swipe to play another station' });
  await app.waitForScript(`return !document.getElementById('biglogo').style.transition`, { timeout: 5000, what: 'the logo to settle' });
  const logo = await app.run(`const s = getComputedStyle(document.getElementById('biglogo'));
    return { repeat: s.backgroundRepeat, size: s.backgroundSize };`);
  assert.deepEqual(logo, { repeat: 'no-repeat', size: 'contain' });
  await h.quit(app);
});
