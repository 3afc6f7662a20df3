// The media element and the player's state machine: the element's events
// drive the state handlers, and each handler cancels exactly the timers its
// row names before it acts.
import { lookupString } from "../runtime/strings";
import { dashboardFlags, setLiveSwitch } from "./dashboardFlags";
import { handleFailure, healer, reportStation, startHealer, stopHealer } from "./healer";
import { activeProfile } from "./profile";
import { hideBufferingBar, setPlayIcon, showBufferingBar } from "./playerBar";
import { MediaState, player, playerTimers } from "./state";

export const CONNECT_TIMEOUT_MS = 16000;
const STALL_MS = 8000;
const STABLE_PLAY_MS = 6000;
const LIVE_OFF_MS = 2000;

export const BLANK_CLIP = "assets/audio/blank.mp3";

let wakeLock: { release(): Promise<void> } | null = null;

function requestWakeLock(): void {
  const api = (navigator as Navigator & { wakeLock?: { request(kind: string): Promise<{ release(): Promise<void> }> } })
    .wakeLock;
  api?.request("screen").then(
    (lock) => (wakeLock = lock),
    () => {},
  );
}

function releaseWakeLock(): void {
  wakeLock?.release().catch(() => {});
  wakeLock = null;
}

function startConnectTimeout(): void {
  playerTimers.after("connect", CONNECT_TIMEOUT_MS, () => _error());
}

/** A stream is being opened. */
export function onConnecting(): void {
  player.state = MediaState.Buffering;
  playerTimers.cancel("failureReport", "stall", "connect", "healer", "liveOff", "stablePlay");
  if (dashboardFlags.loaded) setLiveSwitch(true);
  setPlayIcon("buffering");
  showBufferingBar();
  startConnectTimeout();
  requestWakeLock();
}

export function onStalled(): void {
  player.state = MediaState.Buffering;
  playerTimers.cancel("failureReport", "connect", "stall", "stablePlay");
  setPlayIcon("buffering");
  showBufferingBar();
  playerTimers.after("stall", STALL_MS, () => {
    if (healer.consecutive >= 2) {
      stopHealer();
      healer.consecutive = 0;
    } else {
      startHealer();
    }
  });
  startConnectTimeout();
}

export function _playing(): void {
  player.state = MediaState.Playing;
  playerTimers.cancel("stall", "connect", "liveOff", "failureReport", "healer", "stablePlay");
  hideBufferingBar();
  setPlayIcon(activeProfile().pauseMode === 1 ? "stop" : "pause");
  playerTimers.after("stablePlay", STABLE_PLAY_MS, () => {
    healer.consecutive = 0;
    stopHealer();
  });
  reportStation(1).catch(() => {});
}

export function _paused(): void {
  player.state = MediaState.Paused;
  playerTimers.cancel("healer", "stall", "liveOff", "stablePlay", "connect");
  hideBufferingBar();
  setPlayIcon("play");
  if (dashboardFlags.loaded) playerTimers.after("liveOff", LIVE_OFF_MS, () => setLiveSwitch(false));
  releaseWakeLock();
}

export function _error(): void {
  player.state = MediaState.Failed;
  playerTimers.cancel("stall", "icon");
  handleFailure();
}

const MEDIA_ERR_ABORTED = 1;
const MEDIA_ERR_NETWORK = 2;
const MEDIA_ERR_DECODE = 3;
const MEDIA_ERR_SRC_NOT_SUPPORTED = 4;

function onMediaError(media: HTMLAudioElement): void {
  // The silent clip between streams is not a stream: its errors mean nothing.
  if (media.src.endsWith(BLANK_CLIP)) return;
  switch (media.error?.code) {
    case MEDIA_ERR_ABORTED:
      console.log("You aborted the video playback.");
      return;
    case MEDIA_ERR_NETWORK:
      console.log("A network error caused the audio download to fail.");
      break;
    case MEDIA_ERR_DECODE:
      console.log(
        "The audio playback was aborted due to a corruption problem or because the video used features your browser did not support.",
      );
      break;
    case MEDIA_ERR_SRC_NOT_SUPPORTED:
      // The connect timeout decides.
      console.log(
        "The video audio not be loaded, either because the server or network failed or because the format is not supported.",
      );
      return;
    default:
      console.log("An unknown error occurred.");
  }
  _error();
}

/** Media-session action handlers; the media-session module installs them. */
let registerSessionHandlers: (media: HTMLAudioElement) => void = () => {};
export function setSessionHandlerRegistrar(fn: (media: HTMLAudioElement) => void): void {
  registerSessionHandlers = fn;
}

/** The audio element could not be made; the listener has been told. */
export class MediaElementFailure extends Error {
  constructor(cause: unknown) {
    super(cause instanceof Error ? cause.message : String(cause), { cause });
    this.name = "MediaElementFailure";
  }
}

/** The single audio element, made on first use. */
export function createMediaElement(): HTMLAudioElement {
  if (player.media) return player.media;
  let media: HTMLAudioElement;
  try {
    media = document.createElement("audio");
    media.id = "orvellaPlayer";
    media.preload = "none";
    media.src = BLANK_CLIP;
    document.body.appendChild(media);
  } catch (error) {
    window.alert(lookupString("player.failedStart"));
    throw new MediaElementFailure(error);
  }
  media.addEventListener("playing", () => {
    if (!media.src.endsWith(BLANK_CLIP)) _playing();
  });
  media.addEventListener("pause", () => {
    // Replacing the source of a playing element may report a pause of the old
    // stream after the new one began connecting; the listener paused nothing.
    if (player.state === MediaState.Buffering && player.intent) return;
    _paused();
  });
  media.addEventListener("stalled", () => {
    if (media.src.endsWith(BLANK_CLIP)) return;
    console.log("Audio stream stalled");
    onStalled();
  });
  media.addEventListener("error", () => onMediaError(media));
  player.media = media;
  registerSessionHandlers(media);
  return media;
}
