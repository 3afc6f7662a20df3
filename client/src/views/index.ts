// The views' entry: the operations other modules call, `installViews` that
// hands each view module the parts it reaches above the views, and what
// start-up calls in the views.
import { onTextsChanged } from "../runtime/strings";
import { installCatalogue, type CatalogueParts } from "../service/catalogue";
import { installListCache } from "../service/listCache";
import { installBackAction } from "./backAction";
import { installBrowseHandlers, openFirstView, refreshVisibleList, hasSavedLocation, requestFirstViewEarly, textsChanged } from "./browseHandlers";
import { prepareDetailsPanel } from "./detailsPanel";
import { installGenresMenu, prepareGenresMenu, resetGenresMenu, retranslateGenresMenu, writeHomeCountryEntry } from "./genresMenu";
import { finishListView, hideLoading, installListView, showLoading, type ListViewParts } from "./listView";
import { currentLocation, installNavigation, reloadCurrentLocation, type NavigationParts } from "./navigation";
import { attachNoticeHandlers, installNotices, retranslateNotice, showConnectionNotice, showListUnreadable, showNews } from "./notices";
import { closePanel, installPanels, openPanel, type PanelContent } from "./panels";
import type { DashboardView, InputMode, SavedSongs, SearchSuggestions, SelectionMode, StationStarter, TileCaptionControl } from "./parts";
import { focusSearch, installSearch, suggestions as searchSuggestions } from "./search";
import { installSongRows } from "./songRows";
import { startColourScheme } from "./themes";
import { installTiles } from "./tiles";
import { inputMode, installInput, type InputParts } from "./input";
import { installGestures } from "./gestures";
import { contextAction, installManagement, managementOn, prefetchCommandButtons, selectionMode, type ListOperations } from "./management";
import { onSessionChange } from "../runtime/session";

/** What start-up decided about the colour scheme before the views exist. */
export interface ColorSchemeBootstrap {
  /** Scheme id read by the synced-settings rule (default 1). */
  schemeId: number;
  /** Automatic (follow the system) mode after start-up's decision. */
  automatic: boolean;
  /** Whether the page supports the "(prefers-color-scheme)" query. */
  systemPreferenceSupported: boolean;
  lightsOff: boolean;
  /** Names of the first three schemes on this host. */
  hostSchemeNames: readonly [string, string, string];
  accent: readonly [number, number, number];
  darkAccent: readonly [number, number, number];
}

export * from "./dom";
export * from "./icons";
export * from "./motion";
export * from "./skeleton";
export * from "./colour";
export { SCHEMES, schemeByNumber, setHostSchemes, isDarkScheme } from "./schemeTable";
export type { Scheme } from "./schemeTable";
export {
  applyScheme,
  setNightMode,
  setAutomaticScheme,
  chooseScheme,
  chooseSchemeMode,
  setAmbientScheme,
  ambientReading,
  setGlass,
  glassToggleUsable,
  setBackgroundImage,
  toggleAnimations,
  enterTvStyle,
  leaveTvStyle,
  applyThemeClasses,
  planStart,
  startColourScheme,
  themeState,
} from "./themes";

/** Start-up: the colour scheme and the visual modes from the stored settings. */
export function applyColorScheme(bootstrap?: Partial<ColorSchemeBootstrap>): void {
  startColourScheme({
    hostSchemeNames: bootstrap?.hostSchemeNames,
    accent: bootstrap?.accent,
    darkAccent: bootstrap?.darkAccent,
    supportsQuery: bootstrap?.systemPreferenceSupported,
  });
}

// Browsing: lists, tiles, panels and navigation.
export { openFirstView, hasSavedLocation, refreshVisibleList, attachBrowseHandlers, textsChanged } from "./browseHandlers";
export { showConnectionNotice, showNews } from "./notices";
export type * from "./parts";
export {
  navigateTo,
  goBack,
  goForward,
  canGoBack,
  canGoForward,
  renderLocation,
  reloadCurrentLocation,
  showFavouritesAgain,
  currentLocation,
  switchTab,
} from "./navigation";
export { openPanel, closePanel, togglePanel, closePanelsExcept, isPanelOpen, openOverWindow, closeOverWindow } from "./panels";
export { backAction } from "./backAction";
export { buildSections, loadTileLogos, tileVisible } from "./tiles";
export { buildSongRows } from "./songRows";
export { focusSearch, buildSuggestions } from "./search";
export { offeredGenres } from "./genresMenu";
export { fillDetailsPanel } from "./detailsPanel";
export { hideList, revealList, waitForHide, showLoading, hideLoading, finishListView } from "./listView";
export { listState } from "./listState";
export { enterKeyboardMode, leaveKeyboardMode, inputMode } from "./input";
export { setGestures, setGestureAnimations, gestureSwitches, type GestureSwitches } from "./gestures";
export { startManagement, stopManagement, markSelectable, unmarkSelectable, buildCategoryList, contextAction } from "./management";
export type { ListOperations, Category } from "./management";

/** Parts of the player and of modules not in this build that the views reach. */
export interface ViewParts {
  player?: StationStarter;
  dashboard?: DashboardView;
  captions?: TileCaptionControl;
  /** Panel contents other modules own (the genres menu and the details panel are the views' own). */
  panels?: PanelContent;
  closeVolumeSlider?: () => boolean;
  showRadioLogos?: () => boolean;
  countBytes?: CatalogueParts["countBytes"];
  takePendingStation?: ListViewParts["takePendingStation"];
  input?: InputMode;
  selection?: SelectionMode;
  immersive?: NavigationParts["immersive"];
  suggestions?: SearchSuggestions;
  songs?: SavedSongs;
  signIn?: NavigationParts["signIn"];
  /** What the keys and gestures reach in the player and in modules above the views. */
  keys?: InputParts & { dashboardLoaded?: () => boolean };
  /** The favourites, categories, songs and history operations management calls. */
  lists?: ListOperations;
  /** Yes-or-no questions of management (the platform's confirm box when absent). */
  confirm?: (text: string) => Promise<boolean>;
}

/** Hands every view module (and the list loader below them) what it reaches; call once before start-up. */
export function installViews(parts: ViewParts): void {
  const { player, dashboard, captions, songs } = parts;
  const suggestions = parts.suggestions ?? searchSuggestions;
  // Keyboard input and management are views of their own; a test may hand in others.
  const input = parts.input ?? inputMode;
  const selection = parts.selection ?? selectionMode;
  const keys = parts.keys ?? {};
  installInput({ dashboardShown: dashboard?.isShown, manage: contextAction, focusSearch: () => void focusSearch(), ...keys });
  installGestures({
    dashboardShown: dashboard?.isShown,
    dashboardLoaded: keys.dashboardLoaded,
    zappingLayout: keys.zappingLayout,
    zap: keys.zap,
    managementOn,
  });
  installManagement({ lists: parts.lists, input, confirm: parts.confirm });
  installCatalogue({ showNotice: showConnectionNotice, showLoading, countBytes: parts.countBytes });
  installNotices({
    openBox: () => void openPanel("notification").catch(() => {}),
    closeBox: () => closePanel("notification"),
    hideLoading,
    finishListView,
    currentLocation,
    reloadCurrentLocation: () => void reloadCurrentLocation().catch(() => {}),
    player,
  });
  installTiles({ player, dashboard, input, selection, showRadioLogos: parts.showRadioLogos });
  installListView({ captions, player, takePendingStation: parts.takePendingStation });
  installPanels({
    content: {
      genresMenu: prepareGenresMenu,
      writeHomeCountryEntry,
      resetGenresMenu,
      details: prepareDetailsPanel,
      ...parts.panels,
    },
    input,
  });
  installSearch({ player, dashboard, input });
  installGenresMenu({ showNotice: showConnectionNotice });
  installNavigation({ captions, dashboard, input, selection, immersive: parts.immersive, suggestions, signIn: parts.signIn });
  installSongRows({ input, selection, songs });
  installBackAction({ closeVolumeSlider: parts.closeVolumeSlider, songs, suggestions });
  installBrowseHandlers({ captions, suggestions });
  installListCache({ showUnreadable: showListUnreadable, showNotice: showConnectionNotice });
  // The command buttons are read ahead once someone signs in, so management opens at once.
  onSessionChange((state) => {
    if (state.signedIn) prefetchCommandButtons();
  });
  onTextsChanged(() => {
    textsChanged();
    retranslateNotice();
    retranslateGenresMenu();
  });
}

/** What start-up calls in the views. */
export const viewsStartup = {
  applyColorScheme,
  attachHandlers: attachNoticeHandlers,
  openFirstView,
  requestFirstViewEarly,
  hasSavedLocation,
  refreshVisibleList,
  showServiceNotice: showNews,
  showConnectionNotice,
};
