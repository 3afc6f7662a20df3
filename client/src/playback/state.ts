// The player's own values: written by the engine and the state machine only,
// read by the modules that follow the player.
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
  /** The element reached the end of its stream (it broke off); cleared when a stream is loaded or plays. */
  streamEnded: false,
  /** Nothing has been selected or resumed since the start (the play button starts the saved station). */
  nothingStarted: true,
  pendingRequest: null as AbortController | null,
});

export const player = initialPlayer();

/** Each name has one owner, the only module that starts or cancels it. */
export type PlayerTimer =
  // state machine
  | "connect"
  // healer (on the state machine's events)
  | "failureReport"
  | "stall"
  | "healer"
  | "stablePlay"
  | "icon"
  | "flashPaint"
  | "flashRestore"
  // dashboard
  | "liveOff"
  // engine
  | "externalLink"
  | "restart"
  | "highQuality"
  | "loading";

/** Every timer of the player's state machine, by name. */
export const playerTimers = new Timers<PlayerTimer>();

export const mediaState = (): MediaState => player.state;

/** Test and reset helper: back to the state of a fresh run. */
export function resetPlayer(): void {
  playerTimers.cancelAll();
  Object.assign(player, initialPlayer());
}
