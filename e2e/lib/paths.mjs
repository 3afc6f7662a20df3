// Where the programs under test come from: the top build unless the
// environment points elsewhere (ORVELLA_BIN, ORVELLA_SERVICE_BIN, or
// ORVELLA_BUILD_DIR for both).
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { resolve } from 'node:path';

export const repoRoot = resolve(fileURLToPath(new URL('../..', import.meta.url)));
export const e2eRoot = resolve(repoRoot, 'e2e');
const buildDir = resolve(repoRoot, process.env.ORVELLA_BUILD_DIR ?? 'build/cmake');

function pick(envName, fallback) {
  const path = process.env[envName] ? resolve(process.env[envName]) : fallback;
  if (!existsSync(path)) {
    throw new Error(`${path} does not exist: run "make build" first, or set ${envName}`);
  }
  return path;
}

export const appBin = () => pick('ORVELLA_BIN', resolve(buildDir, 'shell/orvella'));
export const serviceBin = () => pick('ORVELLA_SERVICE_BIN', resolve(buildDir, 'service/orvella-service'));
/** The demo service's signed update folder (packages, manifests), made by the build. */
export const demoUpdatesDir = () => pick('ORVELLA_DEMO_UPDATES', resolve(buildDir, 'demo-updates'));
/** The root step of an update (installed as /usr/libexec/orvella/install-update). */
export const updateHelperBin = () => pick('ORVELLA_UPDATE_HELPER', resolve(buildDir, 'shell/orvella-install-update'));
/** The public key line of the key the build made for that folder. */
export const demoUpdateKey = () => pick('ORVELLA_DEMO_UPDATE_KEY', resolve(buildDir, 'demo-update-key/update-key.txt'));
