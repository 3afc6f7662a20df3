// Now playing: polls "RNO" for the current station, shows song and artist in
// the player bar (as text, never markup), decides the artist picture and
// runs the caption scroller of the player bar. It starts over at each
// selection and polls once the station's stream has been handed over; it
// announces song, artist and picture on the player's events.
import { callService } from "../service/callService";
import { fieldString } from "../service/fields";
import { currentStation } from "../service/stations";
import { appState } from "../runtime/state";
import { byId } from "../views/dom";
import { setIcon } from "../views/icons";
import { dashboardFlags } from "./dashboardFlags";
import { playerEvents, type Emitter, type PlayerEvents } from "./events";
import { endNowPlayingDisplay, endPlayerBarMessage, flashPlayerBarMessage } from "./playerBar";
import { Timers } from "./timers";

export const POLL_MS = 32000;
const BLUR_POLL_MS = 76000;

export interface NowPlayingAnswer {
  a?: unknown;
  s?: unknown;
  ia?: { o?: string; m?: string; s?: string };
  status?: unknown;
  /** The service is still reading the stream: ask again in this many seconds. */
  retry?: unknown;
}

/** Asks made again after "ask again" answers, at most, per selection. */
const MAX_SOON_ASKS = 5;

export const nowPlaying = {
  /** The period used when polling (re)starts. */
  interval: POLL_MS,
  emptyAnswers: 0,
  /** Asks made again since the selection because the service was still reading. */
  soonAsks: 0,
  request: null as AbortController | null,
  /** The last picture address handed to the picture layer. */
  lastPicture: "",
};

type NowPlayingTimer = "poll" | "pollSoon" | "scrollCycle" | "scrollStart" | "scrollStop" | "scrollPause" | "scrollStep" | "pictureHide";
const timers = new Timers<NowPlayingTimer>();

const isEmptyArtist = (a: unknown): boolean => a === 0 || a === "0" || a === "" || a === null || a === undefined;
const textOf = (v: unknown): string => (v === 0 || v === null || v === undefined ? "" : String(v));

function clearSongAndArtist(): void {
  currentStation.song = "";
  currentStation.artist = "";
  const song = byId("songRNO");
  const artist = byId("artistRNO");
  if (song) song.textContent = "";
  if (artist) artist.textContent = "";
}

function announce(song: string, artist: string): void {
  playerEvents.emit("nowPlayingChanged", { song, artist, stationName: currentStation.name });
}

export function stopPolling(): void {
  timers.cancel("poll");
  timers.cancel("pollSoon");
}

/** Stops polling and forgets the last picture (each selection, and before a restart on visibility). */
export function stopNowPlaying(): void {
  stopPolling();
  nowPlaying.lastPicture = "";
}

/** At each selection. */
export function resetNowPlayingForSelection(): void {
  nowPlaying.request?.abort();
  nowPlaying.request = null;
  clearSongAndArtist();
  nowPlaying.emptyAnswers = 0;
  nowPlaying.soonAsks = 0;
  stopNowPlaying();
  stopCaptionScroller();
  endNowPlayingDisplay();
  nowPlaying.interval = POLL_MS;
}

function emptyAnswer(): void {
  clearSongAndArtist();
  stopCaptionScroller();
  const immersive = byId("immersiveNowPlaying");
  if (immersive) immersive.textContent = "";
  showPicture("null");
  announce("", "");
  nowPlaying.emptyAnswers += 1;
  if (nowPlaying.emptyAnswers === 3) nowPlaying.interval = 120000;
  else if (nowPlaying.emptyAnswers === 6) nowPlaying.interval = 240000;
  else if (nowPlaying.emptyAnswers >= 9) {
    stopPolling();
    nowPlaying.interval = POLL_MS;
  }
}

function showPicture(address: string): void {
  nowPlaying.lastPicture = address === "null" ? "" : address;
  playerEvents.emit("artistPicture", { address });
}

/** One poll; rejects when the poll failed. */
export async function pollNowPlaying(kind: "first" | "update"): Promise<void> {
  nowPlaying.request?.abort();
  const request = new AbortController();
  nowPlaying.request = request;
  const stationId = currentStation.id;
  const answer = await callService("GET", fieldString("RNO", [["idradio", stationId]]), false, null, true, request.signal);
  if (nowPlaying.request !== request || currentStation.id !== stationId) return;
  nowPlaying.request = null;
  const json = answer.json as NowPlayingAnswer | null;
  if (!json || typeof json !== "object" || "status" in json) throw new Error("no now-playing data");
  const retry = typeof json.retry === "number" && Number.isFinite(json.retry) ? json.retry : 0;
  if (isEmptyArtist(json.a) && retry > 0 && nowPlaying.soonAsks < MAX_SOON_ASKS) {
    // Nothing known yet while the service reads the stream: one more ask soon
    // rather than at the next poll, and not counted as an empty answer.
    nowPlaying.soonAsks += 1;
    const delay = Math.min(30, Math.max(1, retry)) * 1000;
    timers.after("pollSoon", delay, () => void pollNowPlaying(kind).catch(() => {}));
    return;
  }
  if (isEmptyArtist(json.a)) {
    emptyAnswer();
    return;
  }
  nowPlaying.emptyAnswers = 0;
  applyNowPlaying(json);
  // Hidden, the desktop still gets the song; the scroller waits for the page to be shown.
  if (appState.background) return;
  if (kind === "first" || !timers.pending("scrollCycle")) startCaptionScroller();
}

function startRepeatingPoll(): void {
  timers.every("poll", nowPlaying.interval, () => void pollNowPlaying("update").catch(() => {}));
}

function hidePictureLayer(): void {
  const layer = byId("artistReleaseImage");
  if (!layer) return;
  layer.classList.remove("artistVisibleMode");
  timers.after("pictureHide", 200, () => {
    layer.style.display = "none";
    layer.style.backgroundImage = "none";
  });
}

/**
 * After each station's stream has been handed over, and after a return to
 * visibility. Polling goes on while the page is hidden: the desktop's media
 * controls show the song.
 */
export function startNowPlaying(): void {
  if (!currentStation.hasNowPlaying) {
    nowPlaying.lastPicture = "";
    hidePictureLayer();
    announce("", "");
    return;
  }
  pollNowPlaying("first").catch((error: unknown) => {
    if ((error as { name?: string })?.name === "AbortError") return;
    clearSongAndArtist();
    stopPolling();
    showPicture("null");
    announce("", "");
  });
  startRepeatingPoll();
}

/** Shows song and artist; only text ever reaches the page. */
export function applyNowPlaying(answer: NowPlayingAnswer): void {
  const song = textOf(answer.s).trim();
  const artist = textOf(answer.a).trim();
  if (!song && !artist) return;
  const yt = byId("ytSearchButton");
  if (yt) {
    yt.dataset.song = song;
    yt.dataset.artist = artist;
  }
  setIcon(byId("saveSongButton"), "addSong");
  const changed = artist !== currentStation.artist || song !== currentStation.song;
  currentStation.artist = artist;
  currentStation.song = song;
  if (answer.ia) {
    if (changed) showPicture(answer.ia.o ?? "null");
  } else {
    showPicture("null");
  }
  const songEl = byId("songRNO");
  const artistEl = byId("artistRNO");
  if (songEl) songEl.textContent = song;
  if (artistEl) artistEl.textContent = artist;
  const immersive = byId("immersiveNowPlaying");
  if (immersive) {
    const bold = document.createElement("b");
    bold.textContent = artist;
    immersive.replaceChildren(document.createTextNode(`${song} - `), bold);
  }
  announce(song, artist);
}

/** The window lost or got the focus: polling slows down while it is elsewhere. */
export function setWindowFocused(focused: boolean): void {
  nowPlaying.interval = focused ? POLL_MS : BLUR_POLL_MS;
}

// ---------- caption scroller ----------

const CYCLE_MS = 22000;
const SHOW_MS = 18000;
/** The label moves 60 pixels a second (a pixel per frame of a 60 Hz display)... */
const PIXEL_MS = 1000 / 60;
/** ...in steps at 30 a second: the page draws half the frames for the same motion. */
const SCROLL_STEP_MS = 1000 / 30;

export function stopCaptionScroller(): void {
  timers.cancel("scrollCycle", "scrollStart", "scrollStop", "scrollPause", "scrollStep");
}

/**
 * How far the label is scrolled from its start, and a setter: right to left the
 * start is the right edge and scrollLeft runs from 0 into the negative.
 */
function scrollOffset(label: HTMLElement): { get: () => number; set: (offset: number) => void } {
  const sign = getComputedStyle(label).direction === "rtl" ? -1 : 1;
  return { get: () => label.scrollLeft * sign, set: (offset) => (label.scrollLeft = offset * sign) };
}

function scroll(label: HTMLElement, skipFirstPause: boolean): void {
  const offset = scrollOffset(label);
  let direction = 1;
  let last = 0;
  let remainder = 0;
  let skipPause = skipFirstPause;
  const run = () => {
    last = performance.now();
    remainder = 0;
    timers.every("scrollStep", SCROLL_STEP_MS, step);
  };
  const pause = (ms: number) => {
    timers.cancel("scrollStep");
    timers.after("scrollPause", ms, run);
  };
  function step(): void {
    const now = performance.now();
    const elapsed = now - last + remainder;
    last = now;
    const pixels = Math.floor(elapsed / PIXEL_MS);
    remainder = elapsed - pixels * PIXEL_MS;
    const max = label.scrollWidth - label.clientWidth;
    if (pixels > 0 && !dashboardFlags.transition) {
      offset.set(Math.max(0, Math.min(max, offset.get() + pixels * direction)));
    }
    if (direction > 0 && offset.get() >= max) {
      direction = -1;
      pause(2500);
    } else if (direction < 0 && offset.get() <= 0) {
      direction = 1;
      if (skipPause) skipPause = false;
      else pause(1500);
    }
  }
  run();
}

function displayOnce(): void {
  if (appState.background) return;
  const label = byId("rnoLabels");
  flashPlayerBarMessage(byId("nowplaying"), byId("radioname"), SHOW_MS);
  const fullyLeft = !!label && scrollOffset(label).get() === 0;
  timers.after("scrollStart", 2000, () => {
    if (label && label.scrollWidth > label.clientWidth) scroll(label, fullyLeft);
    timers.after("scrollStop", SHOW_MS, () => timers.cancel("scrollPause", "scrollStep"));
  });
}

export function startCaptionScroller(): void {
  stopCaptionScroller();
  displayOnce();
  timers.every("scrollCycle", CYCLE_MS, () => {
    timers.cancel("scrollStep");
    displayOnce();
  });
}

/** Page hidden: the scroller stops and the station name comes back; polling goes on for the desktop. */
export function enterBackground(): void {
  stopCaptionScroller();
  endPlayerBarMessage();
}

/** 1.5 s after the page is shown again. */
export function restartNowPlaying(): void {
  if (!currentStation.id) return;
  stopNowPlaying();
  startNowPlaying();
}

/** Now playing starts over at each selection and polls once the selected station's stream is handed over. */
export function installNowPlaying(events: Emitter<PlayerEvents>): () => void {
  const offs = [
    events.on("stationSelected", resetNowPlayingForSelection),
    events.on("streamStarted", ({ again }) => {
      if (!again) startNowPlaying();
    }),
  ];
  return () => offs.forEach((off) => off());
}
