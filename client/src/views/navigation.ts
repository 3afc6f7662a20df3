// Navigation inside the page: locations with their state records, the back
// and forward stacks of each tab, the view each location builds, and the
// switch between the tabs (entering a tab may navigate to its first list).
import { appState } from "../runtime/state";
import { applyStrings, countryName, formatString, genreName, lookupString } from "../runtime/strings";
import { clearFavouritesRefresh, needsRefresh } from "../service/listCache";
import { loadList, loadListOutcome, type ListResult } from "../service/catalogue";
import { session } from "../runtime/session";
import { fillChangelog } from "./changelog";
import { byId, clearChildren, isShown, selectedIndex, setDisplay, type TabIndex } from "./dom";
import {
  canGoBack,
  currentEntry,
  dropDuplicateBack,
  dropLastBack,
  leaveSettingsEntry,
  liveTab,
  push,
  restoreHistory,
  snapshotHistory,
  stepBack,
  stepForward,
  selectHistory,
  type LocationName,
  type HistorySnapshot,
  type LocationState,
  type NavEntry,
  type TabSlot,
} from "./history";
import { listState } from "./listState";
import {
  buildSignInNotice,
  finishListView,
  hideList,
  hideListNotice,
  hideLoading,
  revealList,
  showListNotice,
  showSignInNotice,
  waitForHide,
} from "./listView";
import { isBackBlocked } from "./loginPanel";
import { closeOverWindow, closePanel, isOverWindowOpen, isPanelOpen, openOverWindow, openPanel } from "./panels";
import type { DashboardView, ImmersiveView, InputMode, SearchSuggestions, SelectionMode, SignIn, TileCaptionControl } from "./parts";
import { readTemplate, setHeaderTitle } from "./skeleton";
import { buildSongRows } from "./songRows";
import { buildSections, loadTileLogos } from "./tiles";

import {
  attachListeners,
  listOf,
  setTabHeader,
  showTab,
  TAB_OF_INDEX,
  tabView,
  underline,
  updateBackButton,
  type Header,
} from "./tabs";

export type { LocationName, LocationState, NavEntry } from "./history";
export { tabView, readTabTitles } from "./tabs";
export { canGoBack, canGoForward } from "./history";

export interface NavigationParts {
  captions?: Pick<TileCaptionControl, "start" | "stop">;
  dashboard?: DashboardView;
  input?: Pick<InputMode, "keyboardMode" | "setFocusRoot">;
  selection?: Pick<SelectionMode, "enter" | "leave">;
  immersive?: ImmersiveView;
  suggestions?: SearchSuggestions;
  signIn?: SignIn;
}

let parts: NavigationParts = {};

export function installNavigation(next: NavigationParts): void {
  parts = next;
}

const startCaptions = (): void => parts.captions?.start();
const stopCaptions = (): void => parts.captions?.stop();
const clearSuggestions = (): void => void parts.suggestions?.clear();

// ---------------------------------------------------------------- management asked for during a build

/** Favourites lists being built (loaded, then shown); the tiles on screen meanwhile are about to go. */
let favouritesBuilds = 0;
let manageWhenBuilt = false;

/**
 * Management asked for (the edit button, the context action) while the
 * favourites list is being built: it starts on the list once that is shown,
 * not on the tiles being replaced or on an empty list. False when no build
 * is under way, and the caller acts on the list as it is.
 */
export function manageFavouritesWhenBuilt(): boolean {
  if (favouritesBuilds === 0) return false;
  manageWhenBuilt = true;
  return true;
}

/** Leaving management (a new view, another tab) also drops a request still waiting for its list. */
function leaveSelection(): void {
  manageWhenBuilt = false;
  parts.selection?.leave();
}

/**
 * Runs one build of the favourites list; `build` says whether it showed its
 * list (false: overtaken or failed). Yields whether it did, and whether
 * management was asked for meanwhile.
 */
async function buildFavourites(build: () => Promise<boolean>): Promise<{ shown: boolean; manage: boolean }> {
  favouritesBuilds++;
  let shown = false;
  try {
    shown = await build();
  } finally {
    favouritesBuilds--;
  }
  const manage = shown && manageWhenBuilt;
  if (shown || favouritesBuilds === 0) manageWhenBuilt = false;
  return { shown, manage };
}

// ---------------------------------------------------------------- history operations

/** The tab whose history a location belongs to; null for those shown over any tab. */
function tabOfLocation(location: LocationName, state?: LocationState): TabSlot | null {
  if (location === "country" || location === "genre") return "browse";
  if (location === "region") return str(state, "regionname") === "favorites" ? null : "browse";
  if (location === "favorites" || location === "history" || location === "songs") return "favorites";
  if (location === "search") return "search";
  return null;
}

export function navigateTo(location: LocationName, state?: LocationState): Promise<void> {
  const entry: NavEntry = state === undefined ? { location } : { location, state };
  const tab = tabOfLocation(location, state);
  // A location of another tab goes into that tab's own history.
  if (tab) selectHistory(tab);
  historyBefore = snapshotHistory();
  push(entry);
  return renderLocation(entry);
}

export function goBack(): Promise<void> {
  if (isBackBlocked()) return Promise.reject(new Error("back is blocked while the account panel finishes"));
  historyBefore = snapshotHistory();
  const entry = stepBack();
  return entry ? renderLocation(entry) : Promise.reject(new Error("nothing to go back to"));
}

export function goForward(): Promise<void> {
  historyBefore = snapshotHistory();
  const entry = stepForward();
  return entry ? renderLocation(entry) : Promise.reject(new Error("nothing to go forward to"));
}

/** The history as it was before the step being rendered (none for a reload). */
let historyBefore: HistorySnapshot | null = null;

/** What the favourites tab showed before a load, to be put back when the load fails. */
interface FavouritesTabBefore {
  kind: typeof tabView.favouritesKind;
  tileIndex: number;
  history: HistorySnapshot | null;
}

function favouritesTabNow(history: HistorySnapshot | null): FavouritesTabBefore {
  return { kind: tabView.favouritesKind, tileIndex: listState.historyTileIndex, history };
}

/**
 * A favourites-tab load failed (its notice is up): the list area stays as it was, and so do
 * its kind (the commands follow it) and the step in the tab's history, so choosing the list
 * that failed loads it again.
 */
function keepFavouritesTab(list: HTMLElement, before: FavouritesTabBefore): void {
  tabView.favouritesKind = before.kind;
  if (before.kind) listState.currentListKind = before.kind;
  listState.historyTileIndex = before.tileIndex;
  if (before.history) restoreHistory(before.history);
  updateBackButton();
  finishListView();
  revealList(list);
}

export const currentLocation = (): string => currentEntry()?.location ?? "";

/** Shows the favourites built again (after an import changed them), also when the tab holds them already. */
export function showFavouritesAgain(): Promise<void> {
  if (tabView.favouritesKind === "favorites") tabView.favouritesKind = "";
  return navigateTo("favorites");
}

/** Renders the current location again, reloading it (the connection notice's Retry). */
export function reloadCurrentLocation(): Promise<void> {
  const entry = currentEntry();
  if (!entry) return Promise.resolve();
  if (["country", "region", "genre"].includes(entry.location)) tabView.browseKind = "";
  if (["favorites", "history", "songs"].includes(entry.location)) tabView.favouritesKind = "";
  if (entry.location === "search") tabView.lastQuery = "";
  return renderLocation(entry);
}

// ---------------------------------------------------------------- rendering

function commonFirstSteps(location: LocationName): void {
  stopCaptions();
  parts.input?.setFocusRoot(null);
  const notice = byId("noticegeneral");
  if (isShown(notice)) setDisplay(notice, "none");
  closePanel("browse");
  leaveSelection();
  if (location !== "favorites") closePanel("user");
  if (parts.immersive?.isActive()) parts.immersive.leave();
  if (location !== "search") closePanel("search");
  if (isPanelOpen("settings")) closePanel("settings");
  if (parts.dashboard?.isShown() && location !== "dashboard") parts.dashboard.close();
  if (isOverWindowOpen() && location !== "changelog" && location !== "login") void closeOverWindow();
}

const openSignIn = (): void => void navigateTo("login");

/** Each list load takes a ticket; a load overtaken by a newer one of the same tab drops its answer. */
const latestTicket: Record<TabSlot, number> = { browse: 0, favorites: 0, search: 0 };
const takeTicket = (tab: TabSlot): number => ++latestTicket[tab];
const overtaken = (tab: TabSlot, ticket: number): boolean => ticket !== latestTicket[tab];

const str = (state: LocationState | undefined, name: string): string => String(state?.[name] ?? "");

/** After a load that showed nothing, the browse view holds no list: choosing the same one again loads it. */
function forgetBrowseList(): void {
  tabView.browseKind = "";
  tabView.browseKey = "";
  tabView.regionKey = "";
}

function focusFirstTile(list: HTMLElement, unlessFocused?: string): void {
  if (!parts.input?.keyboardMode()) return;
  if (unlessFocused && document.activeElement === byId(unlessFocused)) return;
  // A menu opened meanwhile (the favourites button opens its menu while the list loads) keeps the keys.
  if (document.activeElement?.closest(".floatingPanel")) return;
  list.querySelector<HTMLElement>(".tile, .savedSong")?.focus();
}

/** Empties a list and puts a freshly built fragment in, in one attach. */
async function fillList(list: HTMLElement, result: ListResult): Promise<void> {
  const fragment = await buildSections(result.groups, 0);
  clearChildren(list);
  list.appendChild(fragment);
}

function scrollTop(list: HTMLElement): HTMLElement | null {
  const tab = list.closest<HTMLElement>(".tab");
  if (tab) tab.scrollTop = 0;
  return tab;
}

function afterBuild(list: HTMLElement, focusGuard?: string): void {
  finishListView();
  loadTileLogos(list, !listState.firstLayout);
  focusFirstTile(list, focusGuard);
  revealList(list);
  startCaptions();
}

async function renderCountry(state: LocationState | undefined): Promise<void> {
  const list = listOf("browse")!;
  underline("browse");
  tabView.browseFilled = true;
  await switchTab(0, true);
  attachListeners("browse");
  listState.currentListKind = "country";
  const countryname = str(state, "countryname");
  const id = state?.id ?? 0;
  const key = `${countryname}.${id}`;
  if (tabView.browseKind === "country" && tabView.browseKey === key) {
    dropDuplicateBack((e) => e.location === "country" && str(e.state, "countryname") === countryname);
    finishListView();
    return;
  }
  listState.browseTileIndex = 0;
  tabView.browseKey = key;
  tabView.regionKey = "";
  tabView.browseKind = "country";
  hideList(list);
  const ticket = takeTicket("browse");
  const result = await loadList(id, "country");
  if (overtaken("browse", ticket)) return;
  if (!result) {
    forgetBrowseList();
    clearChildren(list);
    finishListView();
    setTabHeader("browse", "", () => lookupString("browse.pressHome"));
    return;
  }
  await waitForHide();
  if (overtaken("browse", ticket)) return;
  const tab = scrollTop(list);
  const answerId = String(result.countryId ?? "");
  if (answerId !== "" && answerId === String(appState.cachedCurrentCountryId)) {
    setTabHeader("browse", "browse", () => formatString("settings.initialView.myCountryNamed", { country: countryName(result.title) }));
  } else if (answerId === "-1") setTabHeader("browse", "browse", () => lookupString("settings.initialView.myCountry"));
  else setTabHeader("browse", "", () => countryName(result.title));
  await fillList(list, result);
  if (listState.savedBrowseScroll !== null) {
    if (tab) tab.scrollTop = listState.savedBrowseScroll;
    listState.savedBrowseScroll = null;
  }
  afterBuild(list, "countrygenreli");
}

/** Sections that stand for a whole country or genre rather than one region. */
const SECTION_CODES = new Set(["ORVML", "NEAR", "NEW", "GORVML", "GNEW", "GALL", "GCOUNTRY", "ALL"]);
const GENRE_SECTIONS = new Set(["GORVML", "GNEW", "GALL", "GCOUNTRY"]);

function regionHeader(result: ListResult, state: LocationState | undefined): Header {
  const genre = genreName(str(state, "id_country"));
  const country = countryName(result.country ?? "");
  const join = (a: string, key: string) => `${a} > ${lookupString(key)}`;
  switch (result.section) {
    case "ORVML":
      return { icon: "topRadio", text: join(country, "misc.topRadio") };
    case "GORVML":
      return { icon: "topRadio", text: join(genre, "misc.topRadio") };
    case "NEW":
      return { icon: "suggested", text: join(countryName(str(state, "countryname")), "misc.tryThese") };
    case "GNEW":
      return { icon: "suggested", text: join(genre, "misc.tryThese") };
    case "NEAR":
      return { icon: "nearRadio", text: join(country, "misc.nearby") };
    case "ALL":
      return { icon: "", text: join(country, "genres.moreRadio") };
    case "GALL":
      return { icon: "", text: join(genre, "genres.moreRadio") };
    case "GCOUNTRY":
      return { icon: "nearRadio", text: `${genre} > ${country}` };
    default:
      return { icon: "", text: `${country} > ${result.title}` };
  }
}

async function renderRegion(state: LocationState | undefined): Promise<void> {
  const list = listOf("browse")!;
  underline("browse");
  attachListeners("browse");
  const regionname = str(state, "regionname");
  const countryname = str(state, "countryname");
  if (selectedIndex() !== 0 && regionname !== "favorites") {
    tabView.browseFilled = true;
    await switchTab(0, true);
  }
  listState.currentListKind = "region";
  const tab = byId("browseTab");
  if (tab && tabView.browseKind === "country") listState.savedBrowseScroll = tab.scrollTop;
  const code = str(state, "id_region").toUpperCase();
  const idCountry = str(state, "id_country");
  if (tabView.browseKind === "region") {
    dropDuplicateBack(
      (e) => e.location === "region" && str(e.state, "countryname") === countryname && str(e.state, "regionname") === regionname,
    );
    finishListView();
    return;
  }
  listState.browseTileIndex = 0;
  tabView.browseKind = "region";
  tabView.browseKey = GENRE_SECTIONS.has(code) ? idCountry : `${countryname}.${idCountry}`;
  tabView.regionKey = SECTION_CODES.has(code) ? code : `${regionname}.${code}`;
  hideList(list);
  const ticket = takeTicket("browse");
  const result = await loadList({ country: idCountry, region: str(state, "id_region") }, "region");
  if (overtaken("browse", ticket)) return;
  await waitForHide();
  if (overtaken("browse", ticket)) return;
  scrollTop(list);
  clearChildren(list);
  if (!result) {
    forgetBrowseList();
    setTabHeader("browse", "", "");
    finishListView();
    return;
  }
  const header = regionHeader(result, state);
  setTabHeader("browse", header.icon, () => regionHeader(result, state).text);
  await fillList(list, result);
  afterBuild(list, "countrygenreli");
}

async function renderGenre(state: LocationState | undefined): Promise<void> {
  const list = listOf("browse")!;
  underline("browse");
  tabView.browseFilled = true;
  await switchTab(0, true);
  // After the switch, which restores the tab's own list kind.
  listState.currentListKind = "genre";
  attachListeners("browse");
  const genre = str(state, "genre");
  if (tabView.browseKind === "genre" && tabView.browseKey === genre) {
    dropDuplicateBack((e) => e.location === "genre" && str(e.state, "genre") === genre);
    finishListView();
    return;
  }
  listState.browseTileIndex = 0;
  tabView.browseKind = "genre";
  tabView.browseKey = genre;
  tabView.regionKey = "";
  hideList(list);
  const ticket = takeTicket("browse");
  const result = await loadList(genre, "genre");
  if (overtaken("browse", ticket)) return;
  if (!result) {
    forgetBrowseList();
    // The step ends unfinished; only the loading mark must not stay on the mode buttons.
    hideLoading();
    return;
  }
  await waitForHide();
  if (overtaken("browse", ticket)) return;
  scrollTop(list);
  setTabHeader("browse", genre === "hqstreams" ? "hq" : "", () => genreName(result.title || genre));
  await fillList(list, result);
  afterBuild(list);
}

function enterFavouritesTab(kind: "favorites" | "history" | "songs"): void {
  underline("favorites");
  listState.currentListKind = kind;
  listState.historyTileIndex = 0;
}

/** Shows the favourites list: the list, or the empty notice. */
export async function showFavourites(list: HTMLElement, result: ListResult | null | false): Promise<void> {
  showSignInNotice(true, openSignIn);
  setTabHeader("favorites", "favorite", () => lookupString("title.favorites"));
  clearChildren(list);
  if (result && result.groups.some((g) => g.ch?.length)) {
    hideListNotice("noticefavorites");
    setDisplay(list, "");
    await fillList(list, result);
    loadTileLogos(list, !listState.firstLayout);
    focusFirstTile(list, "favoritesli");
  } else {
    setDisplay(list, "none");
    showListNotice("noticefavorites", "notice.noFavs");
  }
}

async function renderFavourites(state: LocationState | undefined, history: HistorySnapshot | null = null): Promise<void> {
  const list = listOf("favorites")!;
  const before = favouritesTabNow(history);
  tabView.favouritesFilled = true;
  await switchTab(1, true);
  enterFavouritesTab("favorites");
  attachListeners("favorites");
  if (tabView.favouritesKind === "favorites") {
    dropDuplicateBack((e) => e.location === "favorites");
    finishListView();
    return;
  }
  tabView.favouritesKind = "favorites";
  buildSignInNotice(openSignIn);
  hideList(list);
  const ticket = takeTicket("favorites");
  const { shown, manage } = await buildFavourites(async () => {
    const { result, failed } = await loadListOutcome(null, "favorites");
    await waitForHide();
    if (overtaken("favorites", ticket)) return false;
    if (failed || (result === false && session.signedIn)) {
      keepFavouritesTab(list, before);
      return false;
    }
    await showFavourites(list, result);
    finishListView();
    stopCaptions();
    revealList(list);
    startCaptions();
    return true;
  });
  if (shown && (manage || state?.manageFavs === true)) parts.selection?.enter(true);
}

async function renderHistory(history: HistorySnapshot | null = null): Promise<void> {
  const list = listOf("favorites")!;
  const before = favouritesTabNow(history);
  tabView.favouritesFilled = true;
  await switchTab(1, true);
  enterFavouritesTab("history");
  attachListeners("favorites");
  if (tabView.favouritesKind === "history") {
    dropDuplicateBack((e) => e.location === "history");
    finishListView();
    return;
  }
  tabView.favouritesKind = "history";
  hideList(list);
  const ticket = takeTicket("favorites");
  const { result, failed } = await loadListOutcome(null, "history");
  await waitForHide();
  if (overtaken("favorites", ticket)) return;
  if (failed) {
    keepFavouritesTab(list, before);
    return;
  }
  setDisplay(byId("noticeoffline"), "none");
  scrollTop(list);
  clearChildren(list);
  setTabHeader("favorites", "recent", () => lookupString("title.history"));
  if (result && result.groups.some((g) => g.ch?.length)) {
    hideListNotice("noticefavorites");
    setDisplay(list, "");
    await fillList(list, result);
    showSignInNotice(true, openSignIn);
    finishListView();
    loadTileLogos(list, !listState.firstLayout);
    focusFirstTile(list);
  } else {
    showListNotice("noticefavorites", "notice.noHistory");
    setDisplay(list, "none");
    showSignInNotice(true, openSignIn);
    finishListView();
  }
  revealList(list);
  startCaptions();
}

/**
 * Shows the saved songs for the load that took `ticket`: "shown"; "overtaken" when a newer
 * load of the tab has the list; "failed" when the load failed (the list then stays as it was).
 */
async function showSongs(list: HTMLElement, ticket: number): Promise<"shown" | "overtaken" | "failed"> {
  if (overtaken("favorites", ticket)) return "overtaken";
  const { result, failed } = await loadListOutcome(null, "songs");
  if (overtaken("favorites", ticket)) return "overtaken";
  if (failed) return "failed";
  setDisplay(byId("noticeoffline"), "none");
  scrollTop(list);
  clearChildren(list);
  const songs = result ? (result.songs ?? []) : [];
  if (songs.length > 0) {
    hideListNotice("noticefavorites");
    setDisplay(list, "");
    list.appendChild(await buildSongRows(songs, () => void reloadSongs(list)));
    showSignInNotice(true, openSignIn);
    finishListView();
    focusFirstTile(list);
  } else {
    setDisplay(list, "none");
    showListNotice("noticefavorites", "notice.noSavedSongs");
    showSignInNotice(true, openSignIn);
    finishListView();
  }
  return "shown";
}

async function reloadSongs(list: HTMLElement): Promise<void> {
  hideList(list);
  const ticket = takeTicket("favorites");
  await waitForHide();
  const outcome = await showSongs(list, ticket);
  if (outcome === "overtaken") return;
  if (outcome === "failed") finishListView();
  revealList(list);
}

async function renderSongs(history: HistorySnapshot | null = null): Promise<void> {
  const list = listOf("favorites")!;
  const before = favouritesTabNow(history);
  tabView.favouritesFilled = true;
  await switchTab(1, true);
  enterFavouritesTab("songs");
  attachListeners("favorites");
  if (tabView.favouritesKind === "songs") {
    dropDuplicateBack((e) => e.location === "songs");
    finishListView();
    return;
  }
  tabView.favouritesKind = "songs";
  hideList(list);
  // The ticket is taken when the step begins, not after the hide: a list asked for during the hide is newer and wins.
  const ticket = takeTicket("favorites");
  await waitForHide();
  const outcome = await showSongs(list, ticket);
  if (outcome === "overtaken") return;
  if (outcome === "failed") {
    keepFavouritesTab(list, before);
    return;
  }
  setTabHeader("favorites", "addSong", () => lookupString("title.savedSongs"));
  revealList(list);
  stopCaptions();
}

async function renderSearch(state: LocationState | undefined): Promise<void> {
  const list = listOf("search")!;
  underline("search");
  await switchTab(3, true);
  listState.currentListKind = "search";
  void openPanel("search");
  attachListeners("search");
  const query = str(state, "query") || "df";
  if (query === "df") {
    // The empty search view once: pressing search again on an empty box adds no step back to it.
    dropDuplicateBack((e) => e.location === "search" && (str(e.state, "query") || "df") === "df");
    tabView.lastQuery = "df";
    setTabHeader("search", "search", () => lookupString("title.search"));
    showListNotice("noticesearch", "search.notice");
    setDisplay(list, "none");
    finishListView();
    return;
  }
  if (query === tabView.lastQuery) {
    dropDuplicateBack((e) => e.location === "search" && str(e.state, "query") === query);
    finishListView();
    return;
  }
  // Characters as the user sees them, in any script.
  if (Array.from(query).length <= 2) {
    tabView.lastQuery = query;
    showListNotice("noticesearch", "search.notice");
    setDisplay(list, "none");
    dropLastBack();
    finishListView();
    return;
  }
  clearSuggestions();
  hideList(list);
  const ticket = takeTicket("search");
  const result = await loadList(query, "search");
  if (overtaken("search", ticket)) return;
  if (result === false) {
    hideLoading();
    return;
  }
  // Remembered only once answered: Enter on the same text after a failure asks again.
  tabView.lastQuery = query;
  await waitForHide();
  if (overtaken("search", ticket)) return;
  if (result === null || !result.groups.length) {
    showListNotice("noticesearch", "search.notFound");
    setDisplay(list, "none");
    finishListView();
  } else {
    hideListNotice("noticesearch");
    scrollTop(list);
    setDisplay(list, "");
    await fillList(list, result);
    finishListView();
    loadTileLogos(list, !listState.firstLayout);
    clearSuggestions();
  }
  revealList(list);
  startCaptions();
}

async function renderOverlay(kind: "login" | "changelog", state: LocationState | undefined): Promise<void> {
  const overlay = byId("OverWindow");
  if (overlay) {
    clearChildren(overlay);
    const markup = await readTemplate(kind === "login" ? "loginPanel.html" : "whatsNew.html");
    if (markup !== null) {
      overlay.insertAdjacentHTML("afterbegin", markup);
      applyStrings(overlay);
      const fill = kind === "login" ? (root: HTMLElement) => parts.signIn?.wireOverlay(root, state) : fillChangelog;
      await openOverWindow(fill, goBack, canGoBack);
    }
  }
  finishListView();
}

export async function renderLocation(entry: NavEntry): Promise<void> {
  const before = historyBefore;
  historyBefore = null;
  commonFirstSteps(entry.location);
  switch (entry.location) {
    case "country":
      return renderCountry(entry.state);
    case "region":
      return renderRegion(entry.state);
    case "genre":
      return renderGenre(entry.state);
    case "dashboard":
      if (parts.dashboard && !parts.dashboard.isShown()) await parts.dashboard.open();
      finishListView();
      return;
    case "favorites":
      return renderFavourites(entry.state, before);
    case "history":
      return renderHistory(before);
    case "songs":
      return renderSongs(before);
    case "search":
      return renderSearch(entry.state);
    case "login":
    case "changelog":
      return renderOverlay(entry.location, entry.state);
    case "settings":
      await openPanel("settings");
      finishListView();
      return;
  }
}

// ---------------------------------------------------------------- tab switch

export async function switchTab(target: TabIndex, animate: boolean): Promise<void> {
  if (selectedIndex() === target) return;
  showTab(target, animate);
  leaveSelection();
  stopCaptions();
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
  startCaptions();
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
    const ticket = takeTicket("favorites");
    const { manage } = await buildFavourites(async () => {
      const { result, failed } = await loadListOutcome(null, "favorites");
      if (overtaken("favorites", ticket)) return false;
      if (failed || (result === false && session.signedIn)) {
        // The favourites shown stay, marked for refresh again: the next visit asks again.
        appState.listRefresh.favorites = true;
        finishListView();
        startCaptions();
        return false;
      }
      await showFavourites(list, result);
      finishListView();
      startCaptions();
      clearFavouritesRefresh();
      return true;
    });
    if (manage) parts.selection?.enter(true);
    return;
  }
  if (tabView.favouritesKind) listState.currentListKind = tabView.favouritesKind;
  startCaptions();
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
  else startCaptions();
  void openPanel("search");
}
