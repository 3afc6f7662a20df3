// Touch gestures: a sideways swipe on the lists changes tabs, a drag down on
// the dashboard closes it and a sideways one on it changes station, and a
// drag up from the player bar pulls the dashboard up. Only touch pointers
// make gestures; the mouse and pen act as they always do.
import { localSettings } from "../runtime/settings";
import { appState } from "../runtime/state";
import { isRightToLeft } from "../runtime/strings";
import { byId, selectedIndex } from "./dom";
import { markSwipe, neighbourTab } from "./input";
import { loadIsRunning } from "./listView";
import { goBack, navigateTo, switchTab, tabView } from "./navigation";
import { isPanelOpen } from "./panels";

export interface GestureParts {
  dashboardShown?: () => boolean;
  /** The dashboard's template has been loaded once this run. */
  dashboardLoaded?: () => boolean;
  zappingLayout?: () => boolean;
  managementOn?: () => boolean;
  /** Steps a station on; the second argument says it came from a swipe. */
  zap?: (direction: 1 | -1, swipe: boolean) => void;
}

let parts: GestureParts = {};

export function installGestures(next: GestureParts): void {
  parts = next;
}

export const TAB_SWIPE_PX = 70;
export const DECIDE_PX = 25;
export const CLOSE_DRAG_PX = 140;
export const SKIP_DRAG_PX = 100;
export const PULL_SHOW_PX = 100;
export const PULL_OPEN_PX = 200;
const SLIDE_MS = 50;
const SLIDE = "0.05s";

const gesturesOn = () => appState.invokeGestures;
const followFinger = () => appState.runGesturesAnimations;

// ---------------------------------------------------------------- the two switches

export interface GestureSwitches {
  gestures: boolean;
  animations: boolean;
  /** The animations check box can be used (gestures are on). */
  animationsUsable: boolean;
}

export const gestureSwitches = (): GestureSwitches => ({
  gestures: appState.invokeGestures,
  animations: appState.runGesturesAnimations,
  animationsUsable: appState.invokeGestures,
});

function store(gestures: boolean, animations: boolean): GestureSwitches {
  appState.invokeGestures = gestures;
  appState.runGesturesAnimations = animations;
  localSettings.set("invokeGestures", gestures);
  localSettings.set("runGesturesAnimations", animations);
  return gestureSwitches();
}

/** Gestures on brings their animations with them; gestures off takes them away. */
export const setGestures = (on: boolean): GestureSwitches => store(on, on);

/** The animations follow their own switch only while gestures are on; with gestures off both stay off. */
export const setGestureAnimations = (on: boolean): GestureSwitches => store(appState.invokeGestures, appState.invokeGestures && on);

// ---------------------------------------------------------------- shared

interface Drag {
  id: number;
  x0: number;
  y0: number;
  x: number;
  y: number;
  axis: "" | "vertical" | "horizontal";
}

let drag: Drag | null = null;

const isTouch = (event: PointerEvent): boolean => event.pointerType === "touch";

function begin(event: PointerEvent): void {
  drag = { id: event.pointerId, x0: event.clientX, y0: event.clientY, x: event.clientX, y: event.clientY, axis: "" };
}

function follow(event: PointerEvent): Drag | null {
  if (!drag || drag.id !== event.pointerId) return null;
  drag.x = event.clientX;
  drag.y = event.clientY;
  return drag;
}

function end(event: PointerEvent): Drag | null {
  const done = follow(event);
  drag = null;
  return done;
}

function slide(el: HTMLElement, property: "left" | "top", to: string, after: () => void): void {
  el.style.transition = `${property} ${SLIDE}`;
  el.style[property] = to;
  setTimeout(after, SLIDE_MS);
}

// ---------------------------------------------------------------- tab swipe

function currentTab(): HTMLElement | null {
  const index = selectedIndex();
  return byId(index === 1 ? "favsTab" : index === 3 ? "searchTab" : "browseTab");
}

function clearSwipeStyles(tab: HTMLElement): void {
  for (const property of ["overflow-y", "touch-action", "transition", "left"]) tab.style.removeProperty(property);
}

function tabDown(event: PointerEvent): void {
  if (!isTouch(event) || tabView.tabChanging || loadIsRunning()) return;
  begin(event);
  (event.currentTarget as HTMLElement).setPointerCapture?.(event.pointerId);
}

function tabMove(event: PointerEvent): void {
  if (!isTouch(event)) return;
  const d = follow(event);
  const tab = currentTab();
  if (!d || !tab || !followFinger() || Math.abs(d.x - d.x0) <= DECIDE_PX) return;
  tab.style.overflowY = "hidden";
  tab.style.touchAction = "none";
  tab.style.left = `${d.x - d.x0}px`;
}

function tabUp(event: PointerEvent): void {
  if (!isTouch(event)) return;
  const d = end(event);
  const tab = currentTab();
  if (!d || !tab) return;
  const dx = d.x - d.x0;
  // The zapping layout changes no tab by swipes; the list the finger moved goes back.
  if (Math.abs(dx) > TAB_SWIPE_PX && !parts.zappingLayout?.()) {
    // A left swipe goes on to the next tab; in right-to-left pages the other way.
    const step: 1 | -1 = (dx < 0) !== isRightToLeft() ? 1 : -1;
    clearSwipeStyles(tab);
    markSwipe(true);
    const change = gesturesOn() ? switchTab(neighbourTab(step), true) : Promise.resolve();
    void change.finally(() => markSwipe(false));
    return;
  }
  if (tab.style.left && tab.style.left !== "0px") slide(tab, "left", "0px", () => clearSwipeStyles(tab));
  else clearSwipeStyles(tab);
}

// ---------------------------------------------------------------- dashboard

const dashboardSection = () => byId("radioDashboardSection");

function dashboardDown(event: PointerEvent): void {
  if (!isTouch(event) || !parts.dashboardShown?.()) return;
  begin(event);
}

function dashboardMove(event: PointerEvent): void {
  if (!isTouch(event)) return;
  const d = follow(event);
  if (!d) return;
  const dx = d.x - d.x0;
  const dy = d.y - d.y0;
  if (d.axis !== "horizontal" && dy > DECIDE_PX) d.axis = "vertical";
  else if (d.axis !== "vertical" && Math.abs(dx) > DECIDE_PX) d.axis = "horizontal";
  if (!followFinger()) return;
  if (d.axis === "vertical" && !isPanelOpen("info")) {
    const section = dashboardSection();
    if (section) section.style.top = `${Math.max(0, dy)}px`;
  } else if (d.axis === "horizontal") {
    const logo = byId("biglogo");
    if (logo) logo.style.transform = `translateX(${dx}px)`;
  }
}

function clearInline(el: HTMLElement | null, ...properties: string[]): void {
  for (const property of properties) el?.style.removeProperty(property);
}

function dashboardUp(event: PointerEvent): void {
  if (!isTouch(event)) return;
  const d = end(event);
  if (!d) return;
  const section = dashboardSection();
  const dx = d.x - d.x0;
  const dy = d.y - d.y0;
  if (d.axis === "vertical" && section) {
    if (dy > CLOSE_DRAG_PX) {
      const close = () => {
        if (gesturesOn()) void goBack().catch(() => {});
        setTimeout(() => clearInline(section, "top", "transition"), SLIDE_MS);
      };
      if (followFinger()) slide(section, "top", `${window.innerHeight}px`, close);
      else close();
    } else slide(section, "top", "0px", () => clearInline(section, "top", "transition"));
    return;
  }
  if (d.axis === "horizontal") {
    const logo = byId("biglogo");
    const back = () => {
      if (!logo) return;
      logo.style.transition = `transform ${SLIDE}`;
      logo.style.transform = "translateX(0px)";
      setTimeout(() => clearInline(logo, "transform", "transition"), SLIDE_MS);
    };
    if (Math.abs(dx) > SKIP_DRAG_PX && gesturesOn()) {
      // A swipe to the left plays the next station; mirrored in right-to-left pages.
      const next = (dx < 0) !== isRightToLeft();
      parts.zap?.(next ? 1 : -1, true);
    }
    back();
  }
}

// ---------------------------------------------------------------- pulling the dashboard up

let pulled = false;

function pullAllowed(): boolean {
  return (parts.dashboardLoaded?.() ?? false) && !(parts.dashboardShown?.() ?? false) && !(parts.managementOn?.() ?? false);
}

function barDown(event: PointerEvent): void {
  if (!isTouch(event) || !pullAllowed()) return;
  begin(event);
  pulled = false;
}

function barMove(event: PointerEvent): void {
  if (!isTouch(event)) return;
  const d = follow(event);
  const section = dashboardSection();
  if (!d || !section || !followFinger()) return;
  if (d.y < window.innerHeight - PULL_SHOW_PX) {
    pulled = true;
    section.style.display = "block";
    section.style.top = `${d.y}px`;
  }
}

function barUp(event: PointerEvent): void {
  if (!isTouch(event)) return;
  const d = end(event);
  const section = dashboardSection();
  if (!d || !section) return;
  if (d.y < window.innerHeight - PULL_OPEN_PX) {
    const open = () => {
      if (gesturesOn()) void navigateTo("dashboard").catch(() => {});
      clearInline(section, "top", "transition", "display");
    };
    if (pulled) slide(section, "top", "0px", open);
    else open();
  } else if (pulled) {
    slide(section, "top", `${window.innerHeight}px`, () => clearInline(section, "top", "transition", "display"));
  }
  pulled = false;
}

// ---------------------------------------------------------------- wiring

const wired = new WeakSet<HTMLElement>();

function on(el: HTMLElement | null, down: (e: PointerEvent) => void, move: (e: PointerEvent) => void, up: (e: PointerEvent) => void): void {
  if (!el || wired.has(el)) return;
  wired.add(el);
  el.addEventListener("pointerdown", down, true);
  el.addEventListener("pointermove", move, true);
  el.addEventListener("pointerup", up, true);
  el.addEventListener("pointercancel", () => (drag = null), true);
}

/** Wires the three surfaces; each element only once. */
export function attachGestures(): void {
  on(byId("tabby"), tabDown, tabMove, tabUp);
  on(dashboardSection(), dashboardDown, dashboardMove, dashboardUp);
  on(byId("playerBar"), barDown, barMove, barUp);
}

/** Test support. */
export function resetGestures(): void {
  drag = null;
  pulled = false;
}
