// The media element and the player's state machine: the element's events
// drive the state handlers; each handler cancels the machine's own timers,
// sets the player bar and emits its event, on which the healer and the
// dashboard cancel and start theirs.
import { lookupString } from "../runtime/strings";
import { playerEvents } from "./events";
import { activeProfile } from "./profile";
import { hideBufferingBar, setPlayIcon, showBufferingBar } from "./playerBar";
import { MediaState, player, playerTimers } from "./state";

export const CONNECT_TIMEOUT_MS = 16000;

export const BLANK_CLIP = "assets/audio/blank.mp3";

function startConnectTimeout(): void {
  playerTimers.after("connect", CONNECT_TIMEOUT_MS, () => _error());
}

/** A stream is being opened. */
export function onConnecting(): void {
  player.state = MediaState.Buffering;
  playerTimers.cancel("connect");
  playerEvents.emit("connecting", {});
  setPlayIcon("buffering");
  showBufferingBar();
  startConnectTimeout();
}

export function onStalled(): void {
  player.state = MediaState.Buffering;
  playerTimers.cancel("connect");
  setPlayIcon("buffering");
  showBufferingBar();
  playerEvents.emit("stalled", {});
  startConnectTimeout();
}

export function _playing(): void {
  player.state = MediaState.Playing;
  playerTimers.cancel("connect");
  hideBufferingBar();
  setPlayIcon(activeProfile().pauseMode === 1 ? "stop" : "pause");
  playerEvents.emit("playing", {});
}

export function _paused(): void {
  player.state = MediaState.Paused;
  playerTimers.cancel("connect");
  hideBufferingBar();
  setPlayIcon("play");
  playerEvents.emit("paused", {});
}

export function _error(): void {
  player.state = MediaState.Failed;
  playerEvents.emit("failed", {});
}

const MEDIA_ERR_ABORTED = 1;
const MEDIA_ERR_NETWORK = 2;
const MEDIA_ERR_DECODE = 3;
const MEDIA_ERR_SRC_NOT_SUPPORTED = 4;

function onMediaError(media: HTMLAudioElement): void {
  // The silent clip between streams is not a stream: its errors mean nothing.
  if (holdsNoStream(media)) return;
  // A new source clears the element's error, but an error event already queued for
  // the old one (the silent clip, still loading while the web view's media framework
  // started) is dispatched after it: that failure is not the stream's.
  if (!media.error) return;
  switch (media.error.code) {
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

/** The audio element could not be made; the listener has been told. */
export class MediaElementFailure extends Error {
  constructor(cause: unknown) {
    super(cause instanceof Error ? cause.message : String(cause), { cause });
    this.name = "MediaElementFailure";
  }
}

/** The single audio element, made on first use. */
/**
 * The element holds no stream: the silent clip, or no source yet (start-up gives
 * it the clip only once the first list has been painted).
 */
export const holdsNoStream = (media: HTMLMediaElement): boolean => !media.getAttribute("src") || media.src.endsWith(BLANK_CLIP);

/**
 * The player's one audio element. With `clipLater` it comes without its silent
 * clip (`giveSilentClip` adds it): a source makes the web view start its media
 * framework, which with a new cache folder first scans its plug-ins for a
 * quarter of a second, and the first list does not need it.
 */
export function createMediaElement(options: { clipLater?: boolean } = {}): HTMLAudioElement {
  if (player.media) return player.media;
  let media: HTMLAudioElement;
  try {
    media = document.createElement("audio");
    media.id = "orvellaPlayer";
    media.preload = "none";
    if (!options.clipLater) media.src = BLANK_CLIP;
    document.body.appendChild(media);
  } catch (error) {
    window.alert(lookupString("player.failedStart"));
    throw new MediaElementFailure(error);
  }
  media.addEventListener("playing", () => {
    player.streamEnded = false;
    if (!holdsNoStream(media)) _playing();
  });
  media.addEventListener("ended", () => (player.streamEnded = true));
  media.addEventListener("emptied", () => (player.streamEnded = false));
  media.addEventListener("pause", () => {
    // Replacing the source of a playing element may report a pause of the old
    // stream after the new one began connecting; the listener paused nothing.
    if (player.state === MediaState.Buffering && player.intent) return;
    // A drop has told the machine already.
    if (player.state === MediaState.Paused) return;
    _paused();
  });
  media.addEventListener("stalled", () => {
    if (holdsNoStream(media)) return;
    console.log("Audio stream stalled");
    onStalled();
  });
  media.addEventListener("error", () => onMediaError(media));
  player.media = media;
  // The media session attaches its action handlers here.
  playerEvents.emit("mediaCreated", { media });
  return media;
}

/** The silent clip for an element made with `clipLater`, unless a stream was given to it meanwhile. */
export function giveSilentClip(): void {
  const media = player.media;
  if (media && !media.getAttribute("src")) media.src = BLANK_CLIP;
}
