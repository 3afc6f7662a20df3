// The app driven from the keyboard through WebDriver's key actions: Tab into
// the list and arrows between tiles, Space and Enter start stations, the
// volume keys on the dashboard, the digit keys between tabs, Backspace in the
// search box edits text, and Backspace and Escape elsewhere go back; and a
// walk through the app with keys alone (dashboard, its menu and sleep timer,
// immersive view, zapping, settings, a suggestion), checking where focus lands.
import assert from 'node:assert/strict';
import { Button, Key } from 'selenium-webdriver';
import { clickInWindow, windows } from '../lib/desktop.mjs';
import { defineSuite } from '../lib/suite.mjs';

const suite = defineSuite(import.meta.url);

async function waitForBrowseList(app, what = 'the home country list') {
  await app.waitForScript(
    `const s = document.getElementById('tabbySurface');
     return document.querySelectorAll('#browseList .tile').length > 0 && !s.classList.contains('groupToShow')
       && !document.querySelector('#modepanel button[disabled]');`,
    { timeout: 30000, what },
  );
}

const press = (app, ...keys) => app.driver.actions().sendKeys(...keys).perform();

const focused = (app) =>
  app.run(`
    const e = document.activeElement;
    const r = e.getBoundingClientRect();
    return { id: e.id, tile: e.classList.contains('tile'), station: e.dataset.id || null,
             left: Math.round(r.left), top: Math.round(r.top), tv: document.body.classList.contains('TVStyle') };`);

const DASHBOARD_SHOWN = `return getComputedStyle(document.getElementById('radioDashboardSection')).display !== 'none'
  && !document.getElementById('radioDashboardSection').classList.contains('radioDashboardSectionOutState')`;

/** The player was asked for this station and plays. */
async function waitForPlaying(app, stationId, what) {
  await app.waitForScript(`return ORV.mediaState() === 1 && String(window.__lastStarted) === ${JSON.stringify(String(stationId))}`,
    { timeout: 30000, what });
}

suite.test('Tab enters keyboard navigation, arrows move between tiles, Space and Enter play, Escape goes back', async (t, h) => {
  const app = await h.launch();
  await waitForBrowseList(app);
  // Record which station the player was asked for, whatever its stream address looks like.
  await app.run(`ORV.playerEvents.on('stationSelected', (e) => { window.__lastStarted = e.id; });`);

  let now = await focused(app);
  for (let i = 0; i < 80 && !now.tile; i++) {
    await press(app, Key.TAB);
    now = await focused(app);
  }
  assert.equal(now.tile, true, 'Tab reaches the tiles');
  assert.equal(now.tv, true, 'keyboard navigation look is on');

  await press(app, Key.ARROW_RIGHT);
  const right = await focused(app);
  assert.equal(right.tile, true);
  assert.ok(right.left > now.left && Math.abs(right.top - now.top) < 20, `moved right: ${JSON.stringify([now, right])}`);
  await press(app, Key.ARROW_DOWN);
  const down = await focused(app);
  assert.equal(down.tile, true);
  assert.ok(down.top > right.top, `moved down: ${JSON.stringify([right, down])}`);
  await press(app, Key.ARROW_UP);
  assert.equal((await focused(app)).station, right.station, 'Up comes back to the same tile');

  await press(app, Key.SPACE);
  await waitForPlaying(app, right.station, 'Space on a tile: its station plays');
  await app.waitForScript(DASHBOARD_SHOWN, { what: 'the dashboard' });

  // Escape closes the dashboard (back), and the list is there again.
  await press(app, Key.ESCAPE);
  await app.waitForScript(`return getComputedStyle(document.getElementById('tabby')).display !== 'none'
    && document.getElementById('radioDashboardSection').classList.contains('radioDashboardSectionOutState')`, { what: 'the list after Escape' });
  // The close ends, 400 ms on, by clearing the section's inline styles (an empty attribute may stay)
  // and putting focus on the station in the player bar: a tile is chosen after that, as a user would.
  await app.waitForScript(`return !document.getElementById('radioDashboardSection').getAttribute('style')`, { what: 'the close to end' });

  // Enter on another tile starts that one.
  const other = await app.run(`
    const tile = Array.from(document.querySelectorAll('#browseList .tile')).find((t) => t.dataset.id !== arguments[0]);
    tile.focus();
    return tile.dataset.id;`, right.station);
  await press(app, Key.ENTER);
  await waitForPlaying(app, other, 'Enter on a tile: its station plays');

  // A mouse press ends keyboard navigation.
  const name = await app.driver.findElement({ id: 'radioname' });
  await app.driver.actions().move({ origin: name }).press(Button.RIGHT).release(Button.RIGHT).perform();
  assert.equal((await focused(app)).tv, false, 'a click leaves keyboard navigation');
  await h.quit(app);
});

suite.test('Up and Down between rendered tiles keep the row order; the arrows leave the volume slider; the accept code on the play button', async (t, h) => {
  const app = await h.launch();
  await waitForBrowseList(app);
  // Where the focused element is laid out on screen, its scale about its centre left out.
  const layout = () => app.run(`
    const e = document.activeElement;
    const r = e.getBoundingClientRect();
    const cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    return { station: e.dataset.id || null, tile: e.classList.contains('tile'), left: Math.round(cx - e.offsetWidth / 2),
             top: Math.round(cy - e.offsetHeight / 2), width: e.offsetWidth, height: e.offsetHeight };`);
  let now = await layout();
  for (let i = 0; i < 80 && !now.tile; i++) {
    await press(app, Key.TAB);
    now = await layout();
  }
  assert.equal(now.tile, true, 'Tab reaches the tiles');
  // The keyboard look scales the focused tile up: the geometry below is the rendered one.
  await app.waitForScript(`return getComputedStyle(document.activeElement).transform !== 'none'`, { what: 'the focused tile to be scaled' });
  // Along the first row: Down always lands in a lower row (a column with nothing below
  // it takes the nearest tile there, never the scaled tile's neighbour), Up in a higher one.
  for (let column = 0; column < 6; column++) {
    const start = await layout();
    await press(app, Key.ARROW_DOWN);
    const below = await layout();
    assert.equal(below.tile, true);
    assert.ok(below.top >= start.top + start.height / 2, `Down goes to a lower row, not beside: ${JSON.stringify([start, below])}`);
    await press(app, Key.ARROW_UP);
    const above = await layout();
    assert.ok(above.top <= below.top - below.height / 2, `Up goes to a higher row: ${JSON.stringify([below, above])}`);
    if (above.station !== start.station) break;
    await press(app, Key.ARROW_RIGHT);
    const next = await layout();
    if (!next.tile || next.left <= start.left) break;
    assert.ok(Math.abs(next.top - start.top) < start.height / 2, `Right stays in the row: ${JSON.stringify([start, next])}`);
  }

  // Focus on the volume symbol opens the slider and moves into it; there the arrows only move focus.
  const slider = () => app.run(`return { focused: document.activeElement.id === 'volumeslider', value: document.getElementById('volumeslider').value }`);
  const intoSlider = async () => {
    await app.run(`const symbol = document.getElementById('volumesymbol');
      if (getComputedStyle(symbol).display !== 'none') symbol.focus(); else document.getElementById('volumeslider').focus();`);
    await app.waitForScript(`return document.activeElement.id === 'volumeslider'`, { what: 'focus in the volume slider' });
  };
  await intoSlider();
  const before = (await slider()).value;
  for (const arrow of [Key.ARROW_UP, Key.ARROW_DOWN, Key.ARROW_RIGHT, Key.ARROW_LEFT]) {
    await intoSlider();
    await press(app, arrow);
    assert.equal((await slider()).value, before, 'an arrow does not change the volume in keyboard navigation');
  }
  assert.equal((await slider()).focused, false, 'Left leaves the slider');
  // The slider's own codes (a gamepad's stick, mapped by the host) step it by one.
  await intoSlider();
  await app.run(`for (const type of ['keydown', 'keyup']) {
    const e = new KeyboardEvent(type, { bubbles: true, cancelable: true });
    Object.defineProperty(e, 'keyCode', { value: 211 });
    document.activeElement.dispatchEvent(e);
  }`);
  assert.deepEqual(await slider(), { focused: true, value: String(Number(before) + 1) });

  // The accept code 142 on the play button pauses, as Enter does.
  await app.driver.findElement({ css: '#browseList .tile' }).click();
  await app.waitForScript(`return ORV.mediaState() === 1`, { timeout: 30000, what: 'a station to play' });
  await app.run(`const play = document.getElementById('playButton');
    play.focus();
    for (const type of ['keydown', 'keyup']) {
      const e = new KeyboardEvent(type, { bubbles: true, cancelable: true });
      Object.defineProperty(e, 'keyCode', { value: 142 });
      play.dispatchEvent(e);
    }`);
  await app.waitForScript(`return ORV.mediaState() !== 1`, { what: 'the accept code to pause' });
  await h.quit(app);
});

suite.test('the volume keys on the dashboard, the digit keys, typing in the search box, Backspace back', async (t, h) => {
  const home = h.newHome();
  let app = await h.launch(home);
  await waitForBrowseList(app);
  const volume = () => app.run(`return Number(document.getElementById('volumeslider').value)`);
  const openDashboard = async () => {
    await app.driver.findElement({ css: '#browseList .tile' }).click();
    await app.waitForScript(DASHBOARD_SHOWN, { what: 'the dashboard' });
    await app.run(`document.getElementById('volumeslider').value = '50'; document.activeElement.blur();`);
  };
  // A wide window starts in zapping mode, where Up and Down leave the volume alone.
  await openDashboard();
  await press(app, Key.ARROW_UP);
  assert.equal(await volume(), 50);
  await app.run(`localStorage.setItem('local.zappingMode', 'false')`);
  assert.equal(await h.close(app), true);
  app = await h.launch(home);
  await waitForBrowseList(app);
  await openDashboard();
  await press(app, Key.ARROW_UP);
  assert.equal(await volume(), 53);
  await press(app, Key.ARROW_DOWN, Key.ARROW_DOWN);
  assert.equal(await volume(), 47);
  await app.waitForScript(`return ['local.volume', 'roaming.volume'].some((k) => Math.abs(Number(localStorage.getItem(k)) - 0.47) < 1e-6)`,
    { what: 'the volume to be stored' });

  // Digits do nothing while the dashboard is shown; Escape goes back to the lists, where they switch tabs.
  await press(app, '2');
  assert.equal(await app.run(`return document.getElementById('tabby').dataset.selectedIndex`), '0');
  await press(app, Key.ESCAPE);
  await app.waitForScript(`return document.getElementById('radioDashboardSection').classList.contains('radioDashboardSectionOutState')`, { what: 'the lists' });
  await press(app, '2');
  await app.waitForScript(`return document.getElementById('tabby').dataset.selectedIndex === '1'`, { what: 'the favourites tab after "2"' });

  // "3" opens search with the keys in the search box; digits and Backspace edit the text there.
  await press(app, '3');
  await app.waitForScript(`return document.getElementById('tabby').dataset.selectedIndex === '3' && document.activeElement.id === 'searchbox'`,
    { what: 'the search box after "3"' });
  await press(app, 'ab1');
  await press(app, Key.BACK_SPACE);
  const search = await app.run(`return { value: document.getElementById('searchbox').value, tab: document.getElementById('tabby').dataset.selectedIndex,
    focus: document.activeElement.id }`);
  assert.deepEqual(search, { value: 'ab', tab: '3', focus: 'searchbox' });

  // Out of the field, "1" goes to browse; a genre, then Backspace goes back to the country.
  await app.run(`document.activeElement.blur()`);
  await press(app, '1');
  await app.waitForScript(`return document.getElementById('tabby').dataset.selectedIndex === '0'`, { what: 'the browse tab after "1"' });
  const homeHeader = await app.run(`return document.getElementById('headerTitleTop').textContent`);
  await app.run(`View.navigateTo('genre', { genre: 'classical' })`);
  await app.waitForScript(`return document.getElementById('headerTitleTop').textContent === 'Classical'`, { what: 'the genre list' });
  await waitForBrowseList(app, 'the genre list');
  await press(app, Key.BACK_SPACE);
  await app.waitForScript(`return document.getElementById('headerTitleTop').textContent === ${JSON.stringify(homeHeader)}`, { what: 'back to the home country' });
  assert.deepEqual(suite.service.errorReports(), []);
  await h.quit(app);
});

suite.test('the volume slider as a listener uses it: hover the button, click the slider, Home, a pause, then Right 40 times', async (t, h) => {
  const app = await h.launch();
  await waitForBrowseList(app);
  await app.driver.findElement({ css: '#browseList .tile' }).click();
  await app.waitForScript(`return ORV.mediaState() === 1`, { timeout: 30000, what: 'the station to play' });
  const state = () => app.run(`
    const slider = document.getElementById('volumeslider');
    const a = document.querySelector('audio');
    return { shown: getComputedStyle(slider).display !== 'none', value: Number(slider.value), focus: document.activeElement.id,
             media: a ? Math.round(a.volume * 100) : null, symbol: document.querySelector('#volumesymbol use').getAttribute('href') };`);
  await app.driver.actions().move({ origin: await app.driver.findElement({ id: 'volumesymbol' }) }).perform();
  await app.waitForScript(`return getComputedStyle(document.getElementById('volumeslider')).display !== 'none'`, { what: 'the slider on hover' });
  await app.driver.actions().click(await app.driver.findElement({ id: 'volumeslider' })).perform();
  await press(app, Key.HOME);
  assert.deepEqual(await state(), { shown: true, value: 0, focus: 'volumeslider', media: 0, symbol: '#volume0' });
  // A listener's pause with the pointer and focus still on the slider: it stays.
  await new Promise((done) => setTimeout(done, 2000));
  assert.equal((await state()).shown, true, 'the slider stays while the pointer and focus are on it');
  for (let i = 0; i < 40; i++) await press(app, Key.ARROW_RIGHT);
  assert.deepEqual(await state(), { shown: true, value: 40, focus: 'volumeslider', media: 40, symbol: '#volume2' });
  await app.waitForScript(`return ['local.volume', 'roaming.volume'].some((k) => Math.abs(Number(localStorage.getItem(k)) - 0.4) < 1e-6)`,
    { what: 'the volume to be stored' });
  await h.quit(app);
});

suite.test("the mouse's back and forward buttons step through the tab's lists", async (t, h) => {
  const app = await h.launch();
  await waitForBrowseList(app);
  const header = () => app.run(`return document.getElementById('headerTitleTop').textContent`);
  const home = await header();
  await app.run(`View.navigateTo('genre', { genre: 'classical' })`);
  await app.waitForScript(`return document.getElementById('headerTitleTop').textContent === 'Classical'`, { what: 'the genre list' });
  await waitForBrowseList(app, 'the genre list');
  const pid = app.pid();
  const [own] = (await windows(app.env)).filter((w) => w.pid === pid);
  assert.ok(own, 'the app window');
  await clickInWindow(app.env, own.id, 8);
  await app.waitForScript(`return document.getElementById('headerTitleTop').textContent === ${JSON.stringify(home)}`, { what: 'back after button 8' });
  await waitForBrowseList(app, 'the home list again');
  await clickInWindow(app.env, own.id, 9);
  await app.waitForScript(`return document.getElementById('headerTitleTop').textContent === 'Classical'`, { what: 'forward after button 9' });
  assert.equal(await header(), 'Classical');
  await h.quit(app);
});

/** Presses Tab until `id` has focus (the page's own focus order); false when it never does. */
async function tabTo(app, id, most = 60) {
  let found = false;
  for (let i = 0; i < most && !found; i++) {
    found = (await focused(app)).id === id;
    if (!found) await press(app, Key.TAB);
  }
  return found;
}

const STATION_IN_BAR = JSON.stringify(['radioname', 'rnoLabels', 'playButton']);

const focusIsPlaced = (app, what) =>
  app.waitForScript(`const e = document.activeElement;
    return e && e !== document.body && e.getClientRects().length > 0 ? e.id || e.className : null`, { what: `focus on a control ${what}` });

suite.test('without a mouse: a station, its dashboard and menu, the sleep timer, the immersive view, zapping, settings, a suggestion', async (t, h) => {
  const home = h.newHome();
  let app = await h.launch(home);
  await waitForBrowseList(app);
  // Zapping starts off here (a wide window starts with it on); its button is tried below.
  await app.run(`localStorage.setItem('local.zappingMode', 'false')`);
  assert.equal(await h.close(app), true);
  app = await h.launch(home);
  await waitForBrowseList(app);
  await app.run(`ORV.playerEvents.on('stationSelected', (e) => { window.__lastStarted = e.id; });`);

  // A tile, Enter: the station plays on its dashboard.
  await press(app, Key.TAB);
  let now = await focused(app);
  for (let i = 0; i < 40 && !now.tile; i++) {
    await press(app, Key.TAB);
    now = await focused(app);
  }
  await press(app, Key.ENTER);
  await waitForPlaying(app, now.station, 'Enter on a tile');
  await app.waitForScript(DASHBOARD_SHOWN, { what: 'the dashboard' });
  // Once open, in keyboard navigation, the dashboard puts focus on the station's name.
  await app.waitForScript(`return document.activeElement.id === 'radioname'`, { what: 'focus on the station name' });

  // Escape closes it and leaves focus on the player bar's station.
  await press(app, Key.ESCAPE);
  await app.waitForScript(`return document.getElementById('radioDashboardSection').classList.contains('radioDashboardSectionOutState')`, { what: 'the lists' });
  // The close ends by clearing the section's inline styles and placing focus on the player bar.
  // (The web view may keep an empty style attribute after the styles are removed.)
  await app.waitForScript(`return !document.getElementById('radioDashboardSection').getAttribute('style')
    && ${STATION_IN_BAR}.includes(document.activeElement.id)`, { what: 'focus on the player bar after the dashboard' });

  // Settings with "4", Escape, focus back on its button.
  await press(app, '4');
  await app.waitForScript(`return document.activeElement.id === 'setts1Tab'`, { what: 'the settings panel' });
  await press(app, Key.ESCAPE);
  await app.waitForScript(`return document.getElementById('settingsMenu').style.display === 'none'
    && document.activeElement === document.getElementById('settingsButton').closest('button')`, { what: 'settings closed, focus on its button' });

  // A suggestion chosen with the arrows and Enter; one Escape leaves its dashboard.
  await press(app, '3');
  await app.waitForScript(`return document.activeElement.id === 'searchbox'`, { what: 'the search box' });
  const name = await app.run(`return document.getElementById('radioname').textContent`);
  await press(app, 'Lon');
  await app.waitForScript(`return document.querySelectorAll('#suggestionsBox .searchSuggestion').length > 1`, { what: 'suggestions' });
  await press(app, Key.ARROW_DOWN);
  const suggestion = await focused(app);
  assert.ok(suggestion.station, `a suggestion has focus: ${JSON.stringify(suggestion)}`);
  await press(app, Key.ENTER);
  await waitForPlaying(app, suggestion.station, 'Enter on a suggestion');
  await app.waitForScript(DASHBOARD_SHOWN, { what: 'the dashboard of the suggestion' });
  assert.notEqual(await app.run(`return document.getElementById('radioname').textContent`), name);
  await app.waitForScript(`return ${STATION_IN_BAR}.includes(document.activeElement.id)`, { what: 'the dashboard opened' });
  await press(app, Key.ESCAPE);
  await app.waitForScript(`return document.getElementById('radioDashboardSection').classList.contains('radioDashboardSectionOutState')`,
    { what: 'one Escape to leave the dashboard' });
  await app.waitForScript(`return !document.getElementById('radioDashboardSection').getAttribute('style')`, { what: 'the close to end' });

  // Enter on the station's name (or the song in its place) opens the dashboard again.
  await app.waitForScript(`return ['radioname', 'rnoLabels'].includes(document.activeElement.id)`, { what: 'focus on the station in the player bar' });
  await press(app, Key.ENTER);
  await app.waitForScript(DASHBOARD_SHOWN, { what: 'the dashboard again, from the station name' });
  // Its opening ends with the list put away (and focus placed again).
  await app.waitForScript(`return getComputedStyle(document.getElementById('tabby')).display === 'none'`, { what: 'the dashboard opened' });

  // The dashboard menu: the sleep timer's first time, chosen with Enter.
  assert.equal(await tabTo(app, 'showMoreDashboardItems'), true, 'Tab reaches the dashboard menu');
  await press(app, Key.ENTER);
  await app.waitForScript(`return document.activeElement.id === 'timerButtonLi'`, { what: 'the menu with focus on the timer' });
  await press(app, Key.ENTER);
  const minutes = await app.waitForScript(`const e = document.activeElement;
    return e.closest('#timerSelectionMenu') ? e.dataset.minutes : null`, { what: 'focus on the first time' });
  assert.match(minutes, /^\d+$/);
  await press(app, Key.ENTER);
  await app.waitForScript(`return document.getElementById('timerStatus').style.display !== 'none'`, { what: 'the timer running' });

  // The immersive view from the same menu, and Escape out of it.
  assert.equal(await tabTo(app, 'showMoreDashboardItems'), true);
  await press(app, Key.ENTER);
  await app.waitForScript(`return document.activeElement.id === 'timerButtonLi'`, { what: 'the menu' });
  await press(app, Key.ARROW_DOWN);
  assert.equal((await focused(app)).id, 'fullscreenButtonLi');
  await press(app, Key.ENTER);
  await app.waitForScript('return ORV.isImmersive() && !!document.fullscreenElement', { what: 'the immersive view' });
  await press(app, Key.ESCAPE);
  await app.waitForScript('return !ORV.isImmersive() && !document.fullscreenElement', { what: 'Escape to end the immersive view' });
  await focusIsPlaced(app, 'after the immersive view');

  // Zapping with its button.
  assert.equal(await tabTo(app, 'zappingButton'), true, 'Tab reaches the zapping button');
  await press(app, Key.ENTER);
  await app.waitForScript(`return localStorage.getItem('local.zappingMode') === 'true'`, { what: 'zapping on' });
  assert.deepEqual(suite.service.errorReports(), []);
  await h.quit(app);
});
