// The views' entry: the operations other modules call, and the start-up
// hooks the runtime installs (see runtime/hooks.ts).
import type { ColorSchemeBootstrap } from "../runtime/hooks";
import { startColourScheme } from "./themes";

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

/** Start-up hook: the colour scheme and the visual modes from the stored settings. */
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
export { showConnectionNotice } from "./interimViews";
export { connectBrowsing } from "./browseLinks";
export type { BrowseLinks, PlayFlags } from "./browseLinks";
export {
  navigateTo,
  goBack,
  goForward,
  canGoBack,
  canGoForward,
  renderLocation,
  reloadCurrentLocation,
  currentLocation,
  switchTab,
} from "./navigation";
export { openPanel, closePanel, togglePanel, closePanelsExcept, isPanelOpen, openOverWindow, closeOverWindow } from "./panels";
export { backAction } from "./backAction";
export { buildSections, loadTileLogos, tileVisible } from "./tiles";
export { buildSongRows } from "./songRows";
export { hideList, revealList, waitForHide, showLoading, hideLoading, finishListView } from "./listView";
export { listState } from "./listState";
