// The three list tabs: what each shows, its header title, the selection
// underline, the scroll listeners, and showing one tab with its slide. (What
// entering a tab loads is navigation's: see switchTab there.)
import { isRightToLeft, lookupString } from "../runtime/strings";
import { byId, selectedIndex, setDisplay, setSelectedIndex, type TabIndex } from "./dom";
import { canGoBack, type TabSlot } from "./history";
import { attachPagingListener } from "./listView";
import { transitionWait } from "./motion";
import { setHeaderTitle } from "./skeleton";

export interface Header {
  icon: string;
  text: string;
}

/** What each tab shows, so that a list is rebuilt only when its key changes. */
export const tabView = {
  browseKind: "" as "" | "country" | "region" | "genre",
  browseKey: "",
  regionKey: "",
  favouritesKind: "" as "" | "favorites" | "history" | "songs",
  lastQuery: "",
  browseFilled: false,
  favouritesFilled: false,
  listeners: { browse: false, favorites: false, search: false },
  headers: {
    browse: { icon: "browse", text: ". . ." },
    favorites: { icon: "favorite", text: "" },
    search: { icon: "search", text: "" },
  } as Record<TabSlot, Header>,
  tabChanging: false,
};

/** How each tab's header text is made, so that a language change can make it again. */
const headerText: Partial<Record<TabSlot, () => string>> = {};

/** Per-tab titles come from the string table once the views start. */
export function readTabTitles(): void {
  headerText.favorites ??= () => lookupString("title.favorites");
  headerText.search ??= () => lookupString("title.search");
  tabView.headers.favorites.text = headerText.favorites();
  tabView.headers.search.text = headerText.search();
}

/** Makes every tab's header text again from the current table and shows the current one. */
export function retranslateHeaders(): void {
  for (const tab of Object.keys(headerText) as TabSlot[]) tabView.headers[tab].text = headerText[tab]!();
  const current = tabView.headers[TAB_OF_INDEX[selectedIndex()]];
  if (current) setHeaderTitle(current.icon, current.text);
}

export const TAB_OF_INDEX: Record<TabIndex, TabSlot> = { 0: "browse", 1: "favorites", 3: "search" };
const TAB_IDS: Record<TabIndex, string> = { 0: "browseTab", 1: "favsTab", 3: "searchTab" };
const LIST_IDS: Record<TabSlot, string> = { browse: "browseList", favorites: "userList", search: "searchList" };

export const listOf = (tab: TabSlot): HTMLElement | null => byId(LIST_IDS[tab]);
export const tabElement = (index: TabIndex): HTMLElement | null => byId(TAB_IDS[index]);

/** A text given as a function is made again after a language change. */
export function setTabHeader(tab: TabSlot, icon: string, text: string | (() => string)): void {
  if (typeof text === "function") headerText[tab] = text;
  else delete headerText[tab];
  const shown = typeof text === "function" ? text() : text;
  tabView.headers[tab] = { icon, text: shown };
  if (TAB_OF_INDEX[selectedIndex()] === tab) setHeaderTitle(icon, shown);
}

export function underline(tab: TabSlot): void {
  const thing = byId("selectionThing");
  if (!thing) return;
  thing.classList.remove("moveSTCountry", "moveSTFavorites", "moveSTSearch");
  thing.classList.add(tab === "browse" ? "moveSTCountry" : tab === "favorites" ? "moveSTFavorites" : "moveSTSearch");
}

export const updateBackButton = (): void => setDisplay(byId("backbutt"), canGoBack() ? "block" : "none");

// ---------------------------------------------------------------- tab listeners

export function attachListeners(tab: TabSlot): void {
  if (tabView.listeners[tab]) return;
  tabView.listeners[tab] = true;
  const index = tab === "browse" ? 0 : tab === "favorites" ? 1 : 3;
  const element = tabElement(index);
  const list = listOf(tab);
  if (element && list && tab !== "search") attachPagingListener(element, list, tab === "favorites");
}

// ---------------------------------------------------------------- tab switch

const ORDER: Record<TabIndex, number> = { 0: 0, 1: 1, 3: 2 };
const SLIDE_CLASSES = ["tabbyChange", "tabbyGoOutLeft", "tabbyGoOutRight"];

function showOnly(target: TabIndex): void {
  for (const index of [0, 1, 3] as TabIndex[]) setDisplay(tabElement(index), index === target ? "block" : "none");
}

let slideGeneration = 0;

/** Slides from one tab to another; a newer slide takes over from one still running. */
function slide(from: TabIndex, target: TabIndex): void {
  const generation = ++slideGeneration;
  const current = () => generation === slideGeneration;
  const tabs = ([0, 1, 3] as TabIndex[]).map(tabElement).filter((t): t is HTMLElement => !!t);
  const step = transitionWait(200);
  const settle = transitionWait(15);
  let later = ORDER[target] > ORDER[from];
  if (isRightToLeft()) later = !later;
  const out = later ? "tabbyGoOutLeft" : "tabbyGoOutRight";
  const into = later ? "tabbyGoOutRight" : "tabbyGoOutLeft";
  for (const tab of tabs) {
    tab.classList.remove(...SLIDE_CLASSES);
    tab.classList.add("tabbyChange");
  }
  tabElement(from)?.classList.add(out);
  setTimeout(() => {
    if (!current()) return;
    for (const tab of tabs) {
      tab.classList.remove(out);
      tab.classList.add(into);
    }
    showOnly(target);
    setTimeout(() => {
      if (!current()) return;
      tabElement(target)?.classList.remove(into);
      setTimeout(() => {
        if (!current()) return;
        for (const tab of tabs) {
          tab.classList.remove(...SLIDE_CLASSES);
          tab.style.removeProperty("left");
          tab.style.removeProperty("touch-action");
          tab.style.removeProperty("overflow-y");
        }
        tabView.tabChanging = false;
      }, step);
    }, settle);
  }, step);
}

/** Shows `target` (sliding when `animate`) and makes it the selected tab. */
export function showTab(target: TabIndex, animate: boolean): void {
  const from = selectedIndex();
  tabView.tabChanging = true;
  if (animate) slide(from, target);
  else {
    slideGeneration++;
    for (const index of [0, 1, 3] as TabIndex[]) tabElement(index)?.classList.remove(...SLIDE_CLASSES);
    showOnly(target);
    tabView.tabChanging = false;
  }
  setSelectedIndex(target);
}
