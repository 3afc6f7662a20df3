// The header's mode buttons, the user menu's entries, the back button, the
// "show more" links, the list area's menu timers, the window's input handlers,
// and the start: the first view and the focus refresh of the visible list.
import { appState } from "../runtime/state";
import { chooseStartingView, requestListEarly, startTab } from "../service/catalogue";
import { needsRefresh } from "../service/listCache";
import { attachGamepads } from "./gamepad";
import { attachGestures } from "./gestures";
import { attachInputHandlers } from "./input";
import { attachManagementHandlers } from "./management";
import { byId, setDisplay } from "./dom";
import { listState } from "./listState";
import { goBack, navigateTo, readTabTitles, reloadCurrentLocation, switchTab, tabView } from "./navigation";
import { closePanel, isPanelOpen, togglePanel } from "./panels";
import type { SearchSuggestions, TileCaptionControl } from "./parts";
import { attachSearch } from "./search";
import { readSectionTitles } from "./tiles";
import { retranslateHeaders } from "./tabs";

/** Language-change hook: the section titles and tab headers the views composed from the old table. */
export function textsChanged(): void {
  readSectionTitles();
  retranslateHeaders();
}

export interface BrowseHandlerParts {
  captions?: Pick<TileCaptionControl, "start">;
  suggestions?: SearchSuggestions;
}

let parts: BrowseHandlerParts = {};

export function installBrowseHandlers(next: BrowseHandlerParts): void {
  parts = next;
}

const buttonOf = (iconId: string): HTMLButtonElement | null => byId(iconId)?.closest("button") ?? null;
const ignore = () => {};

function anyMenuOpen(): boolean {
  return isPanelOpen("browse") || isPanelOpen("user") || isPanelOpen("search");
}

/**
 * Mode-button labels: the style sheet decides whether labels show at rest;
 * a click or an open menu hides a label until the pointer or focus leaves.
 */
function wireModeButton(iconId: string, labelId: string, onClick: () => void): void {
  const button = buttonOf(iconId);
  const label = byId(labelId);
  if (!button) return;
  const show = () => {
    if (!anyMenuOpen()) setDisplay(label, "");
  };
  const release = () => setDisplay(label, "");
  button.addEventListener("mouseenter", show);
  button.addEventListener("focus", show);
  button.addEventListener("mouseleave", release);
  button.addEventListener("blur", release);
  button.addEventListener("click", onClick);
}

function leaveSettingsFirst(): void {
  if (isPanelOpen("settings")) goBack().catch(ignore);
}

function wireModeButtons(): void {
  wireModeButton("regionmode", "regionmodeLabel", () => {
    leaveSettingsFirst();
    void switchTab(0, true);
    void togglePanel("browse");
  });
  wireModeButton("favmode", "favmodeLabel", () => {
    setDisplay(byId("favmodeLabel"), "none");
    leaveSettingsFirst();
    void switchTab(1, true);
    void togglePanel("user");
  });
  wireModeButton("searchbutton", "searchLabel", () => {
    setDisplay(byId("searchLabel"), "none");
    leaveSettingsFirst();
    void switchTab(3, true);
  });
  wireModeButton("settingsButton", "settingsLabel", () => {
    setDisplay(byId("settingsLabel"), "none");
    if (!isPanelOpen("settings")) void navigateTo("settings");
    else goBack().catch(ignore);
  });
}

function wireUserMenu(): void {
  const entries: [string, "favorites" | "songs" | "history"][] = [
    ["favoritesli", "favorites"],
    ["savedsongsli", "songs"],
    ["historyli", "history"],
  ];
  for (const [id, location] of entries) {
    const item = byId(id);
    if (!item) continue;
    const go = () => {
      closePanel("user");
      void navigateTo(location);
    };
    item.addEventListener("click", (event) => {
      if ((event.target as Element).closest("#editCategoriesButton")) return;
      go();
    });
    // Only a key pressed here counts: the Enter that opened the menu is released on its first entry.
    let pressed = false;
    item.addEventListener("keydown", (event) => {
      pressed = event.target === item && (event.key === "Enter" || event.key === " ");
    });
    item.addEventListener("keyup", (event) => {
      if (pressed && (event.key === "Enter" || event.key === " ")) go();
      pressed = false;
    });
  }
}

let menuTimer: ReturnType<typeof setTimeout> | undefined;

function wireListArea(): void {
  const area = byId("tabby");
  if (!area) return;
  const closeMenus = () => {
    closePanel("user");
    closePanel("browse");
  };
  area.addEventListener("mouseenter", () => {
    clearTimeout(menuTimer);
    menuTimer = setTimeout(closeMenus, 1000);
    if (window.innerWidth <= 480) parts.suggestions?.clear();
  });
  for (const id of ["usermenu", "genreblock", "modepanel", "settingsCorner"]) {
    byId(id)?.addEventListener("mouseenter", () => clearTimeout(menuTimer));
  }
  area.addEventListener("click", () => {
    closePanel("categories");
    closeMenus();
    parts.suggestions?.clear();
  });
}

/** "show more" links carry their region's state; REC opens the history. */
function wireShowMore(): void {
  const onClick = (event: Event) => {
    const link = (event.target as Element).closest<HTMLAnchorElement>(".showMoreLabel");
    if (!link) return;
    event.preventDefault();
    if (link.style.display === "none") return;
    const data = link.dataset;
    if (data.id_region === "REC") {
      void navigateTo("history");
      return;
    }
    void navigateTo("region", {
      countryname: data.countryname ?? "",
      regionname: data.regionname ?? "",
      id_region: data.id_region ?? "",
      id_country: data.id_country ?? "",
    });
  };
  for (const id of ["browseList", "userList", "searchList"]) byId(id)?.addEventListener("click", onClick);
}

function wireKeysAndButtons(): void {
  byId("backbutt")?.addEventListener("click", () => void goBack().catch(ignore));
  attachInputHandlers();
  attachGamepads();
  attachGestures();
  attachManagementHandlers(() => void navigateTo("favorites", { manageFavs: true }));
}

let attached = false;

/** Wires the browsing controls once; the start calls it before the first view. */
export function attachBrowseHandlers(): void {
  if (attached) return;
  attached = true;
  readSectionTitles();
  readTabTitles();
  wireModeButtons();
  wireUserMenu();
  wireListArea();
  wireShowMore();
  wireKeysAndButtons();
  attachSearch();
}

/** Start-up: the first list, from the starting-view settings. */
export async function openFirstView(): Promise<void> {
  attachBrowseHandlers();
  const start = chooseStartingView();
  const tab = startTab(start);
  if (tab === 1) tabView.favouritesFilled = true;
  else tabView.browseFilled = true;
  await switchTab(tab, false);
  await navigateTo(start.location, start.state);
}

/**
 * Start-up, once the settings are in: the first list's request goes out now,
 * while the first screen is drawn, and `openFirstView` takes its answer.
 */
export function requestFirstViewEarly(): void {
  const start = chooseStartingView();
  if (start.location === "country") requestListEarly(start.state.id, "country");
  else if (start.location === "genre") requestListEarly(start.state.genre, "genre");
  else if (start.location === "region") requestListEarly({ country: start.state.id_country, region: start.state.id_region }, "region");
}

/** No saved location exists on this host: locations never reach the page address. */
export const hasSavedLocation = (): boolean => false;

/** The window regained focus: favourites changed elsewhere are shown again. */
export function refreshVisibleList(): void {
  if (listState.currentListKind === "favorites" && needsRefresh("favorites") && !appState.background) {
    tabView.favouritesKind = "";
    void reloadCurrentLocation();
    return;
  }
  parts.captions?.start();
}
