// Stream healing and playback failures: the healer that reopens a stalled
// stream, the failure handling behind `_error`, the station reports and the
// quality notice of the connection panel. It follows the state machine's
// events and reopens the stream through the player's commands.
import { OSapi } from "../runtime/osapi";
import { appState } from "../runtime/state";
import { lookupString } from "../runtime/strings";
import { callService, FORM_CONTENT_TYPE } from "../service/callService";
import { fieldString } from "../service/fields";
import { currentStation, outsideListeningArea } from "../service/stations";
import { lighten } from "../views/colour";
import { byId, setDisplay } from "../views/dom";
import { schemeByNumber } from "../views/schemeTable";
import { themeState } from "../views/themes";
import { dashboardFlags } from "./dashboardFlags";
import type { PlayerCommands, PlayerEvents, Emitter } from "./events";
import { holdsNoStream } from "./machine";
import { endPlayerBarMessage, flashPlayerState, setPlayIcon } from "./playerBar";
import { activeProfile } from "./profile";
import { MediaState, player, playerTimers } from "./state";
import { listening } from "./ticker";

const HEALER_TICK_MS = 4000;
const REPORT_DELAY_MS = 4500;
const STALL_MS = 8000;
const STABLE_PLAY_MS = 6000;
/** Seconds of sound the element must play in its first six seconds of Playing to count as playing. */
const MIN_PLAYED_S = 1;

let commands: Pick<PlayerCommands, "restartStream"> | null = null;

export const healer = {
  /** Reopenings since the station was selected; at 3 the quality notice shows. */
  perSelection: 0,
  /** Reopenings since playback last ran steadily for six seconds. */
  consecutive: 0,
  phase: 0 as 0 | 1,
  snapshot: 0,
  compare: 1,
};

/** At each selection. */
export function resetHealerCounts(): void {
  healer.perSelection = 0;
  healer.consecutive = 0;
  currentStation.reportMade = false;
}

export function stopHealer(): void {
  playerTimers.cancel("healer");
}

function reopen(): void {
  healer.perSelection += 1;
  healer.consecutive += 1;
  commands?.restartStream();
  if (healer.perSelection >= 3) showQualityNotice();
  if (healer.consecutive >= 3) stopHealer();
}

/**
 * The stream failed while the service could not be reached: the healer then
 * waits for the service (the status check at each of its tests) before it
 * reopens, since the web view reports being online all the while.
 */
let awaitingService = false;

function healerTick(): void {
  if (healer.phase === 0) {
    healer.snapshot = listening.progress;
    healer.compare = listening.progress + 1;
    healer.phase = 1;
  } else {
    healer.compare = listening.progress;
    healer.phase = 0;
  }
  if (healer.snapshot !== healer.compare || currentStation.playMode === "popup") return;
  if (OSapi.isOnline() && !awaitingService) reopen();
  else {
    OSapi.checkReachable().then(() => {
      // Only if this healer run is still the one waiting (no new selection, play or pause since).
      if (!playerTimers.pending("healer")) return;
      awaitingService = false;
      reopen();
    }, () => {});
  }
}

/** Watches for a stream that stopped advancing (started by the stall timer, and by a failure while the service is away). */
function startHealer(waitForService = false): void {
  // "Soft" relies on the system's network notices, which this host never delivers.
  if (activeProfile().streamStayAlive !== 2) return;
  stopHealer();
  awaitingService = waitForService;
  if (!player.intent) return;
  healer.phase = 0;
  healer.snapshot = 0;
  healer.compare = 1;
  playerTimers.every("healer", HEALER_TICK_MS, healerTick);
}

// ---------- failure handling ----------

const FLASH_DELAY_MS = 1200;
const FLASH_LENGTH_MS = 4200;

function restorePlayerBarColours(): void {
  const bar = byId("playerBar");
  if (!bar) return;
  const scheme = schemeByNumber(themeState.scheme);
  bar.style.backgroundColor = scheme.bar;
  bar.style.borderTopColor = lighten(scheme.bar, 0.2);
}

/** Cancels a pending yellow flash and puts the bar's colours back. */
function cancelFailureFlash(): boolean {
  const pending = playerTimers.pending("flashPaint") || playerTimers.pending("flashRestore");
  playerTimers.cancel("flashPaint", "flashRestore");
  return pending;
}

function flashPlayerBar(): void {
  if (themeState.nightMode) return;
  playerTimers.cancel("flashPaint", "flashRestore");
  playerTimers.after("flashPaint", FLASH_DELAY_MS, () => {
    const bar = byId("playerBar");
    if (bar) {
      bar.style.backgroundColor = "rgb(200,200,0)";
      bar.style.borderTopColor = "rgb(180,180,0)";
    }
    playerTimers.after("flashRestore", FLASH_LENGTH_MS, restorePlayerBarColours);
  });
}

/** What `_error` does once the state is Failed. */
function handleFailure(): void {
  // A failed stream is not steady play: the stable-play timer of a start just before must not stop the healer.
  playerTimers.cancel("stall", "icon", "stablePlay");
  if (activeProfile().pauseMode === 1) setPlayIcon("play");
  byId("progressbarbuffering")?.classList.remove("progressbarbufferingShow");
  playerTimers.after("icon", 50, () => {
    setDisplay(byId("progressbarbuffering"), "none");
    setPlayIcon("buffering");
  });
  const station = currentStation;
  if (station.streamConfirmed === 1 && station.dead === 0 && !outsideListeningArea(station, appState.cachedCurrentCountry)) {
    flashPlayerState(lookupString("player.unavailable"), 4000);
  }
  if (station.dead === 1) stopHealer();
  else {
    const selection = currentStation.id;
    // Still the failure of the station the listener wants (no new selection, play or pause since).
    const stillFailed = () => selection === currentStation.id && player.state === MediaState.Failed;
    OSapi.checkReachable().then(
      () => {
        playerTimers.after("failureReport", REPORT_DELAY_MS, () => void reportStation(0).catch(() => {}));
        // A reopened stream whose connection is refused fails without a stall:
        // it gets the further reopening a stall would give it, within the same
        // bound of two in a row.
        if (stillFailed() && healer.consecutive > 0 && healer.consecutive < 2) startHealer();
      },
      () => {
        // The service (and with it the station's stream) is away: watch for its
        // return and reopen then.
        if (stillFailed()) startHealer(true);
        else stopHealer();
      },
    );
  }
  flashPlayerBar();
}

// ---------- reports ----------

export type ReportKind = 0 | 1 | 2 | 3;

async function sendProblemReport(suggestion: string | null): Promise<void> {
  const fields = fieldString("RPR", [
    ["cid", appState.cachedCurrentCountryId],
    ["mode", "manual"],
    ["id", currentStation.id],
    ...(suggestion !== null ? ([["suggestion", suggestion, true]] as const) : []),
  ]);
  await callService("POST", fields, false, FORM_CONTENT_TYPE, false);
}

/**
 * Tells the service that the station works (1) or not (2, 3 with a suggested
 * address). The first report of a selection sets the report-made flag.
 */
export function reportStation(kind: ReportKind, suggestion = ""): Promise<void> {
  if (!currentStation.reportMade) {
    // No report for a station the listener may not hear at all; the call never completes.
    if (outsideListeningArea(currentStation, appState.cachedCurrentCountry)) return new Promise<void>(() => {});
    currentStation.reportMade = true;
  } else if (kind === 0 || kind === 1) {
    return Promise.resolve();
  }
  switch (kind) {
    case 0:
      return Promise.reject(new Error("automatic reports are not sent on this host"));
    case 1: {
      const fields = fieldString("RWR", [
        ["cid", appState.cachedCurrentCountryId],
        ["id", currentStation.id],
      ]);
      return callService("POST", fields, false, FORM_CONTENT_TYPE, false).then(() => {});
    }
    case 2:
      return sendProblemReport(null);
    case 3:
      return sendProblemReport(suggestion);
  }
}

// ---------- quality notice ----------

const REASONS = ["data.weakWifi", "data.weakCell", "data.weakInternet", "data.limitedRadio"] as const;

function reasonItems(): HTMLElement[] {
  const list = byId("reasonsQuality");
  return list ? (Array.from(list.children) as HTMLElement[]) : [];
}

export function showQualityNotice(): void {
  if (!dashboardFlags.loaded) return;
  const online = OSapi.isOnline();
  const parts = [byId("failingNetwork"), byId("connectionQuality"), byId("reasonsQuality")];
  for (const part of parts) setDisplay(part, online ? "block" : "none");
  if (!online) return;
  // Only the last two reasons apply to a desktop connection.
  reasonItems().forEach((item, i) => setDisplay(item, REASONS[i] === "data.weakInternet" || REASONS[i] === "data.limitedRadio" ? "block" : "none"));
}

export function hideQualityNotice(): void {
  for (const id of ["failingNetwork", "connectionQuality", "reasonsQuality"]) setDisplay(byId(id), "none");
  for (const item of reasonItems()) setDisplay(item, "none");
}

// ---------- following the player ----------

/** A stall that lasts 8 s starts the healer, unless two reopenings in a row went before it. */
function onStall(): void {
  playerTimers.cancel("failureReport", "stall", "stablePlay");
  playerTimers.after("stall", STALL_MS, () => {
    if (healer.consecutive >= 2) {
      stopHealer();
      healer.consecutive = 0;
    } else {
      startHealer();
    }
  });
}

/** Where the element's own stream is; null when no stream of its own plays (silent clip, popup). */
function streamPosition(): number | null {
  const media = player.media;
  if (!media || player.popup || currentStation.playMode === "popup" || holdsNoStream(media)) return null;
  return media.currentTime;
}

/**
 * The element can report "playing" and then not play: a paused stream resumed
 * while its pipeline was still settling stays at one position with no stall
 * event. Six seconds of Playing in which the position did not move reopen it.
 */
function onPlaying(): void {
  playerTimers.cancel("stall", "failureReport", "healer", "stablePlay");
  const from = streamPosition();
  playerTimers.after("stablePlay", STABLE_PLAY_MS, () => {
    const now = streamPosition();
    if (from !== null && now !== null && now - from < MIN_PLAYED_S && player.intent) {
      if (healer.consecutive < 3) reopen();
      return;
    }
    healer.consecutive = 0;
    stopHealer();
  });
  reportStation(1).catch(() => {});
}

/** A new selection: counts, healer, a pending failure flash and the quality notice start over. */
function onSelection(): void {
  if (cancelFailureFlash()) {
    endPlayerBarMessage();
    if (!themeState.nightMode) restorePlayerBarColours();
  }
  stopHealer();
  setDisplay(byId("streamHealer"), "none");
  resetHealerCounts();
  hideQualityNotice();
}

/** Subscribes the healer to the player's events; returns the unsubscribe. */
export function installHealer(events: Emitter<PlayerEvents>, playerCommands: Pick<PlayerCommands, "restartStream">): () => void {
  commands = playerCommands;
  const offs = [
    events.on("stationSelected", onSelection),
    events.on("connecting", () => playerTimers.cancel("failureReport", "stall", "healer", "stablePlay")),
    events.on("stalled", onStall),
    events.on("playing", onPlaying),
    events.on("paused", () => playerTimers.cancel("healer", "stall", "stablePlay")),
    events.on("failed", handleFailure),
  ];
  return () => {
    for (const off of offs) off();
    commands = null;
  };
}
