// The real orvella, launched by WebKitWebDriver in its automation mode. One
// driver per launch: the driver passes its own environment to the app, and
// that is how each launch gets its home (XDG folders) and the service address.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Builder } from 'selenium-webdriver';
import { start, stop, isAlive, waitGone, argvOf, pidsWithEnv } from './procs.mjs';
import { freePort } from './service.mjs';
import { waitUntil, withTimeout } from './wait.mjs';
import { appBin } from './paths.mjs';
import { windows, closeWindow } from './desktop.mjs';

export const AUTOMATION_FLAG = '--automation';
// The application-info name the shell gives the automation session.
const BROWSER_NAME = 'orvella';

let launches = 0;

/** The XDG folders of one home; made on first use. */
export function homeDirs(home) {
  const dirs = {
    HOME: home,
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
  };
  for (const d of Object.values(dirs)) mkdirSync(d, { recursive: true, mode: 0o700 });
  return dirs;
}

/**
 * Environment the app runs with: the desktop, a home, the service. The locale is
 * fixed to C, whatever the machine's is: a first start takes the desktop's language,
 * and the tests expect English unless they name another (`LANG` in a launch's env).
 */
export function appEnv(suite, home) {
  return {
    ...suite.desktop.env,
    LANG: 'C.UTF-8',
    LC_ALL: undefined,
    LC_MESSAGES: undefined,
    LANGUAGE: undefined,
    ...homeDirs(home),
    ORVELLA_SITE_URL: suite.service.siteUrl,
    ORVELLA_STATUS_URL: suite.service.statusUrl,
    ORVELLA_UPDATE_URL: `${suite.service.base}updates/latest.json`,
  };
}

/**
 * Starts the app the way a user does (no driver, no automation), with
 * `home`. Returns the child process; its output goes to `logName` in the
 * suite folder.
 */
export function startPlain(suite, home, logName, extraEnv = {}) {
  return start(appBin(), [], { env: { ...appEnv(suite, home), ...extraEnv }, logPath: join(suite.dir, logName) });
}

function childrenOf(ppid) {
  const out = [];
  const text = readFileSync(`/proc/${ppid}/task/${ppid}/children`, 'utf8');
  for (const p of text.split(/\s+/).filter(Boolean)) out.push(Number(p));
  return out;
}

/**
 * Launches the app with `home` (a folder; the same folder again means the
 * same stored data). Returns an App once the page is reachable.
 */
export async function launchApp(suite, home, { args = [], env: extraEnv = {} } = {}) {
  const n = ++launches;
  const env = { ...appEnv(suite, home), ...extraEnv };
  const port = await freePort();
  const logPath = join(suite.dir, `driver-${n}.log`);
  const driverProc = start('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { env, logPath });
  const url = `http://127.0.0.1:${port}`;
  try {
    await waitUntil(async () => (await fetch(`${url}/status`, { signal: AbortSignal.timeout(2000) })).ok, {
      timeout: 15000,
      what: 'WebKitWebDriver',
    });
    const session = new Builder()
      .usingServer(url)
      .withCapabilities({
        browserName: BROWSER_NAME,
        'webkitgtk:browserOptions': { binary: appBin(), args: [AUTOMATION_FLAG, ...args] },
      })
      .build();
    const driver = await withTimeout(session, 60000, 'the driver session (the app starting)');
    await driver.manage().setTimeouts({ script: 30000 });
    const app = new App({ driver, driverProc, env, home, logPath, suite });
    await app.waitForPage();
    return app;
  } catch (e) {
    await stop(driverProc);
    throw new Error(`${e.message}\n--- driver and app output ---\n${tailOf(logPath)}`);
  }
}

function tailOf(path, lines = 40) {
  try {
    return readFileSync(path, 'utf8').split('\n').slice(-lines).join('\n');
  } catch {
    return '(none)';
  }
}

export class App {
  constructor({ driver, driverProc, env, home, logPath, suite }) {
    this.driver = driver;
    this.driverProc = driverProc;
    this.env = env;
    this.home = home;
    this.logPath = logPath;
    this.suite = suite;
  }

  /** Pid of the orvella process the driver started (null once gone). */
  pid() {
    if (!isAlive(this.driverProc.pid)) return null;
    const bin = appBin();
    for (const p of childrenOf(this.driverProc.pid)) {
      const argv = argvOf(p);
      if (argv && argv[0] === bin && isAlive(p)) return p;
    }
    return null;
  }

  /** Waits until the entry page has loaded (document complete, served from the asset scheme). */
  async waitForPage() {
    return waitUntil(
      () =>
        this.driver.executeScript(
          'return document.readyState === "complete" && location.protocol === "app:" ? location.href : null',
        ),
      { timeout: 30000, what: 'the entry page' },
    );
  }

  run(script, ...args) {
    return withTimeout(this.driver.executeScript(script, ...args), 60000, 'a page script');
  }

  /** Runs `body` (an async function's source body) in the page and returns its result. */
  async runAsync(body, ...args) {
    const result = await withTimeout(this.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
         .then((value) => done({ value }), (e) => done({ error: String(e && e.message || e) }));`,
      ...args,
    ), 60000, 'an async page script');
    if (result && 'error' in result) throw new Error(`page script failed: ${result.error}`);
    return result?.value;
  }

  /** One bridge call: {ok} on success, {error} with the shell's error text on refusal. */
  bridge(cmd, args) {
    return this.runAsync(
      `try {
         const reply = await window.webkit.messageHandlers.orvella.postMessage({ cmd: args[0], args: args[1] });
         return { ok: reply && reply.ok };
       } catch (e) { return { error: String(e && e.message || e) }; }`,
      cmd,
      args,
    );
  }

  /** Everything in the page's local storage, as an object. */
  localStorage() {
    return this.run('return Object.fromEntries(Object.keys(localStorage).map((k) => [k, localStorage.getItem(k)]))');
  }

  /**
   * The player as far as the page shows it: the media state the player
   * reports ("Paused", "Playing", "Buffering", "Failed"; null before it
   * exists), the play button's icon and the player's audio element.
   */
  playerState() {
    return this.run(`
      const names = ['Paused', 'Playing', 'Buffering', 'Failed'];
      const state = window.ORV && typeof ORV.mediaState === 'function' ? names[ORV.mediaState()] ?? null : null;
      const use = document.querySelector('#playButton use');
      const icon = use ? (use.getAttribute('href') || use.getAttribute('xlink:href') || '').replace(/^#/, '') : null;
      const a = document.getElementById('orvellaPlayer');
      return {
        state,
        icon,
        audio: a && { paused: a.paused, currentTime: a.currentTime, readyState: a.readyState,
                      src: a.currentSrc || a.src, error: a.error && a.error.code },
      };`);
  }

  /** Waits until `script` (returning a value) gives something truthy in the page; returns it. */
  waitForScript(script, { timeout = 20000, what = script } = {}) {
    return waitUntil(() => this.run(script), { timeout, what });
  }

  /** Waits for an element matching `css` that is displayed. */
  waitForVisible(css, opts = {}) {
    return this.waitForScript(
      `const e = document.querySelector(${JSON.stringify(css)});
       return !!e && getComputedStyle(e).display !== 'none' && getComputedStyle(e).visibility !== 'hidden';`,
      { what: `${css} to be visible`, ...opts },
    );
  }

  async screenshot(path) {
    // A hidden window never renders, and the driver would wait for it forever.
    writeFileSync(path, await withTimeout(this.driver.takeScreenshot(), 10000, 'a screenshot'), 'base64');
  }

  /**
   * Closes the window as a user does (the window manager's close) and waits
   * for the app to end by itself. Returns true when it did. Ending the
   * driver session is no substitute: the driver kills the app right after.
   */
  async closeLikeUser() {
    const pid = this.pid();
    if (!pid) return false;
    const own = (await windows(this.env)).filter((w) => w.pid === pid);
    if (own.length !== 1) throw new Error(`expected one window of the app, found ${own.length}`);
    await closeWindow(this.env, own[0].id);
    if (!(await waitGone(pid, 15000))) return false;
    // The web view's helper processes outlive the app for a moment while they
    // write the page's storage out; a restart before then reads the old state.
    const helpers = pidsWithEnv('XDG_DATA_HOME', this.env.XDG_DATA_HOME).filter((p) =>
      /WebKit(Network|Web)Process/.test((argvOf(p) ?? [])[0] ?? ''));
    for (const helper of helpers) await waitGone(helper, 10000);
    return true;
  }

  /**
   * Ends the driver session (the driver closes the window, then kills the
   * app) and waits for the app process to be gone.
   * Returns true when the app ended by itself (false: it had to be killed).
   */
  async quit() {
    const pid = this.pid();
    try {
      await withTimeout(this.driver.quit(), 15000, 'the session to end');
    } catch {
      // the app may already be gone
    }
    let ended = true;
    if (pid && !(await waitGone(pid, 15000))) {
      ended = false;
      process.kill(pid, 'SIGKILL');
      await waitGone(pid, 5000);
    }
    await stop(this.driverProc);
    return ended;
  }
}

