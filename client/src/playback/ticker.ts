// The dashboard's one-second ticker: listened time, playback progress for the
// healer, the live-edge position and the station clock.
import { appState } from "../runtime/state";
import { formatDateTime, onTextsChanged } from "../runtime/strings";
import { byId } from "../views/dom";
import { dashboardFlags, liveSwitchOn } from "./dashboardFlags";
import type { Emitter, PlayerEvents } from "./events";
import { MediaState, player } from "./state";
import { Timers } from "./timers";

const timers = new Timers<"tick">();

/** Counted by the ticker from the station's start; the healer reads the progress. */
export const listening = {
  /** Seconds in Playing since the selection (the listened-time display). */
  seconds: 0,
  /** Seconds in Playing, read by the healer. */
  progress: 0,
  liveEdge: 0,
};
let showingDate = false;

const two = (n: number): string => String(n).padStart(2, "0");

/** "mm:ss", or "hh:mm:ss" once an hour has been reached. */
export function formatListened(seconds: number): string {
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  const s = seconds % 60;
  return h > 0 ? `${two(h)}:${two(m)}:${two(s)}` : `${two(m)}:${two(s)}`;
}

const CLOCK: Intl.DateTimeFormatOptions = { hour: "numeric", minute: "2-digit" };
const DATE: Intl.DateTimeFormatOptions = { weekday: "long", year: "numeric", month: "long", day: "numeric" };

/** The time in the interface language, in its own order ("20:19", "8:19 م"). */
export function clockText(now = new Date()): string {
  try {
    return formatDateTime(now, CLOCK);
  } catch {
    return `${now.getHours()}:${two(now.getMinutes())}`;
  }
}

/** Weekday and date in one format of the interface language, which sets their order and joining. */
export function dateText(now = new Date()): string {
  try {
    return formatDateTime(now, DATE);
  } catch {
    return now.toDateString();
  }
}

/** Writes only a changed text: an unchanged one would still make the page paint a frame. */
function setText(el: HTMLElement | null, text: string): void {
  if (el && el.textContent !== text) el.textContent = text;
}

function refreshClock(): void {
  if (!showingDate) setText(byId("currentProgram"), clockText());
}

/** Hovering or focusing the clock shows the date; leaving shows the time again. */
export function showDateInClock(on: boolean): void {
  showingDate = on;
  const clock = byId("currentProgram");
  if (clock) clock.textContent = on ? dateText() : clockText();
}

/**
 * Time in Playing is read from the clock, not counted in ticks: a hidden
 * page runs its timers about once a second at best. Each settle credits the
 * time since the last one to the state that held over it.
 */
const clock = { playingMs: 0, since: 0, counting: false };
/** A longer gap is a machine that slept, not a listener who listened. */
const LONGEST_STEP_MS = 60000;

export function settleListening(now = Date.now()): void {
  if (clock.counting) clock.playingMs += Math.min(LONGEST_STEP_MS, Math.max(0, now - clock.since));
  clock.since = now;
  clock.counting = player.state === MediaState.Playing && timers.pending("tick");
  listening.seconds = Math.floor(clock.playingMs / 1000);
  listening.progress = listening.seconds;
}

/** Seconds listened since the station's selection, as the clock says now. */
export function listenedSeconds(): number {
  settleListening();
  return listening.seconds;
}

/** Back to zero (each station's start). */
export function resetListening(): void {
  clock.playingMs = 0;
  settleListening();
  listening.liveEdge = 0;
}

export function tick(): void {
  settleListening();
  const visible = !appState.background;
  if (visible && dashboardFlags.shown) setText(byId("listenedTime"), formatListened(listening.seconds));
  if (liveSwitchOn()) listening.liveEdge = listening.seconds;
  if (visible) refreshClock();
}

export function startTicker(): void {
  const listened = byId("listenedTime");
  if (listened) listened.textContent = formatListened(listening.seconds);
  refreshClock();
  timers.every("tick", 1000, tick);
  settleListening();
}

export function stopTicker(): void {
  settleListening();
  timers.cancel("tick");
  clock.counting = false;
}

/** The ticker stops at each selection and counts from zero for the loaded station. */
export function installTicker(events: Emitter<PlayerEvents>): () => void {
  const offs = [
    events.on("stationSelected", stopTicker),
    events.on("stationLoaded", resetListening),
    // Every change of state closes the stretch of time the previous state held.
    ...(["connecting", "stalled", "playing", "paused", "failed"] as const).map((name) => events.on(name, () => settleListening())),
    // The clock in the new language at once, not at the next tick.
    onTextsChanged(() => {
      if (byId("currentProgram")) refreshClock();
    }),
  ];
  return () => offs.forEach((off) => off());
}
