// Window-level keys and mouse buttons: the shortcuts, keyboard-navigation
// mode with its directional focus movement, the typing mark, double presses
// that jump focus, and the mouse's back and forward buttons.
import { appState } from "../runtime/state";
import { session } from "../runtime/session";
import { backAction } from "./backAction";
import { byId, isShown, selectedIndex } from "./dom";
import { nextFocus } from "./focusMove";
import { ACCEPT_CODES, codeOf, directionOf, KEY, keyAction, type KeyAction, type KeyContext } from "./keyTable";
import { animationsEnabled } from "./motion";
import { canGoBack, canGoForward, goBack, goForward, switchTab } from "./navigation";
import type { InputMode } from "./parts";
import { enterTvStyle, leaveTvStyle } from "./themes";
import type { TabIndex } from "./dom";

/** What the keys reach in the player and in modules above the views. */
export interface InputParts {
  dashboardShown?: () => boolean;
  /** The zapping layout (dashboard beside the list) is on. */
  zappingLayout?: () => boolean;
  /** The play button's action. */
  playPause?: () => void;
  /** Applies the volume slider's value (and stores it). */
  applySliderVolume?: () => void;
  showDashboardHeader?: () => void;
  /** Steps to the next (1) or previous (-1) station of the list; `swipe` for a touch swipe (it slides the logo). */
  zap?: (direction: 1 | -1, swipe?: boolean) => void;
  /** Puts the keys into the search box. */
  focusSearch?: () => void;
  /** The current tab's context action: favourites management. */
  manage?: () => void;
}

let parts: InputParts = {};

export function installInput(next: InputParts): void {
  parts = next;
}

// ---------------------------------------------------------------- mode, root and typing mark

let keyboardMode = false;
let focusRoot: HTMLElement | null = null;
let typingMark = false;

const TEXT_INPUT_TYPES = new Set(["", "text", "search", "email", "password", "url", "tel", "number"]);

/** An element that takes typed text: every such field counts, not a fixed list of ids. */
export function isEditable(el: Element | null): boolean {
  if (!el) return false;
  if (el instanceof HTMLTextAreaElement) return !el.readOnly && !el.disabled;
  if (el instanceof HTMLInputElement) return TEXT_INPUT_TYPES.has(el.type) && !el.readOnly && !el.disabled;
  return (el as HTMLElement).isContentEditable === true;
}

/** Keys go to text: the typing mark is set, or an editable element has focus. */
export const isTyping = (): boolean => typingMark || isEditable(document.activeElement);

export function enterKeyboardMode(): void {
  if (keyboardMode) return;
  keyboardMode = true;
  enterTvStyle();
}

export function leaveKeyboardMode(): void {
  if (!keyboardMode) return;
  keyboardMode = false;
  leaveTvStyle();
}

export const inputMode: InputMode = {
  keyboardMode: () => keyboardMode,
  setFocusRoot: (root) => {
    focusRoot = root;
  },
  setTyping: (on) => {
    typingMark = on;
  },
  swipeCompleting: () => swipeMark,
};

let swipeMark = false;
/** A swipe changes tabs: taps must not open tiles until the change is over. */
export function markSwipe(on: boolean): void {
  swipeMark = on;
}

export const currentFocusRoot = (): HTMLElement => focusRoot ?? document.body;

// ---------------------------------------------------------------- actions

const TAB_ORDER: readonly TabIndex[] = [0, 1, 3];

/** The tab after (1) or before (-1) the selected one: browse, favourites, search, round. */
export function neighbourTab(step: 1 | -1): TabIndex {
  const at = TAB_ORDER.indexOf(selectedIndex());
  return TAB_ORDER[(at + step + TAB_ORDER.length) % TAB_ORDER.length]!;
}

const SKIP_WAIT_MS = 100;
let pendingSkip: ReturnType<typeof setTimeout> | undefined;

/** A skip waits 100 ms; another skip key meanwhile replaces it, so a held key skips once per pause. */
function skip(direction: 1 | -1): void {
  clearTimeout(pendingSkip);
  pendingSkip = setTimeout(() => {
    pendingSkip = undefined;
    parts.zap?.(direction);
  }, SKIP_WAIT_MS);
}

function stepVolume(delta: number): void {
  const slider = byId<HTMLInputElement>("volumeslider");
  if (!slider) return;
  slider.value = String(Math.min(100, Math.max(0, Number(slider.value) + delta)));
  parts.applySliderVolume?.();
}

const buttonOf = (iconId: string): HTMLElement | null => byId(iconId)?.closest<HTMLElement>("button") ?? null;

function currentTab(): HTMLElement | null {
  const index = selectedIndex();
  return byId(index === 1 ? "favsTab" : index === 3 ? "searchTab" : "browseTab");
}

function scrollTab(by: number): void {
  byId("playButton")?.focus();
  const tab = currentTab();
  if (!tab) return;
  tab.scrollTo({ top: tab.scrollTop + by, behavior: animationsEnabled() ? "smooth" : "auto" });
}

function focusStationName(): void {
  const name = byId("radioname");
  if (name && name.style.display !== "none") name.focus();
  else byId("rnoLabels")?.focus();
}

function focusFirstCommand(): void {
  for (const id of ["addfavoritebutton", "addnewcategorybutton", "removesongbutton"]) {
    const button = byId(id);
    if (button && button.style.display !== "none" && button.getClientRects().length > 0) {
      button.focus();
      return;
    }
  }
}

function showSearch(): void {
  void switchTab(3, true).then(() => {
    if (parts.focusSearch) parts.focusSearch();
    else byId("searchbox")?.focus();
  });
}

/** Runs an action; false when it did nothing, so the key keeps its default. */
function run(action: KeyAction): boolean {
  switch (action) {
    case "enterKeyboardMode":
      enterKeyboardMode();
      return false;
    case "resetFocusRoot":
      focusRoot = null;
      return false;
    case "showBrowse":
      void switchTab(0, true);
      return true;
    case "showFavourites":
      void switchTab(1, true);
      return true;
    case "showSearch":
      showSearch();
      return true;
    case "toggleSettings":
      buttonOf("settingsButton")?.click();
      return true;
    case "previousStation":
      skip(-1);
      return true;
    case "nextStation":
      skip(1);
      return true;
    case "volumeDown":
      stepVolume(-3);
      return true;
    case "volumeUp":
      stepVolume(3);
      return true;
    case "goBack":
      if (canGoBack()) void goBack().catch(() => {});
      return true;
    case "goForward":
      if (canGoForward()) void goForward().catch(() => {});
      return true;
    case "showDashboardHeader":
      parts.showDashboardHeader?.();
      return false;
    case "nextTab":
      void switchTab(neighbourTab(1), true);
      return true;
    case "previousTab":
      void switchTab(neighbourTab(-1), true);
      return true;
    case "playPause":
      parts.playPause?.();
      return true;
    case "openVolume": {
      const symbol = byId("volumesymbol");
      symbol?.focus();
      const enter = new KeyboardEvent("keyup", { key: "Enter", bubbles: true });
      Object.defineProperty(enter, "keyCode", { value: KEY.enter });
      symbol?.dispatchEvent(enter);
      return true;
    }
    case "manage":
      parts.manage?.();
      return true;
    case "scrollUp":
      scrollTab(-250);
      return true;
    case "scrollDown":
      scrollTab(250);
      return true;
    case "focusStation":
      focusStationName();
      focusFirstCommand();
      return true;
    case "back":
      return backAction();
  }
}

export function keyContext(): KeyContext {
  return {
    typing: isTyping(),
    keyboardMode,
    dashboardShown: parts.dashboardShown?.() ?? false,
    zapping: appState.zappingMode,
    zappingLayout: parts.zappingLayout?.() ?? false,
    signedIn: session.signedIn,
    rangeFocused: document.activeElement instanceof HTMLInputElement && document.activeElement.type === "range",
  };
}

// ---------------------------------------------------------------- directional movement

/** Tiles and song rows are scrolled to the middle of their tab before they take focus. */
function centreInTab(el: HTMLElement): void {
  if (!el.matches(".tile, .savedSong")) return;
  const tab = el.closest<HTMLElement>(".tab");
  if (!tab) return;
  const top = el.offsetTop - (tab.clientHeight - el.offsetHeight) / 2;
  tab.scrollTo({ top: Math.max(0, top), behavior: animationsEnabled() ? "smooth" : "auto" });
}

/** The codes a range takes for its value (a gamepad's stick up and down); arrows move focus on from it. */
const RANGE_CODES = new Set([203, 211, 204, 212]);

/** Text fields keep Left and Right for the caret; a range keeps only its own codes. */
function keepsArrow(el: Element | null, code: number): boolean {
  if (el instanceof HTMLInputElement && el.type === "range") return RANGE_CODES.has(code);
  return isEditable(el) && (code === KEY.left || code === KEY.right);
}

function moveFocus(code: number): boolean {
  const direction = directionOf(code);
  if (!direction) return false;
  const active = document.activeElement;
  if (keepsArrow(active, code)) return false;
  const target = nextFocus(currentFocusRoot(), active === document.body ? null : active, direction);
  if (!target) return true;
  centreInTab(target);
  target.focus({ preventScroll: target.matches(".tile, .savedSong") });
  return true;
}

// ---------------------------------------------------------------- window handlers

/** Controls that answer the accept code on their own key release (a click would act twice). */
const TAKE_ACCEPT_THEMSELVES = new Set(["playButton", "volumesymbol"]);

export function onKeyDown(event: KeyboardEvent): void {
  const code = codeOf(event);
  const action = keyAction(code, keyContext());
  let handled = action ? run(action) : false;
  if (keyboardMode && action !== "enterKeyboardMode") {
    if ((ACCEPT_CODES as readonly number[]).includes(code)) {
      const active = document.activeElement as HTMLElement | null;
      if (active && !TAKE_ACCEPT_THEMSELVES.has(active.id)) active.click();
      handled = true;
    } else if (moveFocus(code)) handled = true;
  }
  if (handled) event.preventDefault();
}

const DOUBLE_MS = 140;
let armed: { code: "down" | "up"; timer: ReturnType<typeof setTimeout> } | null = null;

/** Down released twice quickly jumps to the player bar; Up twice to the first mode button. */
export function onKeyUp(event: KeyboardEvent): void {
  if (focusRoot !== null) return;
  const code = codeOf(event);
  const which = code === 40 || code === 204 ? "down" : code === 38 || code === 203 ? "up" : null;
  if (!which) return;
  if (armed && armed.code === which) {
    clearTimeout(armed.timer);
    armed = null;
    if (which === "down") focusStationName();
    else document.querySelector<HTMLElement>("#modepanel button")?.focus();
    return;
  }
  if (armed) clearTimeout(armed.timer);
  const timer = setTimeout(() => (armed = null), DOUBLE_MS);
  armed = { code: which, timer };
}

/** Any mouse button ends keyboard-navigation mode. */
export function onMouseDown(): void {
  leaveKeyboardMode();
}

/** The mouse's back (3) and forward (4) buttons step through the tab's history when they can. */
function sideButton(button: number): void {
  if (button === 3 && canGoBack()) void goBack().catch(() => {});
  else if (button === 4 && canGoForward()) void goForward().catch(() => {});
}

export const onMouseUp = (event: MouseEvent): void => sideButton(event.button);

let attached = false;

export function attachInputHandlers(): void {
  if (attached) return;
  attached = true;
  window.addEventListener("keydown", onKeyDown);
  window.addEventListener("keyup", onKeyUp);
  window.addEventListener("mousedown", onMouseDown);
  window.addEventListener("mouseup", onMouseUp);
  // The desktop web view never shows the page these two buttons; the shell passes them on.
  window.addEventListener("orvella:side-button", (event) => {
    leaveKeyboardMode();
    sideButton(Number((event as CustomEvent<number>).detail));
  });
}

/** Test support: back to the state at start. */
export function resetInput(): void {
  leaveKeyboardMode();
  focusRoot = null;
  typingMark = false;
  swipeMark = false;
  clearTimeout(pendingSkip);
  if (armed) clearTimeout(armed.timer);
  armed = null;
}

export const overlayOpen = (): boolean => isShown(byId("OverWindow"));
