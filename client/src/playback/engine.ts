// The player engine: selecting a station, choosing how to open its stream,
// and the controls that reopen it (resume, reconnect, quality, live).
import { shellConfig, serviceEndpoint } from "../runtime/config";
import { OSapi } from "../runtime/osapi";
import { platform } from "../runtime/platform";
import { writeSynced } from "../runtime/settings";
import { appState } from "../runtime/state";
import { language, lookupString, putStrings } from "../runtime/strings";
import { callService, clearValidationMark, ServiceFailure } from "../service/callService";
import { encodeValue, fieldString, provingHash } from "../service/fields";
import { currentStation, outsideListeningArea, stationFromAnswer } from "../service/stations";
import { byId, setDisplay } from "../views/dom";
import { hideLoading, showLoading } from "../views/listView";
import { navigateTo } from "../views/navigation";
import { showConnectionNotice } from "../views/notices";
import { dashboardFlags, highQualitySelected, liveSwitchOn, setHighQualityLook, setLiveSwitch } from "./dashboardFlags";
import { addStreamData, setRateDisplay, startDataInterval, stopDataInterval } from "./dataUsage";
import { playerEvents, type PlayOptions } from "./events";
import { stopHealer } from "./healer";
import {
  _error,
  _paused,
  _playing,
  BLANK_CLIP,
  CONNECT_TIMEOUT_MS,
  createMediaElement,
  holdsNoStream,
  MediaElementFailure,
  onConnecting,
} from "./machine";
import {
  endPlayerBarMessage,
  flashPlayerBarMessage,
  flashPlayerState,
  messageRestoreTarget,
  playIcon,
  setPlayIcon,
} from "./playerBar";
import { activeProfile } from "./profile";
import { MediaState, player, playerTimers, type DashPlayer, type HlsPlayer } from "./state";
import { applyVolume } from "./volume";

export type { PlayOptions } from "./events";

/** What the engine asks of modules that are not part of this build yet, and what may stand in for the list's own. */
export interface EngineParts {
  /** The zapping layout (list beside the dashboard) is active. */
  zappingLayoutWanted?: () => boolean;
  /** The indicator shown while a station request is on its way; the list view's by default. */
  loading?: { show(): void; hide(): void };
}
let parts: EngineParts = {};

export function installEngine(next: EngineParts): void {
  parts = next;
}

/** What `startStream` opens: a station answer serves as one. */
export interface StreamDescriptor {
  s: string;
  u?: string;
  u2?: string;
  s2?: string;
  shq?: string;
}

type StreamKind = "start" | "direct";

const VALID_ADDRESS = /(http|https|mms|rtsp|):?\/\/.{6,}/;
export const isValidAddress = (address: unknown): address is string =>
  typeof address === "string" && VALID_ADDRESS.test(address);

const siteBlankClip = () => `${shellConfig().siteUrl}${BLANK_CLIP}`;

/** The bit rate of the address the player chose last; the data counter uses it. */
let chosenBitrate = 0;
/** Timeline marks of one station start, read by the start-up benchmark. */
const mark = (name: string): void => void performance.mark?.(`orvella:${name}`);

/** Bumped by every opening, so that a late library load cannot attach an older stream. */
let openGeneration = 0;
/** Bumped by every selection: what an older one still has on its way (a page scrape, its start) is dropped. */
let selectionNumber = 0;
/** The page request of a station whose stream address is scraped; a new selection aborts it. */
let scrapeRequest: AbortController | null = null;

// ---------- stream libraries ----------

interface HlsConstructor {
  new (): HlsPlayer;
  isSupported(): boolean;
  Events: { MANIFEST_PARSED: string };
}
interface DashFactory {
  MediaPlayer(): { create(): DashPlayer };
}
declare global {
  interface Window {
    Hls?: HlsConstructor;
    dashjs?: DashFactory;
  }
}

const libraryLoads = new Map<string, Promise<void>>();

/** Adds the library's script once per run; later calls share the first load. */
function loadLibrary(src: string, flag: "hlsLoaded" | "dashLoaded"): Promise<void> {
  if (player[flag]) return Promise.resolve();
  let load = libraryLoads.get(src);
  if (!load) {
    load = new Promise<void>((resolve, reject) => {
      const script = document.createElement("script");
      script.src = src;
      script.onload = () => {
        player[flag] = true;
        resolve();
      };
      script.onerror = () => {
        libraryLoads.delete(src);
        reject(new Error(`cannot load ${src}`));
      };
      document.head.appendChild(script);
    });
    libraryLoads.set(src, load);
  }
  return load;
}

function detachLibraries(): void {
  if (player.hls) {
    player.hls.stopLoad();
    player.hls.detachMedia();
    player.hls.destroy?.();
    player.hls = null;
  }
  if (player.dash) {
    // Left running, the DASH player would keep fetching segments beside the next stream.
    player.dash.reset();
    player.dash = null;
  }
}

function closePopup(): void {
  if (!player.popup) return;
  player.popup = false;
  OSapi.closePopup().catch(() => {});
}

// ---------- opening one address ----------

function openHls(address: string, media: HTMLAudioElement, generation: number): void {
  loadLibrary("system/hls?v=1", "hlsLoaded").then(
    () => {
      const Hls = window.Hls;
      if (generation !== openGeneration || !Hls?.isSupported()) return;
      const hls = new Hls();
      player.hls = hls;
      hls.loadSource(address);
      hls.attachMedia(media);
      mark("handover");
      hls.on(Hls.Events.MANIFEST_PARSED, () => {
        if (player.hls !== hls) return;
        applyVolume(-1, true);
        media.play().catch(() => {});
      });
    },
    () => {},
  );
}

function openDash(address: string, media: HTMLAudioElement, generation: number): void {
  loadLibrary("system/dash.all.min?v=1", "dashLoaded").then(
    () => {
      const dashjs = window.dashjs;
      if (generation !== openGeneration || !dashjs) return;
      const dash = dashjs.MediaPlayer().create();
      player.dash = dash;
      dash.initialize(media, address, true);
      mark("handover");
      applyVolume(-1, true);
    },
    () => {},
  );
}

export function openStreamUrl(address: string, descriptor: StreamDescriptor): void {
  const media = createMediaElement();
  const generation = ++openGeneration;
  // Between streams the clip is not fetched at all (a drop may have asked for its metadata).
  if (media.preload !== "none") media.preload = "none";
  media.src = siteBlankClip();
  detachLibraries();
  const mode = descriptor.u ?? "";
  if (mode === "flash" || mode === "popup" || mode === "frame" || descriptor.u2 === "page") {
    // The shell's popup replaces the page of an open one, so the old page is gone first.
    player.popup = true;
    // Refused (an address outside the shell's scope): the desktop's browser shows the page.
    OSapi.openPopup(address).catch(() => OSapi.openExternal(address).catch(() => {}));
    setPlayIcon("pause");
    _playing();
    return;
  }
  closePopup();
  if (address.includes(".m3u8")) openHls(address, media, generation);
  else if (address.includes(".mpd")) openDash(address, media, generation);
  else if (["mms://", "rtsp://", ".wma", ".asf"].some((mark) => address.includes(mark))) showExternalPlayerLink();
  else {
    media.src = address;
    applyVolume(-1, true);
    media.play().catch(() => {});
    mark("handover");
  }
}

/** The playlist request of the external-player link and the link it put up; both belong to one selection. */
let externalLink: { request: AbortController; link: HTMLAnchorElement | null } | null = null;

/** A new selection: the link's request, its pending display and the link on show all go. */
function dropExternalLink(): void {
  if (!externalLink) return;
  const { request, link } = externalLink;
  externalLink = null;
  request.abort();
  playerTimers.cancel("externalLink");
  const state = byId("playerState");
  if (link && state?.contains(link)) {
    endPlayerBarMessage();
    state.replaceChildren();
  }
}

/** Addresses an external player must open: a playlist from the service, offered as a link. */
export function showExternalPlayerLink(): void {
  _playing();
  dropExternalLink();
  const url = `${serviceEndpoint()}?a=GP&list=asx&radioid=${currentStation.id}&v=5.1`;
  const hash = provingHash(platform.normalizedUserAgent, "GP");
  const current = { request: new AbortController(), link: null as HTMLAnchorElement | null };
  externalLink = current;
  fetch(url, { headers: { "orv-data": `hl=${hash}` }, signal: current.request.signal })
    .then((response) => response.text())
    .then((address) => {
      if (externalLink !== current) return;
      playerTimers.after("externalLink", 400, () => {
        const state = byId("playerState");
        if (!state || externalLink !== current) return;
        const link = document.createElement("a");
        current.link = link;
        link.href = address.trim();
        link.style.color = "white";
        putStrings(link, { textContent: "player.externalLink" });
        link.addEventListener("click", (event) => {
          event.preventDefault();
          OSapi.openExternal(link.href).catch(() => {});
        });
        state.replaceChildren(link);
        flashPlayerBarMessage(state, messageRestoreTarget(), 30000);
      });
    })
    .catch(() => {});
}

// ---------- page scrape ----------

const escapePattern = (text: string): string => text.replaceAll(".", "\\.").replaceAll("?", "\\?");

/** Finds the stream address that starts with `prefix` in a page's text. */
export function findStreamInPage(page: string, prefix: string, pageAddress: string): string {
  const text = page.replaceAll("\\/", "/");
  const match = new RegExp(`${escapePattern(prefix)}[a-zA-Z0-9&.;?=/*-_-~]*`).exec(text);
  if (!match) return "";
  let found = match[0].replaceAll("&amp;", "&");
  if (!found.includes("http:") && !found.includes("https:")) {
    found = (pageAddress.includes("https:") ? "https:" : "http:") + found;
  }
  return found;
}

async function scrapePage(descriptor: StreamDescriptor, selection: number): Promise<void> {
  const request = new AbortController();
  scrapeRequest = request;
  const response = await OSapi.http(descriptor.s2!, {
    method: "GET",
    headers: {
      "If-Modified-Since": "Mon, 27 Mar 1972 00:00:00 GMT",
      "Content-type": "application/x-www-form-urlencoded",
      Accept: "application/json",
    },
    signal: request.signal,
    // Past the connect time limit the start has failed anyway.
    timeout: CONNECT_TIMEOUT_MS,
  });
  if (scrapeRequest === request) scrapeRequest = null;
  if (selection !== selectionNumber) return;
  if (response.status !== 200) throw new Error(`page answered ${response.status}`);
  const found = findStreamInPage(await response.text(), descriptor.s, descriptor.s2!);
  // No match: the connect timeout ends it.
  if (!found) return;
  currentStation.stream = found;
  descriptor.u2 = "";
  openStreamUrl(found, descriptor);
}

function showCodec(): void {
  const codec = currentStation.codec ?? "";
  const inUse = byId("codecInUse");
  if (codec && inUse) {
    inUse.textContent = codec;
    setDisplay(byId("codecSection"), "block");
  } else {
    setDisplay(byId("codecSection"), "none");
  }
}

// ---------- starting a stream ----------

export async function startStream(
  descriptor: StreamDescriptor | null | undefined,
  prepareOnly: boolean,
  kind: StreamKind,
  _autoplay = false,
): Promise<void> {
  createMediaElement();
  if (!descriptor || typeof descriptor !== "object" || !isValidAddress(descriptor.s)) {
    _error();
    return;
  }
  if (dashboardFlags.loaded && !liveSwitchOn()) setLiveSwitch(true);
  const mode = descriptor.u ?? "";
  if (["popup", "frame", "frorv", "insid"].includes(mode)) {
    openStreamUrl(descriptor.s, descriptor);
    return;
  }
  if (prepareOnly) return;
  onConnecting();
  if (kind === "direct") {
    openStreamUrl(descriptor.s, descriptor);
    if (dashboardFlags.loaded) setRateDisplay(highQualitySelected() ? "hq" : "default");
    return;
  }
  if (descriptor.u2 === "page") {
    if (!isValidAddress(descriptor.s2)) {
      _error();
      return;
    }
    chosenBitrate = currentStation.bitrate;
    const selection = selectionNumber;
    try {
      await scrapePage(descriptor, selection);
      if (selection === selectionNumber) showCodec();
    } catch {
      if (selection === selectionNumber) _error();
    }
    return;
  }
  const hq = descriptor.shq ?? "";
  const hqValid = isValidAddress(hq);
  if (appState.HQStream && !activeProfile().neverHQMobileData && hqValid) {
    chosenBitrate = currentStation.bitrateHQ;
    openStreamUrl(hq, descriptor);
    setHighQualityLook(hq === descriptor.s ? "same" : "enabled");
    setRateDisplay("hq");
  } else {
    chosenBitrate = currentStation.bitrate;
    openStreamUrl(descriptor.s, descriptor);
    setHighQualityLook(hqValid && hq === descriptor.s ? "same" : "disabled");
    setRateDisplay("default");
  }
}

// ---------- selecting a station ----------

function flashStartNotes(answer: Record<string, unknown>): void {
  if (outsideListeningArea(currentStation, appState.cachedCurrentCountry)) {
    flashPlayerState(lookupString("player.noArea"), 6000);
  }
  if (Number(answer.sa) === 0 && Number(answer.de) === 0) flashPlayerState(lookupString("player.unreliable"), 6000);
}

/** The same station's stream was opened again (resume, reconnect, live, quality). */
const streamReopened = (): void => playerEvents.emit("streamStarted", { again: true });

async function applyStationAnswer(answer: Record<string, unknown>, options: PlayOptions): Promise<void> {
  const listIndex = currentStation.listIndex;
  Object.assign(currentStation, stationFromAnswer(answer), { listIndex });
  const name = byId("radioname");
  if (name) name.textContent = currentStation.name;
  writeSynced("savedradioid", currentStation.id);
  writeSynced("savedradioname", currentStation.name);
  appState.savedRadioId = currentStation.id;
  appState.savedRadioName = currentStation.name;
  const descriptor: StreamDescriptor = {
    s: String(answer.s ?? ""),
    u: String(answer.u ?? ""),
    u2: String(answer.u2 ?? ""),
    s2: String(answer.s2 ?? ""),
    shq: String(answer.shq ?? ""),
  };
  const selection = selectionNumber;
  // The stream is asked for first; the dashboard and the rest follow while it connects.
  const started = startStream(descriptor, !!options.prepareOnly, "start", !!options.autoplay);
  playerEvents.emit("stationLoaded", { station: currentStation, answer, options });
  await started;
  // The stream of a scraped page comes late: by then another station may have been chosen.
  if (selection !== selectionNumber) return;
  flashStartNotes(answer);
  playerEvents.emit("streamStarted", { again: false });
  addStreamData(chosenBitrate, 7, 512);
  startDataInterval();
}

function failureReason(error: unknown): string | null {
  if (error instanceof ServiceFailure) {
    if (error.status === 410) return "deadApi";
    if (error.status === 429) return "tooMany";
    return "cantConnect";
  }
  const name = (error as { name?: string } | null)?.name;
  if (name === "AbortError" || name === "DOMException") return null;
  return "cantConnect";
}

/** True once: nothing was selected or resumed since the start; marks the start as claimed. */
export function claimFirstStart(): boolean {
  if (!player.nothingStarted) return false;
  player.nothingStarted = false;
  return true;
}

/** Selects a station: asks the service for it and starts its stream. */
export async function _playRadio(id: number, options: PlayOptions = {}): Promise<void> {
  mark("select");
  selectionNumber += 1;
  dropExternalLink();
  scrapeRequest?.abort();
  scrapeRequest = null;
  player.intent = true;
  player.nothingStarted = false;
  clearValidationMark();
  player.pendingRequest?.abort();
  playerTimers.after("loading", 700, () => (parts.loading?.show ?? showLoading)());
  playerEvents.emit("stationSelected", { id, options });

  // In zapping mode a narrow window, or the zapping layout, keeps the list in view.
  const zappingKeepsList = appState.zappingMode && (!!parts.zappingLayoutWanted?.() || window.innerWidth <= 900);
  if (!options.stayOnView && !zappingKeepsList) navigateTo("dashboard").catch(() => {});

  currentStation.id = id;
  const fields = options.suggest
    ? fieldString("SRS", [
        ["id", id],
        ["cid", appState.cachedCurrentCountryId],
      ])
    : `v=5.1&o=${platform.osCode}&a=R&id=${id}&demoMode=0&lg=${encodeValue(language())}`;
  const request = new AbortController();
  player.pendingRequest = request;
  mark("request");
  let answer: { status: number; json?: unknown };
  try {
    answer = await callService("GET", fields, true, null, true, request.signal);
  } catch (error) {
    // Aborted by a newer selection, whose loading indicator this must leave alone.
    if (player.pendingRequest !== request) return;
    player.pendingRequest = null;
    playerTimers.cancel("loading");
    (parts.loading?.hide ?? hideLoading)();
    const reason = failureReason(error);
    if (reason) showConnectionNotice(reason);
    return;
  }
  // A newer selection took over while this answer was on its way.
  if (player.pendingRequest !== request) return;
  mark("answer");
  player.pendingRequest = null;
  playerTimers.cancel("loading");
  (parts.loading?.hide ?? hideLoading)();
  const json = answer.json as Record<string, unknown> | null;
  if (!json || typeof json !== "object" || "status" in json) {
    showConnectionNotice("cantConnect");
    return;
  }
  try {
    await applyStationAnswer(json, options);
  } catch (error) {
    // The media element's own failure has been reported to the listener already.
    if (error instanceof MediaElementFailure) return;
    const reason = error instanceof Error ? error.message : String(error);
    window.alert(lookupString("player.cantStart").replace("{reason}", () => reason));
  }
}

// ---------- resume, pause, reconnect ----------

function currentAddress(): StreamDescriptor {
  return highQualitySelected()
    ? { s: currentStation.streamHQ, u: currentStation.playMode }
    : { s: currentStation.stream, u: currentStation.playMode };
}

/** The element holds the silent clip, or no source yet, instead of a stream (stopped, or never started). */
const streamDropped = (media: HTMLAudioElement): boolean => holdsNoStream(media);

export function resumePlayback(): void {
  player.intent = true;
  const media = player.media;
  // A dropped stream (a stop, the sleep timer's end) has to be opened again in either pause mode.
  const stopMode = activeProfile().pauseMode === 1;
  if (currentStation.playMode === "popup") {
    // A popup station plays in its window: stopped in pause mode 1, it is not reopened.
    if (!stopMode) media?.play().catch(() => _error());
    return;
  }
  // Before any station there is nothing to reopen.
  if (stopMode || (media && streamDropped(media) && currentAddress().s)) {
    startStream(currentAddress(), false, "direct", true).then(streamReopened);
    return;
  }
  media?.play().catch(() => _error());
}

export function pausePlayback(): void {
  player.intent = false;
  const media = player.media;
  if (!media) return;
  if (activeProfile().pauseMode === 1) {
    dropStream();
    return;
  }
  media.pause();
}

/** Stop: the silent clip replaces the stream so that nothing is downloaded. */
export function dropStream(): void {
  player.intent = false;
  const media = player.media;
  if (!media) return;
  media.pause();
  // The web view tells the desktop's media controls of a pause only on an
  // element with media loaded: the clip's metadata is fetched and the pause
  // made again once it is in.
  media.preload = "metadata";
  const clip = siteBlankClip();
  media.src = clip;
  media.addEventListener(
    "loadedmetadata",
    () => {
      if (media.src !== clip) return;
      media.pause();
      media.preload = "none";
    },
    { once: true },
  );
  detachLibraries();
  // Loading the clip right after pause() discards the queued "pause" event, so
  // the machine is told here: the play button, the desktop and the counters
  // must know the stream is gone.
  if (player.state !== MediaState.Paused) _paused();
}

export function togglePlayback(): void {
  if (!player.media) return;
  const icon = playIcon();
  if (icon === "play") resumePlayback();
  else if (icon === "pause" || icon === "stop") pausePlayback();
}

export function restartStream(): void {
  playerTimers.cancel("restart");
  stopHealer();
  if (!player.intent) return;
  playerTimers.after("restart", 30, () => {
    const descriptor = currentAddress();
    if (!descriptor.s) return;
    const rate = highQualitySelected() ? currentStation.bitrateHQ : currentStation.bitrate;
    startStream(descriptor, false, "direct", true).then(() => {
      addStreamData(rate, 7);
      streamReopened();
    });
  });
}

export function toggleHighQuality(): void {
  if (currentStation.streamHQ === currentStation.stream) return;
  playerTimers.after("highQuality", 30, () => {
    const item = byId("hqicon");
    if (highQualitySelected()) {
      setHighQualityLook("disabled");
      stopDataInterval();
      startStream({ s: currentStation.stream, u: "" }, false, "direct", true).then(() => {
        addStreamData(currentStation.bitrate, 7);
        if (dashboardFlags.loaded) startDataInterval();
        streamReopened();
      });
    } else {
      if (item) setHighQualityLook("enabled");
      startStream({ s: currentStation.streamHQ, u: currentStation.playMode }, false, "direct", true).then(() => {
        addStreamData(currentStation.bitrateHQ, 7);
        if (dashboardFlags.loaded) startDataInterval();
        streamReopened();
      });
    }
  });
}

export function goLive(): void {
  setLiveSwitch(true);
  const hq = highQualitySelected();
  const descriptor = hq ? { s: currentStation.streamHQ, u: "" } : { s: currentStation.stream, u: currentStation.playMode };
  startStream(descriptor, false, "direct", true).then(() => {
    addStreamData(hq ? currentStation.bitrateHQ : currentStation.bitrate, 7);
    streamReopened();
  });
}
