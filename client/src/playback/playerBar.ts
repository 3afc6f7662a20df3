// The player bar's shared helpers: the play-button icon, the buffering bar,
// the sleep timer's mark, and short messages flashed in place of the station name.
import { putStrings } from "../runtime/strings";
import { byId, setDisplay } from "../views/dom";
import { iconOf, setIcon } from "../views/icons";
import { inputMode } from "../views/input";
import { transitionWait } from "../views/motion";
import { Timers } from "./timers";

export type PlayIcon = "play" | "pause" | "stop" | "buffering";

/** Keyboard or gamepad navigation mode, as the window's input handlers keep it. */
export const inNavigationMode = (): boolean => inputMode.keyboardMode();

const playButton = () => byId("playButton");

/** The play button's logical state: its icon without the hover suffix. */
export function playIcon(): string {
  return iconOf(playButton()).replace(/Hover$/, "");
}

export function setPlayIcon(icon: PlayIcon): void {
  const button = playButton();
  const hover = icon !== "buffering" && inNavigationMode() && !!button && document.activeElement === button;
  setIcon(button, hover ? `${icon}Hover` : icon);
}

/** Pointer over or focus: the hover form of the current icon; leaving: the plain one. */
export function setPlayHover(on: boolean): void {
  const icon = playIcon();
  if (icon === "buffering") return;
  setIcon(playButton(), on ? `${icon}Hover` : icon);
}

const barTimers = new Timers<"bufferingHide">();

export function showBufferingBar(): void {
  const bar = byId("progressbarbuffering");
  if (!bar) return;
  barTimers.cancel("bufferingHide");
  setDisplay(bar, "block");
  bar.classList.add("progressbarbufferingShow");
  bar.style.animationPlayState = "running";
}

export function hideBufferingBar(): void {
  const bar = byId("progressbarbuffering");
  if (!bar) return;
  bar.classList.remove("progressbarbufferingShow");
  barTimers.after("bufferingHide", 60, () => {
    bar.style.animationPlayState = "";
    setDisplay(bar, "none");
  });
}

// ---------- the sleep timer's mark ----------

/**
 * Shows the minutes a sleep timer has left beside the volume, or hides the
 * mark (null). The timer's own countdown calls it; the bar runs nothing of its
 * own. The unit is heard, not seen: the mark's name is "12 minutes".
 */
export function setBarTimer(minutes: number | null): void {
  const mark = byId("barTimer");
  const time = byId("barTimerTime");
  if (!mark || !time) return;
  if (minutes === null) {
    setDisplay(mark, "none");
    time.textContent = "";
    return;
  }
  const text = String(minutes);
  if (time.textContent !== text) {
    time.textContent = text;
    putStrings(byId("barTimerUnit"), { textContent: minutes === 1 ? "timer.minute" : "timer.minutes" });
  }
  if (mark.style.display === "none") setDisplay(mark, "");
}

// ---------- messages in the player bar ----------

const SLIDE_MS = 200;
const messageTimers = new Timers<"start" | "slideOut" | "end" | "slideBack">();
let showing: { message: HTMLElement; restore: HTMLElement } | null = null;
/** The message a newer one replaced, waiting to be shown again when the newer one ends. */
let underneath: { message: HTMLElement; restore: HTMLElement } | null = null;

const shownDisplay = (el: HTMLElement) => (el.id === "nowplaying" ? "inline-block" : "block");
const hideClass = (el: HTMLElement) => (el.id === "radioname" ? "hidesRadioName" : "hidesNowPlayingLabel");

function clearSlideClasses(el: HTMLElement): void {
  el.classList.remove("hidesRadioName", "hidesNowPlayingLabel", "showsNowPlayingLabel");
}

/** Ends the message now: the restored element is back at once (the first one, when a message covered another). */
export function endPlayerBarMessage(): void {
  messageTimers.cancelAll();
  pendingMessage = null;
  const current = showing;
  const covered = underneath;
  showing = null;
  underneath = null;
  for (const part of [current, covered]) {
    if (!part) continue;
    clearSlideClasses(part.message);
    clearSlideClasses(part.restore);
    setDisplay(part.message, "none");
  }
  const back = covered?.restore ?? current?.restore;
  if (back) setDisplay(back, shownDisplay(back));
}

/** Brings the station name back when the now-playing label stands in its place (or is about to). */
export function endNowPlayingDisplay(): void {
  if ([showing?.message, underneath?.message, pendingMessage].some((el) => el?.id === "nowplaying")) endPlayerBarMessage();
}

let pendingMessage: HTMLElement | null = null;

/**
 * One second from now, shows `message` in place of `restore` for `duration`
 * ms, then brings `restore` back. A newer call cancels the one showing.
 */
export function flashPlayerBarMessage(message: HTMLElement | null, restore: HTMLElement | null, duration: number): void {
  if (!message || !restore) return;
  if (showing && showing.message === restore) {
    // The message on show is what this one replaces (the song in place of the
    // station name): it stays until this one covers it, and alone comes back.
    const previous = showing;
    messageTimers.cancelAll();
    pendingMessage = null;
    showing = null;
    clearSlideClasses(previous.message);
    clearSlideClasses(previous.restore);
    setDisplay(previous.restore, "none");
    setDisplay(previous.message, shownDisplay(previous.message));
    underneath = previous;
  } else {
    endPlayerBarMessage();
  }
  pendingMessage = message;
  messageTimers.after("start", 1000, () => {
    pendingMessage = null;
    showing = { message, restore };
    restore.classList.add(hideClass(restore));
    messageTimers.after("slideOut", transitionWait(SLIDE_MS), () => {
      clearSlideClasses(restore);
      setDisplay(restore, "none");
      setDisplay(message, shownDisplay(message));
      message.classList.add("showsNowPlayingLabel");
      messageTimers.after("end", duration, () => {
        clearSlideClasses(message);
        message.classList.add(hideClass(message));
        messageTimers.after("slideBack", transitionWait(SLIDE_MS), () => {
          // Back under a message that still covers the station name: ending that one brings the name back.
          showing = underneath?.message === restore ? underneath : null;
          underneath = null;
          clearSlideClasses(message);
          setDisplay(message, "none");
          setDisplay(restore, shownDisplay(restore));
          restore.classList.add("showsNowPlayingLabel");
        });
      });
    });
  });
}

/** The element a "playerState" message stands in for: the now-playing label when it is shown. */
export function messageRestoreTarget(): HTMLElement | null {
  const nowPlaying = byId("nowplaying");
  return nowPlaying?.style.display === "inline-block" ? nowPlaying : byId("radioname");
}

/**
 * Puts focus on the station in the player bar for keys: its name, or the song
 * shown in its place; while a message covers both, the play button beside them.
 */
export function focusStationInBar(): void {
  for (const id of ["radioname", "rnoLabels", "playButton"]) {
    const el = byId(id);
    if (el && el.getClientRects().length > 0) {
      el.focus();
      if (document.activeElement === el) return;
    }
  }
}

/** Shows a text in "playerState" for `duration` ms. */
export function flashPlayerState(text: string, duration: number): void {
  const state = byId("playerState");
  if (!state) return;
  state.textContent = text;
  flashPlayerBarMessage(state, messageRestoreTarget(), duration);
}
