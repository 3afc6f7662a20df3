// Player-wide values: one instance each, owned by the player engine and read
// by the healer, now playing, the dashboard and the data counter.
import { Timers } from "./timers";

export enum MediaState {
  Paused = 0,
  Playing = 1,
  Buffering = 2,
  Failed = 3,
}

/** The minimum a stream library instance offers the player. */
export interface HlsPlayer {
  loadSource(address: string): void;
  attachMedia(media: HTMLMediaElement): void;
  stopLoad(): void;
  detachMedia(): void;
  destroy?(): void;
  on(event: string, handler: (...args: unknown[]) => void): void;
}

export interface DashPlayer {
  initialize(media: HTMLMediaElement, address: string, autoplay: boolean): void;
  reset(): void;
}

/** The values of a fresh run. */
const initialPlayer = () => ({
  media: null as HTMLAudioElement | null,
  hls: null as HlsPlayer | null,
  dash: null as DashPlayer | null,
  /** A popup window was asked for and not closed by the player since. */
  popup: false,
  hlsLoaded: false,
  dashLoaded: false,
  state: MediaState.Paused,
  /** The user wants sound; the healer acts only while it is set. */
  intent: false,
  nothingStarted: true,
  storedVolume: 0.8,
  /** Seconds in Playing since the selection (the listened-time display). */
  listenedSeconds: 0,
  /** Seconds in Playing, read by the healer. */
  progress: 0,
  liveEdge: 0,
  pendingRequest: null as AbortController | null,
});

export const player = initialPlayer();

export type PlayerTimer =
  | "failureReport"
  | "stall"
  | "connect"
  | "healer"
  | "liveOff"
  | "stablePlay"
  | "icon"
  | "restart"
  | "highQuality"
  | "loading"
  | "flashPaint"
  | "flashRestore"
  | "noticeFlash";

/** Every timer of the player's state machine, by name. */
export const playerTimers = new Timers<PlayerTimer>();

export const mediaState = (): MediaState => player.state;

/** Test and reset helper: back to the state of a fresh run. */
export function resetPlayer(): void {
  playerTimers.cancelAll();
  Object.assign(player, initialPlayer());
}
