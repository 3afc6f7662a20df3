// Element helpers every view uses. Views reach elements by id only; showing
// and hiding writes the inline display value, visual states are classes.
import { putStrings } from "../runtime/strings";

/** Ids that many views address, so that none of them spells the id itself. */
export const ELEMENT_IDS = {
  playerBar: "playerBar",
  playButton: "playButton",
  volumeSlider: "volumeslider",
  notificationsBox: "notificationsBox",
  overWindow: "OverWindow",
  header: "header",
  tabContainer: "tabby",
  playerState: "playerState",
  stationName: "radioname",
  nowPlaying: "nowplaying",
  nowPlayingLabels: "rnoLabels",
  browseList: "browseList",
  favouritesList: "userList",
  searchList: "searchList",
  hqEntry: "hqicon",
  settingsContent: "settingsCentered",
  dashboardSection: "radioDashboardSection",
  dashboardBody: "radiodashboard",
} as const;

export const THEME_CLASSES = { dark: "dark-mode", light: "light-mode" } as const;

export type Display = "block" | "none" | "inline-block" | "table-cell" | "";

export const byId = <T extends HTMLElement = HTMLElement>(id: string): T | null =>
  document.getElementById(id) as T | null;

export const setText = (el: Element | null, text: string): void => {
  if (el) el.textContent = text;
};
export const setMarkup = (el: Element | null, markup: string): void => {
  if (el) el.innerHTML = markup;
};
export const addClass = (el: Element | null, name: string): void => el?.classList.add(name);
export const removeClass = (el: Element | null, name: string): void => el?.classList.remove(name);
export const hasClass = (el: Element | null, name: string): boolean => !!el?.classList.contains(name);

/** "" removes the inline value so the style sheet decides. */
export function setDisplay(el: HTMLElement | SVGElement | null, value: Display): void {
  if (!el) return;
  if (value === "") el.style.removeProperty("display");
  else el.style.display = value;
}

/** A panel counts as open exactly when its inline display is "block". */
export const isShown = (el: HTMLElement | null): boolean => el?.style.display === "block";

export const setAttr = (el: Element | null, name: string, value: string): void => el?.setAttribute(name, value);
export const removeAttr = (el: Element | null, name: string): void => el?.removeAttribute(name);

export function listen<K extends keyof HTMLElementEventMap>(
  el: HTMLElement | null,
  type: K,
  handler: (event: HTMLElementEventMap[K]) => void,
  options?: AddEventListenerOptions,
): void {
  el?.addEventListener(type, handler, options);
}

export const query = <T extends Element = HTMLElement>(root: ParentNode, selector: string): T | null =>
  root.querySelector<T>(selector) as T | null;
export const byClass = (root: Document | Element, name: string): HTMLElement[] =>
  Array.from(root.getElementsByClassName(name)) as HTMLElement[];
export const byTag = (root: Document | Element, name: string): Element[] => Array.from(root.getElementsByTagName(name));

/** Reads the width first so the browser lays out before the class lands and the transition runs. */
export function addClassAfterLayout(el: HTMLElement | null, name: string): void {
  if (!el) return;
  void el.offsetWidth;
  el.classList.add(name);
}

/** Removes every child, last first. */
export function clearChildren(el: Node | null): void {
  if (!el) return;
  while (el.lastChild) el.removeChild(el.lastChild);
}

/** Tab index kept in the tab container's data attribute: 0 browse, 1 favourites, 3 search. */
export type TabIndex = 0 | 1 | 3;

export function selectedIndex(): TabIndex {
  const value = Number(byId(ELEMENT_IDS.tabContainer)?.dataset.selectedIndex ?? 0);
  return value === 1 || value === 3 ? value : 0;
}

export function setSelectedIndex(index: TabIndex): void {
  const tabs = byId(ELEMENT_IDS.tabContainer);
  if (tabs) tabs.dataset.selectedIndex = String(index);
}

/** The list element of the tab on show. */
export function currentList(): HTMLElement | null {
  const index = selectedIndex();
  return byId(index === 1 ? ELEMENT_IDS.favouritesList : index === 3 ? ELEMENT_IDS.searchList : ELEMENT_IDS.browseList);
}

/**
 * Fills `target` with a failure line: its keyed label, then the reason. The reason
 * comes from outside the page's strings (the shell, a server), so it goes in as text.
 */
export function fillFailureLine(target: HTMLElement, labelKey: string, reason: string): void {
  const label = document.createElement("span");
  putStrings(label, { textContent: labelKey });
  const text = document.createElement("span");
  text.className = "updateFailureReason";
  text.textContent = reason;
  target.replaceChildren(label, document.createTextNode(" "), text);
}
