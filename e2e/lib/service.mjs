// A real orvella-service with the demo directory on a free 127.0.0.1 port and
// a temporary database. Its log (one line per request) is the request log
// that failing tests save.
import { createServer } from 'node:net';
import { execFileSync } from 'node:child_process';
import { readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { start, stop } from './procs.mjs';
import { waitUntil } from './wait.mjs';
import { serviceBin } from './paths.mjs';

/** A port that was free a moment ago (the kernel picks it). */
export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

export async function startService(dir, { args = [] } = {}) {
  const bin = serviceBin();
  const logPath = join(dir, 'service.log');
  // Two tries: another program may take the port between picking and binding.
  const launch = (port) =>
    start(bin, ['--demo', '--port', String(port), '--db', join(dir, 'service.db'), ...args], {
      // The service keeps the machine's HOME so that it finds the demo audio
      // the build already generated, instead of making it again per file.
      env: process.env,
      logPath,
    });
  for (let attempt = 0; ; attempt++) {
    const port = await freePort();
    let child = launch(port);
    const base = `http://127.0.0.1:${port}/`;
    let exited = false;
    child.exited.then(() => (exited = true));
    try {
      await waitUntil(async () => {
        if (exited) throw new Error('orvella-service exited');
        const res = await fetch(`${base}status.php`, { signal: AbortSignal.timeout(2000) });
        return res.ok;
      }, { timeout: 120000, interval: 100, what: `orvella-service on ${base}` });
    } catch (e) {
      await stop(child);
      if (attempt === 0 && exited) continue;
      throw new Error(`${e.message}\n--- service log ---\n${tail(logPath)}`);
    }
    return {
      base,
      port,
      siteUrl: base,
      statusUrl: `${base}status.php`,
      logPath,
      log: () => (existsSync(logPath) ? readFileSync(logPath, 'utf8') : ''),
      errorReports: () => errorReports(join(dir, 'service.db')),
      stations: (where) => stationRows(join(dir, 'service.db'), where),
      stop: () => stop(child),
      /** Starts the service again on the same port and database (after `stop`: an outage ends). */
      restart: async () => {
        child = launch(port);
        await waitUntil(async () => {
          const res = await fetch(`${base}status.php`, { signal: AbortSignal.timeout(2000) });
          return res.ok;
        }, { timeout: 60000, interval: 100, what: `orvella-service back on ${base}` });
      },
    };
  }
}

function tail(path, lines = 30) {
  if (!existsSync(path)) return '(none)';
  return readFileSync(path, 'utf8').split('\n').slice(-lines).join('\n');
}

/** Page errors the service stored from "ER" (its report kind "error"), oldest first: [{text, userAgent}]. */
function errorReports(db) {
  const out = execFileSync(
    'sqlite3',
    ['-readonly', '-json', db, "SELECT text, user_agent AS userAgent FROM report WHERE kind = 'error' ORDER BY id"],
    { encoding: 'utf8' },
  );
  return out.trim() ? JSON.parse(out) : [];
}

/** Rows of the service's station table matching an SQL condition: [{id, name, stream, play_mode, dead}]. */
function stationRows(db, where) {
  const out = execFileSync(
    'sqlite3',
    ['-readonly', '-json', db, `SELECT id, name, stream, play_mode, dead FROM station WHERE ${where} ORDER BY id`],
    { encoding: 'utf8' },
  );
  return out.trim() ? JSON.parse(out) : [];
}
