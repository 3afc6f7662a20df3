// The window's key table: which action a key press stands for in the current
// context. Rows are tested in order and the first that applies wins, so the
// same key can mean a station skip on the dashboard and a tab change on a list.
// Codes 195 to 218 and 138 to 142 are the gamepad's (see gamepad.ts).

export type KeyAction =
  | "enterKeyboardMode"
  | "resetFocusRoot"
  | "showBrowse"
  | "showFavourites"
  | "showSearch"
  | "toggleSettings"
  | "previousStation"
  | "nextStation"
  | "volumeDown"
  | "volumeUp"
  | "goBack"
  | "goForward"
  | "showDashboardHeader"
  | "nextTab"
  | "previousTab"
  | "playPause"
  | "openVolume"
  | "manage"
  | "scrollUp"
  | "scrollDown"
  | "focusStation"
  | "back";

export interface KeyContext {
  /** A text field (or the overlay window) has the keys. */
  typing: boolean;
  keyboardMode: boolean;
  dashboardShown: boolean;
  zapping: boolean;
  /** The zapping layout (dashboard beside the list) is on. */
  zappingLayout: boolean;
  signedIn: boolean;
  /** A range (the volume slider) has focus: Left and Right are its own keys. */
  rangeFocused?: boolean;
}

export const KEY = {
  backspace: 8,
  tab: 9,
  enter: 13,
  escape: 27,
  space: 32,
  left: 37,
  up: 38,
  right: 39,
  down: 40,
  p: 80,
} as const;

/** Directional key maps of keyboard-navigation mode. */
export const DIRECTION_CODES = {
  up: [38, 211, 203, 138],
  down: [40, 212, 204, 139],
  left: [37, 214, 205, 140],
  right: [39, 213, 206, 141],
} as const;
export const ACCEPT_CODES = [142, 195] as const;

export type Direction = keyof typeof DIRECTION_CODES;

export function directionOf(code: number): Direction | null {
  for (const direction of Object.keys(DIRECTION_CODES) as Direction[]) {
    if ((DIRECTION_CODES[direction] as readonly number[]).includes(code)) return direction;
  }
  return null;
}

const HEADER_CODES = new Set([9, 37, 38, 39, 40, 203, 204, 205, 206, 211, 212, 213, 214]);

export function keyAction(code: number, c: KeyContext): KeyAction | null {
  const free = !c.typing;
  const listsShown = !c.dashboardShown;
  const beside = listsShown || c.zappingLayout;
  const dashboardKeys = c.dashboardShown && free && !c.keyboardMode;
  if (code === KEY.tab && !c.keyboardMode && free) return "enterKeyboardMode";
  if (code === KEY.tab && c.keyboardMode) return "resetFocusRoot";
  if (free && listsShown) {
    if (code === 49) return "showBrowse";
    if (code === 50) return "showFavourites";
    if (code === 51) return "showSearch";
    if (code === 52) return "toggleSettings";
  }
  if (dashboardKeys) {
    if (code === KEY.left && !c.rangeFocused) return "previousStation";
    if (code === KEY.right && !c.rangeFocused) return "nextStation";
    if (!c.zapping && code === KEY.down) return "volumeDown";
    if (!c.zapping && code === KEY.up) return "volumeUp";
  }
  if (code === 200) return "goBack";
  if (code === 199) return "goForward";
  if (c.dashboardShown && HEADER_CODES.has(code)) return "showDashboardHeader";
  if (code === 202) return c.dashboardShown ? "nextStation" : "nextTab";
  if (code === 201) return c.dashboardShown ? "previousStation" : "previousTab";
  if (code === 209) return "playPause";
  if (code === 210) return "openVolume";
  if (code === 197 && c.signedIn && beside) return "manage";
  if ((code === 218 || code === 215) && beside) return "scrollUp";
  if ((code === 217 || code === 216) && beside) return "scrollDown";
  if (code === 198 || (code === KEY.p && free)) return "focusStation";
  if (code === 196 || code === KEY.escape || (code === KEY.backspace && free)) return "back";
  return null;
}

/** Key codes from `key` for the few events that carry no legacy code. */
const CODE_OF_KEY: Readonly<Record<string, number>> = {
  Backspace: 8,
  Tab: 9,
  Enter: 13,
  Escape: 27,
  " ": 32,
  ArrowLeft: 37,
  ArrowUp: 38,
  ArrowRight: 39,
  ArrowDown: 40,
  "1": 49,
  "2": 50,
  "3": 51,
  "4": 52,
  p: 80,
  P: 80,
};

export function codeOf(event: KeyboardEvent): number {
  return event.keyCode || CODE_OF_KEY[event.key] || 0;
}
