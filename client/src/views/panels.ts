// Floating panels, opened and closed by name one at a time with their
// transition, button marks and focus moves; and the full-page overlay window.
import { lookupString } from "../runtime/strings";
import { byId, clearChildren, isShown, setDisplay, THEME_CLASSES } from "./dom";
import { setIcon } from "./icons";
import { transitionWait } from "./motion";
import type { InputMode } from "./parts";
import { themeState } from "./themes";

/**
 * Content of panels that other modules own. A panel whose preparer is
 * absent opens as it is; a preparer that resolves false keeps it closed.
 */
export interface PanelContent {
  settings?: () => Promise<boolean>;
  /** The genres menu ("browse"); the home-country entry is rewritten at each opening. */
  genresMenu?: () => Promise<boolean>;
  writeHomeCountryEntry?: () => void;
  resetGenresMenu?: () => void;
  dashboardMenu?: () => void;
  /** The report panel back at its first state. */
  report?: () => void;
  details?: () => Promise<boolean>;
  startCastDiscovery?: () => void;
}

export interface PanelParts {
  content?: PanelContent;
  input?: Pick<InputMode, "keyboardMode" | "setFocusRoot" | "setTyping">;
}

let parts: PanelParts = {};

export function installPanels(next: PanelParts): void {
  parts = next;
}

const keyboardMode = (): boolean => parts.input?.keyboardMode() ?? false;
const setFocusRoot = (root: HTMLElement | null): void => parts.input?.setFocusRoot(root);
const setTyping = (on: boolean): void => parts.input?.setTyping(on);

export type PanelName =
  | "search"
  | "data"
  | "moreActions"
  | "dashboard"
  | "settings"
  | "report"
  | "cast"
  | "user"
  | "browse"
  | "notification"
  | "category"
  | "categories"
  | "finder"
  | "info";

export const PANEL_ELEMENTS: Readonly<Record<PanelName, string>> = {
  search: "searchPanel",
  data: "dataControlPanel",
  moreActions: "moreActionsPanel",
  dashboard: "dashboardMoreItems",
  settings: "settingsMenu",
  report: "reportOptionsPanel",
  cast: "castingPanel",
  user: "usermenu",
  browse: "genremenu",
  notification: "notificationsBox",
  category: "favoriteCategoryName",
  categories: "favoriteCategoryList",
  finder: "streamHealer",
  info: "detailspanel",
};

/** The panels that closePanelsExcept() closes. */
const CLOSABLE: readonly PanelName[] = [
  "search",
  "data",
  "moreActions",
  "dashboard",
  "report",
  "cast",
  "user",
  "browse",
  "category",
  "categories",
  "info",
];

const EXCLUSIVE = new Set<PanelName>(["search", "data", "moreActions", "dashboard", "report", "cast", "user", "browse", "info"]);

const PANEL_TRANSITION = 60;

const panelElement = (name: PanelName): HTMLElement | null => byId(PANEL_ELEMENTS[name]);

export const isPanelOpen = (name: PanelName): boolean => isShown(panelElement(name));

function transitionClass(name: PanelName): string {
  if (name === "report" || name === "cast") return "slidePanelTransitionToLeft";
  if (name === "category" || name === "categories") return "slidePanelTransitionToTop";
  return "slidePanelTransition";
}

/** Mode button of the user and browse menus (the icon's button). */
const modeButton = (iconId: string): HTMLElement | null => byId(iconId)?.closest("button") ?? null;

const MARKS: Partial<Record<PanelName, [string, string]>> = {
  data: ["dataControlButton", "activatedDashboardButton"],
  dashboard: ["showMoreDashboardItems", "activatedDashboardButton"],
  moreActions: ["moreActionsButton", "selectedButtonBlock"],
  info: ["infoicon", "selectedButtonBlock"],
  settings: ["settingsButton", "selectedModeButton"],
};

function setMarks(name: PanelName, on: boolean): void {
  const mark = MARKS[name];
  if (mark) byId(mark[0])?.classList.toggle(mark[1], on);
  if (name === "user" || name === "browse") {
    const button = modeButton(name === "user" ? "favmode" : "regionmode");
    if (button) button.style.transform = on ? "scale(0.9)" : "";
  }
}

/** Prepares a panel's content; false when it cannot be shown. */
async function prepare(name: PanelName): Promise<boolean> {
  const content = parts.content;
  switch (name) {
    case "settings":
      return content?.settings ? content.settings() : true;
    case "dashboard":
      content?.dashboardMenu?.();
      return true;
    case "report":
      content?.report?.();
      return true;
    case "browse":
      return content?.genresMenu ? content.genresMenu() : true;
    case "info":
      return content?.details ? content.details() : true;
    default:
      return true;
  }
}

const FOCUS_ON_OPEN: Partial<Record<PanelName, string>> = {
  moreActions: "reportbutton",
  dashboard: "timerButtonLi",
  settings: "setts1Tab",
  report: "closeReportPanel",
  cast: "closeCastPanel",
  notification: "notificationDismissButton",
  category: "categoryNameInput",
};

// `mayFocus` is false when something took the focus while the panel was opening
// (the search box focused by the key that opened it, then a click or a blur
// elsewhere): the opening's default focus must not take it back.
function focusAfterOpen(name: PanelName, panel: HTMLElement, mayFocus: boolean): void {
  if (name === "search") {
    if (mayFocus) byId("searchbox")?.focus();
    return;
  }
  if (name === "browse" || name === "user") {
    setFocusRoot(panel);
    panel.style.removeProperty("pointer-events");
    const first = panel.querySelector<HTMLElement>("[tabindex]");
    if (mayFocus && (name === "browse" || keyboardMode())) first?.focus();
    return;
  }
  if (name === "data" || name === "finder") return;
  setFocusRoot(panel);
  if (!mayFocus || name === "categories" || !keyboardMode()) return;
  if (name === "info") panel.focus();
  else byId(FOCUS_ON_OPEN[name] ?? "")?.focus();
}

// Set while a closing of this module hands the focus back to its button: that
// is no reason for an opening under way to leave its own default focus.
let closingFocus = false;

function focusFromClosing(element: HTMLElement | null | undefined): void {
  closingFocus = true;
  try {
    element?.focus();
  } finally {
    closingFocus = false;
  }
}

/** Watches from now on whether anything but a closing takes the focus; `end` stops and answers. */
function watchFocus(): { end: () => boolean } {
  let taken = false;
  const mark = () => {
    if (!closingFocus) taken = true;
  };
  document.addEventListener("focusin", mark, true);
  return {
    end: () => {
      document.removeEventListener("focusin", mark, true);
      return taken;
    },
  };
}

export async function openPanel(name: PanelName): Promise<void> {
  const focus = watchFocus();
  try {
    await showPanel(name, focus);
  } finally {
    focus.end();
  }
}

async function showPanel(name: PanelName, focus: { end: () => boolean }): Promise<void> {
  if (!(await prepare(name))) return;
  const panel = panelElement(name);
  if (!panel) return;
  if (EXCLUSIVE.has(name)) closePanelsExcept([name]);
  else if (name === "settings") closePanelsExcept(["settings", "search"]);
  else if (name === "category") {
    closePanel("categories");
    const input = byId<HTMLInputElement>("categoryNameInput");
    if (input) input.value = "";
  } else if (name === "categories") closePanel("category");

  setMarks(name, true);
  if (name === "user" || name === "browse") panel.style.pointerEvents = "none";
  if (name === "browse") {
    setDisplay(byId("regionmodeLabel"), "none");
    parts.content?.writeHomeCountryEntry?.();
  }
  if (name === "cast") parts.content?.startCastDiscovery?.();

  panel.classList.add("glassEffect");
  setDisplay(panel, "block");
  void panel.offsetWidth;
  panel.classList.add(transitionClass(name));
  await new Promise((done) => setTimeout(done, transitionWait(PANEL_TRANSITION)));
  if (isPanelOpen(name)) focusAfterOpen(name, panel, !focus.end());
}

const FOCUS_ON_CLOSE: Partial<Record<PanelName, string>> = {
  dashboard: "showMoreDashboardItems",
  report: "moreActionsButton",
  cast: "moreActionsButton",
  moreActions: "moreActionsButton",
  info: "infoicon",
  category: "addnewcategorybutton",
  categories: "managecategoriesbutton",
};

const CLEARS_TYPING = new Set<PanelName>(["search", "dashboard", "report", "moreActions", "info"]);

export function closePanel(name: PanelName, immediate = false): void {
  const panel = panelElement(name);
  if (!panel || !isPanelOpen(name)) return;
  setMarks(name, false);
  if (name === "browse") parts.content?.resetGenresMenu?.();
  const transition = transitionClass(name);
  panel.classList.remove(transition);
  if (immediate) setDisplay(panel, "none");
  setTimeout(() => {
    // Opened again meanwhile: that opening owns the panel now.
    if (panel.classList.contains(transition)) return;
    panel.classList.remove("glassEffect");
    setDisplay(panel, "none");
    if (name === "settings" || name === "categories") clearChildren(panel);
    setFocusRoot(null);
    const target = FOCUS_ON_CLOSE[name];
    if (target) focusFromClosing(byId(target));
    if (keyboardMode()) {
      if (name === "settings") focusFromClosing(modeButton("settingsButton"));
      if (name === "user" || name === "browse") {
        const button = modeButton(name === "user" ? "favmode" : "regionmode");
        // Back to the menu's button, unless an entry's action has put focus somewhere already.
        setTimeout(() => {
          const active = document.activeElement;
          if (!active || active === document.body || panel.contains(active) || active.getClientRects().length === 0) focusFromClosing(button);
        }, 150);
      }
    }
    if (CLEARS_TYPING.has(name)) setTyping(false);
  }, transitionWait(PANEL_TRANSITION));
}

export function togglePanel(name: PanelName): Promise<void> {
  if (isPanelOpen(name)) {
    closePanel(name);
    return Promise.resolve();
  }
  return openPanel(name);
}

export function closePanelsExcept(names: readonly PanelName[], immediate = false): void {
  for (const name of CLOSABLE) if (!names.includes(name)) closePanel(name, immediate);
}

// ---------------------------------------------------------------- overlay window

export type OverlayKind = "login" | "changelog";

const overWindow = () => byId("OverWindow");

export const isOverWindowOpen = (): boolean => isShown(overWindow());

/**
 * Shows the overlay with the template already inserted into it, after `fill`
 * has wired it. Resolves when it has faded in; an empty overlay (its template
 * failed to read) stays closed.
 */
export async function openOverWindow(
  fill: (overlay: HTMLElement) => void,
  goBack: () => Promise<void>,
  canGoBack: () => boolean,
): Promise<void> {
  const overlay = overWindow();
  if (!overlay || overlay.childElementCount === 0) return;
  setFocusRoot(overlay);
  setTyping(true);
  const back = byId("owBackbutton");
  if (back) {
    setIcon(back, "backAndroid");
    setDisplay(back, "block");
    back.setAttribute("aria-label", lookupString("misc.back"));
    back.onclick = () => (canGoBack() ? goBack().catch(() => {}) : void closeOverWindow());
  }
  const dark = themeState.scheme === 2 || themeState.scheme === 17;
  overlay.classList.remove(THEME_CLASSES.dark, THEME_CLASSES.light);
  overlay.classList.add(dark ? THEME_CLASSES.dark : THEME_CLASSES.light);
  fill(overlay);
  overlay.classList.add("glassEffect");
  setDisplay(overlay, "block");
  void overlay.offsetWidth;
  overlay.classList.add("overWindowOpen");
  await new Promise((done) => setTimeout(done, transitionWait(100)));
  if (keyboardMode()) back?.focus();
}

export async function closeOverWindow(): Promise<void> {
  const overlay = overWindow();
  if (!overlay) return;
  setTyping(false);
  overlay.style.removeProperty("overflow");
  overlay.classList.remove("overWindowOpen");
  await new Promise((done) => setTimeout(done, transitionWait(100)));
  if (overlay.classList.contains("overWindowOpen")) return;
  setDisplay(overlay, "none");
  overlay.classList.remove("glassEffect", THEME_CLASSES.dark, THEME_CLASSES.light);
  clearChildren(overlay);
  setFocusRoot(null);
}
