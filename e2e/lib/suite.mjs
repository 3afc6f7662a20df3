// One test file = one suite: a private desktop and one service, started before
// its first test and always stopped after its last. Each test gets fresh homes
// and its own app launches, which are quit when the test ends; a failing test
// leaves a screenshot, the service's request log and the driver/app output
// under e2e/artifacts/.
import { test, before, after } from 'node:test';
import { mkdtempSync, mkdirSync, rmSync, copyFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, basename } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startWatchdog, sweep } from './procs.mjs';
import { startDesktop } from './desktop.mjs';
import { startService } from './service.mjs';
import { launchApp } from './app.mjs';
import { e2eRoot } from './paths.mjs';

const slug = (s) => s.replace(/[^A-Za-z0-9._-]+/g, '-').replace(/^-|-$/g, '').slice(0, 80);

/**
 * Declares the suite of the calling test file. `serviceArgs` are extra
 * orvella-service options. Returns the suite; use `suite.test` for tests.
 */
export function defineSuite(fileUrl, { serviceArgs = [] } = {}) {
  const fileName = basename(fileURLToPath(fileUrl)).replace(/\.test\.mjs$/, '');
  const suite = {
    dir: null,
    desktop: null,
    service: null,
    homes: 0,

    /** A new, empty home folder (XDG folders made on launch). */
    newHome() {
      const home = join(suite.dir, `home-${++suite.homes}`);
      mkdirSync(home, { mode: 0o700 });
      return home;
    },

    /**
     * A test whose `fn(t, h)` gets helpers: `h.launch(home?, opts?)` starts
     * the app (a fresh home unless one is given), `h.newHome()`, `h.close(app)`
     * (the user's close) and `h.quit(app)` (end the driver session).
     */
    test(name, fn, options = {}) {
      return test(name, { timeout: 180000, ...options }, async (t) => {
        const apps = []; // still running
        const launched = []; // every launch of this test, for its output
        const h = {
          newHome: () => suite.newHome(),
          launch: async (home = suite.newHome(), opts) => {
            const app = await launchApp(suite, home, opts);
            apps.push(app);
            launched.push(app);
            return app;
          },
          /** Quits `app` and forgets it; resolves true when the app ended by itself. */
          quit: async (app) => {
            apps.splice(apps.indexOf(app), 1);
            return app.quit();
          },
          /** Closes `app`'s window as a user does and forgets it; resolves true when the app ended. */
          close: async (app) => {
            const ended = await app.closeLikeUser();
            apps.splice(apps.indexOf(app), 1);
            await app.quit();
            return ended;
          },
        };
        try {
          await fn(t, h);
        } catch (e) {
          await saveArtifacts(fileName, name, suite, apps, launched);
          throw e;
        } finally {
          for (const app of apps.reverse()) await app.quit();
        }
      });
    },
  };

  before(async () => {
    suite.dir = mkdtempSync(join(tmpdir(), 'orvella-e2e-'));
    startWatchdog(process.env.ORVELLA_E2E_KEEP ? undefined : suite.dir);
    suite.desktop = await startDesktop(suite.dir);
    suite.service = await startService(suite.dir, { args: serviceArgs });
  });

  after(async () => {
    await suite.service?.stop();
    await suite.desktop?.stop();
    sweep();
    if (suite.dir && !process.env.ORVELLA_E2E_KEEP) rmSync(suite.dir, { recursive: true, force: true });
  });

  return suite;
}

async function saveArtifacts(fileName, testName, suite, running, launched) {
  const dir = join(e2eRoot, 'artifacts', fileName, slug(testName));
  try {
    mkdirSync(dir, { recursive: true });
    for (const [i, app] of launched.entries()) {
      if (running.includes(app)) {
        try {
          await app.screenshot(join(dir, `screenshot-${i + 1}.png`));
        } catch (e) {
          console.error(`no screenshot of launch ${i + 1}: ${e.message}`);
        }
      }
      if (existsSync(app.logPath)) copyFileSync(app.logPath, join(dir, `app-${i + 1}.log`));
    }
    if (suite.service && existsSync(suite.service.logPath)) {
      copyFileSync(suite.service.logPath, join(dir, 'service.log'));
    }
    console.error(`artifacts of "${testName}" saved in ${dir}`);
  } catch (e) {
    console.error(`could not save artifacts of "${testName}": ${e.message}`);
  }
}
