// The real app for page benchmarks: a private Xvfb desktop and the demo
// service on loopback, started through the end-to-end harness, and removed
// again however the benchmark ends. Also the small statistics they print.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

export const root = fileURLToPath(new URL("..", import.meta.url));

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
export const ms = (x) => `${x.toFixed(1)} ms`;

/**
 * Runs `body(launch, dir)` with a desktop and a demo service up; `launch(home)`
 * starts the app with that home and waits for its first station list.
 */
export async function withWebView(body) {
  const { startDesktop } = await import(join(root, "e2e/lib/desktop.mjs"));
  const { startService } = await import(join(root, "e2e/lib/service.mjs"));
  const { launchApp } = await import(join(root, "e2e/lib/app.mjs"));
  const { sweep, startWatchdog } = await import(join(root, "e2e/lib/procs.mjs"));
  const dir = mkdtempSync(join(tmpdir(), "orvella-bench-"));
  startWatchdog();
  const suite = { dir, desktop: null, service: null };
  try {
    suite.desktop = await startDesktop(dir);
    suite.service = await startService(dir);
    const launch = async (home) => {
      const app = await launchApp(suite, join(dir, home));
      await app.waitForScript(
        `return document.querySelectorAll('#browseList .tile').length > 0 && !!document.getElementById('orvellaPlayer')`,
        { timeout: 30000, what: "first list" },
      );
      return app;
    };
    return await body(launch, dir);
  } finally {
    await suite.service?.stop();
    await suite.desktop?.stop();
    sweep();
    rmSync(dir, { recursive: true, force: true });
  }
}
