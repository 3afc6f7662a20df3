// The dashboard's one-second ticker: listened time, playback progress for the
// healer, the live-edge position and the station clock.
import { appState } from "../runtime/state";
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

export function clockText(now = new Date()): string {
  try {
    return now.toLocaleTimeString(navigator.language || undefined, { hour: "numeric", minute: "2-digit" });
  } catch {
    return `${now.getHours()}:${two(now.getMinutes())}`;
  }
}

export function dateText(now = new Date()): string {
  const lang = navigator.language || undefined;
  try {
    const weekday = now.toLocaleDateString(lang, { weekday: "long" });
    const date = now.toLocaleDateString(lang, { year: "numeric", month: "long", day: "numeric" });
    return `${weekday}, ${date}`;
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
  ];
  return () => offs.forEach((off) => off());
}
