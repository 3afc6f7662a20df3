// The desktop's side of the player, on the suite's private session bus: the
// media player the web view publishes (read back with gdbus) carries the
// station, its logo and the song, and its Pause, Play and Next reach the player;
// a dropped stream (a stop in Data saving, a sleep timer's end) is Paused there
// and Play brings the sound back; with the window hidden the song still
// reaches the desktop and the listened time keeps the clock's pace; the
// immersive view goes full screen, pans its picture, ends with Escape and is
// never restored at the next start; the screen wake lock is the app's alone.
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { By, Key } from 'selenium-webdriver';
import { recordPeak } from '../lib/desktop.mjs';
import { defineSuite } from '../lib/suite.mjs';
import { sleep, waitUntil } from '../lib/wait.mjs';

const run = promisify(execFile);
const suite = defineSuite(import.meta.url);
const MPRIS_PATH = '/org/mpris/MediaPlayer2';
const PLAYER = 'org.mpris.MediaPlayer2.Player';

/** A playable demo station (plain MP3, now-playing data, not dead) with a square logo. */
function demoStation() {
  const out = execFileSync(
    'sqlite3',
    ['-readonly', '-json', join(suite.dir, 'service.db'),
     "SELECT id, name, logo_version, bitrate, bitrate_hq FROM station WHERE stream LIKE '%/live.mp3' AND dead = 0 AND play_mode = '' AND sl = 1 ORDER BY id LIMIT 1"],
    { encoding: 'utf8' },
  );
  return JSON.parse(out)[0];
}

async function gdbus(...args) {
  const { stdout } = await run('gdbus', args, { env: suite.desktop.env });
  return stdout.trim();
}

/** Names on the bus that are media players. */
async function mediaPlayers() {
  const names = await gdbus('call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
    '--method', 'org.freedesktop.DBus.ListNames');
  return [...names.matchAll(/'(org\.mpris\.MediaPlayer2\.[^']+)'/g)].map((m) => m[1]);
}

const property = (name, iface, prop) =>
  gdbus('call', '--session', '--dest', name, '--object-path', MPRIS_PATH,
    '--method', 'org.freedesktop.DBus.Properties.Get', iface, prop);

const callPlayer = (name, method) =>
  gdbus('call', '--session', '--dest', name, '--object-path', MPRIS_PATH, '--method', `${PLAYER}.${method}`);

/** One text entry of the metadata as gdbus prints it: 'key': <'text'> or <['text']> (or "text" when it holds a '). */
function metadataText(metadata, key) {
  const m = new RegExp(`'${key}': <\\[?(['"])((?:(?!\\1)[^\\\\]|\\\\.)*)\\1`).exec(metadata);
  return m ? m[2].replace(/\\(.)/g, '$1') : null;
}

async function waitForBrowseList(app) {
  await app.waitForScript(
    `return document.querySelectorAll('#browseList .tile').length > 0 && !document.querySelector('#modepanel button[disabled]');`,
    { timeout: 30000, what: 'the home country list' },
  );
}

const STATE = `
  const a = document.getElementById('orvellaPlayer');
  return { state: ORV.mediaState(), paused: a ? a.paused : true, time: a ? a.currentTime : 0 };`;

async function waitForPlaying(app, what) {
  const first = await waitUntil(async () => {
    const p = await app.run(STATE);
    return p.state === 1 && !p.paused && p;
  }, { timeout: 30000, what: `${what}: playing` });
  await waitUntil(async () => (await app.run(STATE)).time > first.time + 1, { timeout: 30000, what: `${what}: time to advance` });
}

const nowPlayingText = (app) =>
  app.run(`const s = document.getElementById('songRNO').textContent, a = document.getElementById('artistRNO').textContent;
           return a ? s + ' - ' + a : '';`);

suite.test('the desktop sees the station, its logo and the song, and its Pause, Play and Next reach the player', async (t, h) => {
  const app = await h.launch();
  await waitForBrowseList(app);
  const station = demoStation();
  await app.run('ORV._playRadio(arguments[0], { stayOnView: true });', station.id);
  await waitForPlaying(app, station.name);
  const text = await waitUntil(() => nowPlayingText(app), { timeout: 20000, what: 'song and artist' });

  const [name] = await waitUntil(async () => {
    const names = await mediaPlayers();
    return names.length > 0 && names;
  }, { timeout: 30000, what: 'a media player on the session bus' });
  // The web view names its player after the application's id.
  assert.match(name, /^org\.mpris\.MediaPlayer2\.net\.orvella\./);
  const metadata = await waitUntil(async () => {
    const m = await property(name, PLAYER, 'Metadata');
    return metadataText(m, 'xesam:artist') === text && m;
  }, { timeout: 10000, what: 'the song in the published metadata' });
  const identity = await property(name, 'org.mpris.MediaPlayer2', 'Identity');
  const desktopEntry = await property(name, 'org.mpris.MediaPlayer2', 'DesktopEntry');
  t.diagnostic(`bus name: ${name}`);
  t.diagnostic(`Metadata: ${metadata}`);
  t.diagnostic(`Identity: ${identity}; DesktopEntry: ${desktopEntry}`);
  assert.equal(metadataText(metadata, 'xesam:title'), station.name);
  // The station's square logo at the window's scale (1), from the service, as the artwork.
  const artUrl = metadataText(metadata, 'mpris:artUrl');
  assert.equal(artUrl, `${suite.service.siteUrl}assets/images/radio/${station.id}/s1x.png?v=${station.logo_version}`);
  const logo = await fetch(artUrl);
  assert.equal(logo.status, 200, `the artwork ${artUrl} loads`);
  assert.equal(logo.headers.get('content-type'), 'image/png');
  assert.match(identity, /'Orvella'/);
  // DesktopEntry is not asserted: WebKitGTK 2.50's player always answers '' (app id and prgname are net.orvella).

  await callPlayer(name, 'Pause');
  await waitUntil(async () => {
    const p = await app.run(STATE);
    return p.state === 0 && p.paused;
  }, { timeout: 10000, what: 'the player to pause on the desktop\'s Pause' });
  assert.match(await property(name, PLAYER, 'PlaybackStatus'), /'Paused'/);
  await callPlayer(name, 'Play');
  await waitForPlaying(app, 'after the desktop\'s Play');

  // The desktop's Next steps to the next station of the list (zapping is built in).
  t.diagnostic(`CanGoNext: ${await property(name, PLAYER, 'CanGoNext')}`);
  t.diagnostic(`the page's handlers: ${(await app.run('return ORV.desktopActions()')).join(', ')}`);
  const radioName = () => app.run("return document.getElementById('radioname').textContent");
  await callPlayer(name, 'Next');
  await waitUntil(async () => (await radioName()) !== station.name,
    { timeout: 20000, what: 'another station after the desktop\'s Next' });
  await waitForPlaying(app, 'the next station');
  // Back to the station whose demo track the rest of the test follows.
  await app.run('ORV._playRadio(arguments[0], { stayOnView: true });', Number(station.id));
  await waitUntil(async () => (await radioName()) === station.name,
    { timeout: 20000, what: 'the first station again' });
  await waitForPlaying(app, 'the first station again');

  // The demo changes its track every 45 s: refresh now playing until it has, then the
  // desktop has the new song within that one refresh (published 200 ms after it).
  const next = await waitUntil(async () => {
    await app.runAsync('await ORV.pollNowPlaying("update");');
    const now = await nowPlayingText(app);
    return now && now !== text && now;
  }, { timeout: 70000, interval: 3000, what: 'the next demo track' });
  await waitUntil(async () => metadataText(await property(name, PLAYER, 'Metadata'), 'xesam:artist') === next,
    { timeout: 3000, interval: 100, what: 'the new song in the published metadata' });
}, { timeout: 200000 });

/** What the player bar and the page say of the player, and what the element plays. */
const PLAYER_NOW = `
  const a = document.getElementById('orvellaPlayer');
  const use = document.querySelector('#playButton use');
  return {
    state: ORV.mediaState(),
    icon: (use.getAttribute('href') || use.getAttribute('xlink:href') || '').replace(/^#/, '').replace(/Hover$/, ''),
    src: a ? (a.currentSrc || a.src) : '',
    paused: a ? a.paused : true,
    listened: ORV.listenedSeconds(),
    bytes: ORV.dataUsedBytes(),
  };`;

const playbackStatus = async (name) => /'(\w+)'/.exec(await property(name, PLAYER, 'PlaybackStatus'))?.[1];

async function mediaPlayerName() {
  const [name] = await waitUntil(async () => {
    const names = await mediaPlayers();
    return names.length > 0 && names;
  }, { timeout: 30000, what: 'a media player on the session bus' });
  return name;
}

/** The player after a drop: Paused everywhere, the stream gone, silent, and nothing counted any more. */
async function assertDropped(app, name, what) {
  const dropped = await waitUntil(async () => {
    const p = await app.run(PLAYER_NOW);
    return p.src.endsWith('assets/audio/blank.mp3') && p && p;
  }, { timeout: 40000, what: `${what}: the stream to be dropped` });
  const at = await waitUntil(async () => {
    const p = await app.run(PLAYER_NOW);
    return p.state === 0 && p.icon === 'play' && p;
  }, { timeout: 5000, what: `${what}: the player to be Paused with the play icon (was ${JSON.stringify(dropped)})` });
  const status = await waitUntil(async () => {
    const s = await playbackStatus(name);
    return s === 'Paused' && s;
  }, { timeout: 5000, what: `${what}: the desktop to be told Paused (it says ${await playbackStatus(name)})` });
  const peak = await recordPeak(suite.desktop.env, 3000);
  const later = await app.run(PLAYER_NOW);
  assert.ok(peak < 300, `${what}: the sink is silent (peak ${peak})`);
  assert.equal(later.listened, at.listened, `${what}: the listened time stands still`);
  assert.equal(later.bytes, at.bytes, `${what}: no data is counted for a stream that is gone`);
  return status;
}

/** Play again, as the desktop or the play button does: the station's stream is back with its sound. */
async function assertSoundBack(app, station, what) {
  await waitUntil(async () => {
    const p = await app.run(PLAYER_NOW);
    return p.state === 1 && !p.paused && p.src.includes(`/streams/${station.id}/`) && p;
  }, { timeout: 30000, what: `${what}: the station's stream to play again` });
  const first = await app.run(STATE);
  await waitUntil(async () => (await app.run(STATE)).time > first.time + 1, { timeout: 30000, what: `${what}: time to advance` });
  // Any volume a fade left on the element is gone with the new stream.
  await waitUntil(async () => (await recordPeak(suite.desktop.env, 1500)) > 1000, { timeout: 15000, interval: 0, what: `${what}: sound in the sink` });
}

/** The data tab's mode slider, as the listener moves it. */
async function setDataMode(app, mode) {
  await app.run(`document.getElementById('settingsButton').closest('button').click()`);
  await app.waitForVisible('#settingsCentered');
  await app.run(`document.getElementById('setts3Tab').click()`);
  await app.waitForVisible('#dataControlMode');
  await app.run(`const r = document.getElementById('dataControlMode'); r.value = String(arguments[0]); r.dispatchEvent(new Event('change'));`, mode);
  await app.run(`document.getElementById('settingsButton').closest('button').click()`);
  await app.waitForScript(`const s = document.getElementById('settingsCentered'); return !s || !s.offsetParent`, { what: 'the settings to close' });
}

suite.test('a sleep timer\'s end and a stop in Data saving leave the player Paused for the desktop, and Play brings the sound back', async (t, h) => {
  const app = await h.launch();
  await waitForBrowseList(app);
  const station = demoStation();
  await app.run('ORV._playRadio(arguments[0]);', station.id);
  await waitForPlaying(app, station.name);
  const name = await mediaPlayerName();
  await waitUntil(async () => (await playbackStatus(name)) === 'Playing', { timeout: 10000, what: 'the desktop to be told Playing' });

  // Balanced mode: a pause keeps the stream open, and what it goes on receiving is counted.
  await app.driver.findElement(By.id('playButton')).click();
  const paused = await waitUntil(async () => {
    const p = await app.run(PLAYER_NOW);
    return p.state === 0 && p.paused && !p.src.endsWith('blank.mp3') && { ...p, at: Date.now() };
  }, { timeout: 10000, what: 'a pause that keeps the stream' });
  await sleep(6000);
  const pausedLater = { ...(await app.run(PLAYER_NOW)), at: Date.now() };
  const rate = pausedLater.src.includes('live-hq') ? station.bitrate_hq : station.bitrate;
  const pausedFor = (pausedLater.bytes - paused.bytes) / ((rate / 8) * 1024);
  assert.ok(Math.abs(pausedFor - (pausedLater.at - paused.at) / 1000) <= 2,
    `the open stream was counted for ${pausedFor.toFixed(1)} s of ${((pausedLater.at - paused.at) / 1000).toFixed(1)} s paused`);
  assert.equal(pausedLater.listened, paused.listened, 'paused time is not listened time');
  await app.driver.findElement(By.id('playButton')).click();
  await waitForPlaying(app, 'after the pause');

  // Balanced mode: the timer's end drops the stream (the element is given the silent clip).
  await app.run(`document.getElementById('showMoreDashboardItems').click()`);
  await app.waitForScript(`return document.getElementById('dashboardMoreItems').style.display === 'block'`, { what: 'the more-items panel' });
  await app.run(`document.getElementById('timerButtonLi').click()`);
  await app.run(`document.querySelector('#timerSelectionMenu [data-minutes="custom"]').click()`);
  await app.driver.findElement(By.id('customtimetext')).sendKeys('0.3');
  await app.run(`document.getElementById('setcustomtimer').click()`);
  const afterTimer = await assertDropped(app, name, 'the timer\'s end');
  t.diagnostic(`after the timer's end the desktop says ${afterTimer}`);
  await callPlayer(name, 'Play');
  await assertSoundBack(app, station, 'the desktop\'s Play after the timer');
  await app.run(`document.getElementById('showMoreDashboardItems').click()`);
  await app.run(`document.getElementById('timerButtonLi').click()`); // Turn off timer

  // Data saving: the play button's stop drops the stream; the button plays again.
  await setDataMode(app, 1);
  await app.run('ORV._playRadio(arguments[0], { stayOnView: true });', station.id);
  await waitForPlaying(app, 'in Data saving');
  await waitUntil(async () => (await app.run(PLAYER_NOW)).icon === 'stop', { timeout: 5000, what: 'the stop icon in Data saving' });
  await app.driver.findElement(By.id('playButton')).click();
  const afterStop = await assertDropped(app, name, 'the stop in Data saving');
  t.diagnostic(`after a stop in Data saving the desktop says ${afterStop}`);
  await app.driver.findElement(By.id('playButton')).click();
  await assertSoundBack(app, station, 'the play button after the stop');
  assert.equal(await playbackStatus(name), 'Playing');
  // And once more from the desktop: its Pause drops the stream as the button does, its Play reopens it.
  await callPlayer(name, 'Pause');
  await assertDropped(app, name, 'the desktop\'s Pause in Data saving');
  await callPlayer(name, 'Play');
  await assertSoundBack(app, station, 'the desktop\'s Play in Data saving');
}, { timeout: 240000 });

suite.test('with the window hidden the desktop gets each new song and the listened time keeps the clock\'s pace', async (t, h) => {
  const app = await h.launch();
  await waitForBrowseList(app);
  const station = demoStation();
  await app.run('ORV._playRadio(arguments[0], { stayOnView: true });', station.id);
  await waitForPlaying(app, station.name);
  const name = await mediaPlayerName();
  const first = await waitUntil(() => nowPlayingText(app), { timeout: 20000, what: 'song and artist' });
  await waitUntil(async () => metadataText(await property(name, PLAYER, 'Metadata'), 'xesam:artist') === first,
    { timeout: 10000, what: 'the song on the desktop' });

  // The request log names the action only; nothing else asks for now playing while the window is hidden.
  const polls = () => (suite.service.log().match(/ a=RNO /g) ?? []).length;
  await app.bridge('window.hide', {});
  await app.waitForScript('return document.hidden', { what: 'the page to be hidden' });
  const start = { at: Date.now(), ...(await app.run(PLAYER_NOW)), polls: polls() };
  // The demo changes its track every 45 s: the desktop follows it while nobody looks at the window.
  const songs = [first];
  while (Date.now() - start.at < 90000) {
    const artist = metadataText(await property(name, PLAYER, 'Metadata'), 'xesam:artist');
    if (artist && artist !== songs.at(-1)) songs.push(artist);
    await sleep(1000);
  }
  const end = { at: Date.now(), ...(await app.run(PLAYER_NOW)), hidden: await app.run('return document.hidden'), polls: polls() };
  await app.bridge('window.show', {});
  const wall = (end.at - start.at) / 1000;
  const listened = end.listened - start.listened;
  t.diagnostic(`hidden ${wall.toFixed(1)} s: listened ${listened} s, ${end.polls - start.polls} now-playing requests, songs on the desktop: ${songs.join(' | ')}`);
  t.diagnostic(`data counted while hidden: ${end.bytes - start.bytes} bytes`);
  assert.equal(end.hidden, true, 'the page stayed hidden');
  assert.ok(end.polls - start.polls >= 2, `now playing was asked while hidden (${end.polls - start.polls} requests)`);
  assert.ok(songs.length >= 2, `the desktop got a new song while the window was hidden: ${songs.join(' | ')}`);
  assert.ok(Math.abs(listened - wall) <= 2, `listened ${listened} s in ${wall.toFixed(1)} s hidden`);
  // The data counter keeps the same pace: the station's rate over the whole time.
  const [{ br, brHQ }] = JSON.parse(execFileSync('sqlite3', ['-readonly', '-json', join(suite.dir, 'service.db'),
    `SELECT bitrate AS br, bitrate_hq AS brHQ FROM station WHERE id = ${Number(station.id)}`], { encoding: 'utf8' }));
  const hq = end.src.includes('live-hq');
  const rate = ((hq ? brHQ : br) / 8) * 1024;
  const counted = (end.bytes - start.bytes) / rate;
  assert.ok(Math.abs(counted - wall) <= 2, `data for ${counted.toFixed(1)} s counted in ${wall.toFixed(1)} s hidden`);
}, { timeout: 200000 });

/** The window's full-screen flag as the shell knows it. */
const isFullscreen = async (app) => (await app.bridge('window.isFullscreen', {})).ok;

async function enterImmersiveByMenu(app) {
  await app.waitForScript("return getComputedStyle(document.getElementById('radioDashboardSection')).display !== 'none'",
    { what: 'the dashboard' });
  // The menu is opened and its entry chosen as a user does (a full screen needs a user's gesture).
  await app.run('ORV.showDashboardHeader();');
  await app.driver.findElement(By.id('showMoreDashboardItems')).click();
  await app.waitForVisible('#fullscreenButtonLi');
  await app.driver.findElement(By.id('fullscreenButtonLi')).click();
  await app.waitForScript('return ORV.isImmersive() && !!document.fullscreenElement', { what: 'the immersive view in full screen' });
  await waitUntil(() => isFullscreen(app), { timeout: 10000, what: 'the window to be full screen' });
}

suite.test('the immersive view pans, holds the screen awake, ends with Escape and is never restored', async (t, h) => {
  const home = h.newHome();
  const first = await h.launch(home);
  await waitForBrowseList(first);
  const station = demoStation();
  await first.run('ORV._playRadio(arguments[0]);', station.id);
  await waitForPlaying(first, station.name);
  // Not every demo artist has a picture: refresh now playing until a track with one plays
  // (the demo changes track every 45 s and never has two without a picture in a row).
  const pictureShown = "const l = document.getElementById('artistReleaseImage'); return l.style.display === 'block' && l.style.backgroundImage.startsWith('url(');";
  await waitUntil(async () => {
    if (await first.run(pictureShown)) return true;
    await first.runAsync('await ORV.pollNowPlaying("update");');
    return false;
  }, { timeout: 60000, interval: 3000, what: 'the artist picture' });
  assert.equal(await first.run('return ORV.wakeLockHeld()'), true, 'a playing stream keeps the screen awake');

  await enterImmersiveByMenu(first);
  await waitUntil(() => first.run('return ORV.wakeLockHeld()'), { timeout: 5000, what: 'the wake lock in the immersive view' });
  // The picture moves: its position changes while a panning step runs (the first begins after 4 s),
  // along the side where the covering picture runs over the full screen.
  const position = "const s = getComputedStyle(document.getElementById('artistReleaseImage')); return `${s.backgroundPositionX} ${s.backgroundPositionY}`";
  const start = await first.run(position);
  const moved = await waitUntil(async () => {
    const now = await first.run(position);
    return now !== start && now;
  }, { timeout: 15000, interval: 500, what: 'the picture to pan' });
  await new Promise((resolve) => setTimeout(resolve, 1500));
  assert.notEqual(await first.run(position), moved, 'the picture keeps moving');

  // Closed by the user while full screen: the page's full screen is not the window's state.
  assert.equal(await h.close(first), true, 'the app ended when its window was closed');
  const saved = JSON.parse(readFileSync(join(home, 'config', 'net.orvella', '.window-state.json'), 'utf8'));
  assert.equal(saved.main.fullscreen, false, 'full screen was not saved');

  const second = await h.launch(home);
  await new Promise((resolve) => setTimeout(resolve, 1000));
  assert.equal(await isFullscreen(second), false, 'the next start opens a normal window');
  assert.equal(await second.bridge('window.isDecorated', {}).then((r) => r.ok), true);

  await waitForBrowseList(second);
  await second.run('ORV._playRadio(arguments[0]);', station.id);
  await waitForPlaying(second, station.name);
  await enterImmersiveByMenu(second);
  await second.driver.actions().sendKeys(Key.ESCAPE).perform();
  await second.waitForScript('return !ORV.isImmersive() && !document.fullscreenElement', { what: 'Escape to end the immersive view' });
  await waitUntil(async () => (await isFullscreen(second)) === false, { timeout: 10000, what: 'the window to leave full screen' });
  assert.equal(await second.run("return document.getElementById('moreActionsPanel').style.display"), '');
  assert.equal(await second.run('return ORV.wakeLockHeld()'), true, 'the wake lock stays with the playing stream');
  await second.driver.findElement(By.id('playButton')).click();
  await waitUntil(() => second.run('return !ORV.wakeLockHeld()'), { timeout: 5000, what: 'the pause to give the wake lock back' });
}, { timeout: 200000 });

suite.test('the screen wake lock is granted to the app and refused to a page in the popup window', async (t, h) => {
  const reports = [];
  const server = createServer((req, res) => {
    if (req.url.startsWith('/report?')) reports.push(decodeURIComponent(req.url.slice(8)));
    res.setHeader('Content-Type', 'text/html');
    res.end(req.url === '/page'
      ? `<!doctype html><title>Wake probe</title><script>
           (navigator.wakeLock
             ? navigator.wakeLock.request('screen').then((l) => l.release().then(() => 'granted'), (e) => e.name)
             : Promise.resolve('no wake-lock interface'))
             .then((r) => fetch('/report?' + encodeURIComponent(r)));
         </script>`
      : '');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => server.close());
  const app = await h.launch();
  const own = await app.runAsync(`
    const lock = await navigator.wakeLock.request('screen');
    const held = !lock.released;
    await lock.release();
    return held;`);
  assert.equal(own, true, 'the app holds a screen wake lock when it asks');

  const opened = await app.bridge('popup.open', { url: `http://127.0.0.1:${server.address().port}/page` });
  assert.ok(!('error' in opened), `popup.open: ${opened.error}`);
  const [answer] = await waitUntil(() => reports.length > 0 && reports, { timeout: 20000, what: 'the popup page to report' });
  assert.equal(answer, 'NotAllowedError');
  await app.bridge('popup.close', {});
});
