// The screen wake lock: kept only while something is there to be watched (the
// immersive view while a stream plays). Sound alone never keeps the display on.
interface Sentinel {
  readonly released?: boolean;
  release(): Promise<void>;
  addEventListener?(type: "release", listener: () => void): void;
}

interface WakeLockApi {
  request(kind: "screen"): Promise<Sentinel>;
}

let sentinel: Sentinel | null = null;
let asking = false;
/** Whether the lock should be held; a request answered after the wish ended is given back. */
let wanted = false;

const wakeLockApi = (): WakeLockApi | null =>
  (navigator as Navigator & { wakeLock?: WakeLockApi }).wakeLock ?? null;

/** Asks for a "screen" lock unless one is held or asked for; a refusal is ignored. */
export function acquireWakeLock(): void {
  wanted = true;
  const api = wakeLockApi();
  if (!api || asking || (sentinel && !sentinel.released)) return;
  asking = true;
  api.request("screen").then(
    (lock) => {
      asking = false;
      if (!wanted) {
        lock.release().catch(() => {});
        return;
      }
      sentinel = lock;
      // The platform lets go of it while the page is hidden: forget it then.
      lock.addEventListener?.("release", () => {
        if (sentinel === lock) sentinel = null;
      });
    },
    () => {
      asking = false;
    },
  );
}

export function releaseWakeLock(): void {
  wanted = false;
  const lock = sentinel;
  sentinel = null;
  lock?.release().catch(() => {});
}

export const wakeLockHeld = (): boolean => !!sentinel && !sentinel.released;

/** Test helper: forgets the lock without asking the platform. */
export function resetWakeLock(): void {
  sentinel = null;
  asking = false;
  wanted = false;
}
