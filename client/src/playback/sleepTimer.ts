// The sleep timer: darkens the page, counts the minutes down on the
// dashboard and in the player bar, fades the volume out over the last seconds and drops the stream.
//
// Time is read from the wall clock at every step instead of being counted in
// ticks: a hidden page may run its timers late, and a machine that slept
// through the end must stop the sound as soon as it wakes. Nothing of the
// timer runs while none is set, and nothing runs once it has expired.
import { lookupString, putStrings } from "../runtime/strings";
import { byId, setDisplay } from "../views/dom";
import { closePanel, openPanel } from "../views/panels";
import { isDarkScheme } from "../views/schemeTable";
import { setNightMode, themeState } from "../views/themes";
import { dashboardFlags } from "./dashboardFlags";
import { stopCaptionScroller } from "./nowPlaying";
import { flashPlayerState, inNavigationMode, setBarTimer } from "./playerBar";
import { Timers } from "./timers";
import { applyVolume } from "./volume";

/** The fade begins when this much is left. */
export const FADE_WINDOW_MS = 15000;
export const FADE_STEP_MS = 140;
export const FADE_STEP = 0.01;
const COUNTDOWN_MS = 1000;
const FLASH_MS = 4000;
/** The custom entry's largest number; waits past the page timer's limit are chained. */
export const MAX_MINUTES = 99999;
/** The longest single wait handed to the page's timer; longer waits are chained. */
const LONGEST_WAIT_MS = 2 ** 31 - 1;

export type SleepPhase = "idle" | "running" | "fading" | "expired";

/** What the timer does to the player; the engine's own operations in the app. */
export interface SleepTimerPlayer {
  /** Drops the stream for good (the silent clip, stream libraries detached), as a stop does. */
  dropStream(): void;
}

let player: SleepTimerPlayer | null = null;

/** Hands the timer the player operation it ends with. */
export function installSleepTimer(next: SleepTimerPlayer | null): void {
  player = next;
}

const timers = new Timers<"deadline" | "countdown" | "fade">();

const state = {
  phase: "idle" as SleepPhase,
  /** Chosen time plus 50 ms. */
  duration: 0,
  /** Time elapsed as the clock says; a clock set back never takes time away. */
  elapsed: 0,
  lastClock: 0,
  /** Elapsed time at which the fade began, and the level it began from. */
  fadeStartedAt: 0,
  fadeFrom: 0,
};

export const sleepTimerSet = (): boolean => state.phase !== "idle";
/** A timer is set and not cancelled (also after it expired); the dashboard header reads it. */
export const sleepTimerActive = (): boolean => state.phase !== "idle";
export const sleepTimerPhase = (): SleepPhase => state.phase;

/** Milliseconds left by the clock (0 once expired). */
export function sleepTimerRemaining(): number {
  if (state.phase === "idle") return 0;
  return Math.max(0, state.duration - state.elapsed);
}

function readClock(): void {
  const now = Date.now();
  state.elapsed += Math.max(0, now - state.lastClock);
  state.lastClock = now;
}

function writeMinutes(ms: number): void {
  const minutes = Math.round(ms / 60000);
  const time = byId("timerTime");
  if (time) time.textContent = String(minutes);
  setBarTimer(minutes);
}

/** The level the fade has reached by now: one step of 0.01 per 140 ms from where it began. */
export function fadeLevel(from: number, fadingFor: number): number {
  return Math.max(0, from - FADE_STEP * Math.floor(fadingFor / FADE_STEP_MS));
}

function sliderLevel(): number {
  const slider = byId<HTMLInputElement>("volumeslider");
  return Number(slider?.value ?? 80) * 0.01;
}

/** Every step of the timer: where the clock stands decides what happens. */
function step(): void {
  if (state.phase === "idle" || state.phase === "expired") return;
  readClock();
  const left = state.duration - state.elapsed;
  if (left <= 0) {
    expire();
    return;
  }
  writeMinutes(left);
  if (state.phase === "running" && left <= FADE_WINDOW_MS) beginFade();
  if (state.phase === "fading") fadeStep();
  armDeadline(left);
}

function armDeadline(left: number): void {
  timers.after("deadline", Math.min(left, LONGEST_WAIT_MS), step);
}

function beginFade(): void {
  state.phase = "fading";
  state.fadeStartedAt = state.elapsed;
  state.fadeFrom = sliderLevel();
  flashPlayerState(lookupString("timer.timesUp"), FLASH_MS);
  timers.every("fade", FADE_STEP_MS, step);
}

function fadeStep(): void {
  const level = fadeLevel(state.fadeFrom, state.elapsed - state.fadeStartedAt);
  applyVolume(level, true);
  if (level <= 0) timers.cancel("fade");
}

function expire(): void {
  timers.cancel("deadline", "countdown", "fade");
  state.phase = "expired";
  applyVolume(0, true);
  writeMinutes(0);
  player?.dropStream();
}

function stopAll(): void {
  timers.cancel("deadline", "countdown", "fade");
}

/** Sets the timer for `minutes` (fractions allowed, at most the custom entry's largest); a running one starts over. */
export function startSleepTimer(minutes: number): void {
  if (!Number.isFinite(minutes) || minutes <= 0) return;
  const chosen = Math.min(minutes, MAX_MINUTES);
  byId("radiodashboard")?.focus();
  const wasFading = state.phase === "fading" || state.phase === "expired";
  stopAll();
  stopCaptionScroller();
  // Starting over after the fade began: the volume comes back first.
  if (wasFading) applyVolume(-1, true);
  if (!isDarkScheme(themeState.scheme) && !themeState.nightMode) {
    // Darkened for the night only: the listener's own choice stays as stored.
    setNightMode(true, false);
  }
  if (dashboardFlags.shown) setDisplay(byId("timerStatus"), "");
  state.duration = chosen * 60000 + 50;
  state.elapsed = 0;
  state.lastClock = Date.now();
  state.phase = "running";
  flashPlayerState(`${lookupString("timer.setFor")} ${chosen} ${lookupString("timer.minutes")}`, FLASH_MS);
  putStrings(byId("sleepTimerLabel"), { textContent: "timer.off" });
  writeMinutes(state.duration);
  timers.every("countdown", COUNTDOWN_MS, step);
  armDeadline(state.duration);
}

/** Turns the timer off at any phase: the volume comes back to the slider's level and night mode goes off. */
export function cancelSleepTimer(): void {
  const phase = state.phase;
  stopAll();
  state.phase = "idle";
  setDisplay(byId("timerStatus"), "none");
  const time = byId("timerTime");
  if (time) time.textContent = "";
  setBarTimer(null);
  if (phase !== "idle") flashPlayerState(lookupString("timer.cancelled"), FLASH_MS);
  // The fade lowered only the element while the slider still shows the
  // listener's level: the two agree again, or the slider would tell a volume
  // that is not heard.
  if (phase === "fading" || phase === "expired") applyVolume(-1, true);
  // Night mode goes off with the timer, whoever switched it on; the stored choice is left as it is.
  if (themeState.nightMode) setNightMode(false, false);
  putStrings(byId("sleepTimerLabel"), { textContent: "timer.setTimer" });
}

// ---------- the dashboard's timer look ----------

/** Header shown: only the symbol. */
export function smallTimerLook(): void {
  const status = byId("timerStatus");
  if (!status || state.phase === "idle") return;
  status.classList.remove("bigTimerStatus");
  byId("timerTime")?.classList.remove("bigTime");
  setDisplay(byId("timerSymbol"), "");
  setDisplay(byId("timerTime"), "none");
}

/** Header faded out: the minutes left, large. */
export function bigTimerLook(): void {
  const status = byId("timerStatus");
  if (!status || state.phase === "idle") return;
  status.classList.add("bigTimerStatus");
  byId("timerTime")?.classList.add("bigTime");
  setDisplay(byId("timerSymbol"), "none");
  setDisplay(byId("timerTime"), "inline-block");
}

/** The dashboard opened: the status shows while a timer is set. */
export function showTimerStatus(): void {
  if (state.phase !== "idle") setDisplay(byId("timerStatus"), "");
}

// ---------- the menu ----------

/** Each opening of the more-items panel starts at its main menu. */
export function prepareTimerMenu(): void {
  setDisplay(byId("timerSelectionMenu"), "none");
  setDisplay(byId("personalizedtime"), "none");
  setDisplay(byId("dashboardMenu"), "block");
  putStrings(byId("sleepTimerLabel"), { textContent: sleepTimerSet() ? "timer.off" : "timer.setTimer" });
}

/** Opens the dashboard's menu at the timer: the minutes to choose, or "Turn off timer" while one is set (keys and remotes). */
export async function openTimerMenu(): Promise<void> {
  if (!dashboardFlags.loaded) return;
  await openPanel("dashboard");
  if (sleepTimerSet()) {
    byId("timerButtonLi")?.focus();
    return;
  }
  setDisplay(byId("dashboardMenu"), "none");
  setDisplay(byId("timerSelectionMenu"), "block");
  byId("timerSelectionMenu")?.querySelector<HTMLElement>("li")?.focus();
}

/** The custom entry's value in minutes, or null when it cannot be used (empty, not above 0, above the largest). */
export function customMinutes(text: string): number | null {
  if (text.trim() === "") return null;
  const value = Number(text);
  if (!Number.isFinite(value) || value <= 0 || value > MAX_MINUTES) return null;
  return value;
}

function setCustom(): void {
  const field = byId<HTMLInputElement>("customtimetext");
  if (!field) return;
  const minutes = customMinutes(field.value);
  if (minutes === null) {
    field.setAttribute("aria-invalid", "true");
    field.focus();
    return;
  }
  field.removeAttribute("aria-invalid");
  closePanel("dashboard");
  startSleepTimer(minutes);
}

/** Wires the timer's entries of the dashboard (Enter and Space are the dashboard's); `showHeader` is the dashboard's own. */
export function wireTimerMenu(showHeader: () => void): void {
  byId("timerButtonLi")?.addEventListener("click", () => {
    showHeader();
    if (sleepTimerSet()) {
      cancelSleepTimer();
      return;
    }
    setDisplay(byId("dashboardMenu"), "none");
    setDisplay(byId("timerSelectionMenu"), "block");
    if (inNavigationMode()) byId("timerSelectionMenu")?.querySelector<HTMLElement>("li")?.focus();
  });
  for (const entry of Array.from(byId("timerSelectionMenu")?.querySelectorAll<HTMLElement>("li[data-minutes]") ?? [])) {
    entry.addEventListener("click", () => {
      if (entry.dataset.minutes === "custom") {
        setDisplay(byId("timerSelectionMenu"), "none");
        setDisplay(byId("personalizedtime"), "block");
        const field = byId<HTMLInputElement>("customtimetext");
        // Each time the entry opens empty: typing adds to nothing left from the last time.
        if (field) {
          field.value = "";
          field.removeAttribute("aria-invalid");
        }
        field?.focus();
        return;
      }
      closePanel("dashboard");
      startSleepTimer(Number(entry.dataset.minutes));
    });
  }
  const field = byId<HTMLInputElement>("customtimetext");
  field?.addEventListener("keyup", (event) => {
    if (event.keyCode === 13) setCustom();
  });
  field?.addEventListener("input", () => field.removeAttribute("aria-invalid"));
  byId("setcustomtimer")?.addEventListener("click", setCustom);
  byId("cancelcustomtimer")?.addEventListener("click", () => closePanel("dashboard"));
}

/** Back to idle without a word (tests, and a page being torn down). */
export function resetSleepTimer(): void {
  stopAll();
  state.phase = "idle";
  setBarTimer(null);
}
