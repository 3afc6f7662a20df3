// The three list tabs: what each shows, its header title, the selection
// underline, the scroll listeners, and the switch between tabs with its slide.
import { isRightToLeft, lookupString } from "../runtime/strings";
import { clearFavouritesRefresh, needsRefresh } from "../service/listCache";
import { loadList } from "../service/catalogue";
import { links } from "./browseLinks";
import { byId, selectedIndex, setDisplay, setSelectedIndex, type TabIndex } from "./dom";
import { canGoBack, currentEntry, leaveSettingsEntry, liveTab, selectHistory, type TabSlot } from "./history";
import { listState } from "./listState";
import { attachPagingListener, buildSignInNotice, finishListView } from "./listView";
import { transitionWait } from "./motion";
import { navigateTo, showFavourites } from "./navigation";
import { closePanel, openPanel } from "./panels";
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

const updateBackButton = (): void => setDisplay(byId("backbutt"), canGoBack() ? "block" : "none");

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

export async function switchTab(target: TabIndex, animate: boolean): Promise<void> {
  const from = selectedIndex();
  if (from === target) return;
  tabView.tabChanging = true;
  if (animate) slide(from, target);
  else {
    slideGeneration++;
    for (const index of [0, 1, 3] as TabIndex[]) tabElement(index)?.classList.remove(...SLIDE_CLASSES);
    showOnly(target);
    tabView.tabChanging = false;
  }
  setSelectedIndex(target);
  links.leaveFavouritesManagement();
  links.stopTileCaptions();
  leaveSettingsEntry();
  selectHistory(TAB_OF_INDEX[target]);
  updateBackButton();
  if (target === 0) await enterBrowseTab();
  else if (target === 1) await enterFavouritesTabBySwitch();
  else await enterSearchTab();
}

async function enterBrowseTab(): Promise<void> {
  closePanel("search");
  const overlay = byId("genrebuttonoverlay");
  if (overlay) setDisplay(overlay, "");
  const header = tabView.headers.browse;
  setHeaderTitle(header.icon, header.text);
  underline("browse");
  if (!tabView.browseFilled && !tabView.listeners.browse) {
    tabView.browseFilled = true;
    listState.currentListKind = "country";
    await navigateTo("country", { countryname: "ask", id: 0 });
    return;
  }
  if (tabView.browseKind) listState.currentListKind = tabView.browseKind;
  links.startTileCaptions();
}

async function enterFavouritesTabBySwitch(): Promise<void> {
  closePanel("search");
  const header = tabView.headers.favorites;
  setHeaderTitle(header.icon, header.text);
  underline("favorites");
  if (!tabView.favouritesFilled && !tabView.listeners.favorites) {
    tabView.favouritesFilled = true;
    await navigateTo("favorites");
    return;
  }
  if (tabView.listeners.favorites && needsRefresh("favorites") && tabView.favouritesKind === "favorites") {
    listState.currentListKind = "favorites";
    const list = listOf("favorites")!;
    buildSignInNotice(() => void navigateTo("login"));
    const result = await loadList(null, "favorites");
    await showFavourites(list, result);
    finishListView();
    links.startTileCaptions();
    clearFavouritesRefresh();
    return;
  }
  if (tabView.favouritesKind) listState.currentListKind = tabView.favouritesKind;
  links.startTileCaptions();
}

async function enterSearchTab(): Promise<void> {
  if (!tabView.listeners.search) {
    setDisplay(listOf("search"), "none");
    setDisplay(byId("noticesearch"), "block");
  }
  const header = tabView.headers.search;
  setHeaderTitle(header.icon, header.text);
  listState.currentListKind = "search";
  underline("search");
  if (liveTab() === "search" && !currentEntry()) await navigateTo("search", { query: "df" });
  else links.startTileCaptions();
  void openPanel("search");
}
