// The screen wake lock: asked for at every connect, every start of play and every
// return to visibility while a stream plays or connects, given back at every pause
// and failure (a stream that is not there has nothing to keep the screen on for).
// A stream that plays after a failure or a pause was told holds it again.
import { appState } from "../runtime/state";
import type { Emitter, PlayerEvents } from "./events";
import { MediaState, player } from "./state";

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

const sounding = (): boolean => player.state === MediaState.Playing || player.state === MediaState.Buffering;

/** Page hidden: the platform lets go of the lock; shown again while a stream plays: it is asked for again. */
export function wakeLockVisibilityChanged(): void {
  if (appState.background) releaseWakeLock();
  else if (sounding()) acquireWakeLock();
}

/** Follows the player: a connect or a start of play asks for the lock, a pause or a failure gives it back. */
export function installWakeLock(events: Emitter<PlayerEvents>): () => void {
  const offs = [
    events.on("connecting", () => {
      if (!appState.background) acquireWakeLock();
    }),
    events.on("playing", () => {
      if (!appState.background) acquireWakeLock();
    }),
    events.on("paused", releaseWakeLock),
    events.on("failed", releaseWakeLock),
  ];
  return () => {
    offs.forEach((off) => off());
    releaseWakeLock();
  };
}

/** Test helper: forgets the lock without asking the platform. */
export function resetWakeLock(): void {
  sentinel = null;
  asking = false;
  wanted = false;
}
