// Operations of other modules that the player calls: lists, navigation,
// panels, history, favourites, songs and the media session. Each starts as
// a harmless default and is connected by the owning module (see app.ts), so
// that playback works before every module around it exists.
import type { StationRecord } from "../service/stations";

export interface PlaybackLinks {
  showLoading(): void;
  hideLoading(): void;
  finishListView(): void;
  navigateTo(location: string): void;
  goBack(): void;
  /** Name of the current location ("dashboard", "country", …). */
  currentLocation(): string;
  /** Renders the current location again so that it reloads (the notice's Retry). */
  reloadCurrentLocation(): void;
  openPanel(name: string): Promise<void> | void;
  closePanel(name: string, immediate?: boolean): void;
  togglePanel(name: string): void;
  closePanelsExcept(names: readonly string[]): void;
  isPanelOpen(name: string): boolean;
  /** Posts the history entry of a signed-in user ("SRU"); aborts the previous one. */
  postHistory(stationId: number): void;
  abortHistory(): void;
  addLocalHistory(station: StationRecord): void;
  isFavourite(station: StationRecord, answerFlag: unknown): Promise<boolean>;
  addFavourite(station: StationRecord): Promise<void>;
  removeFavourite(station: StationRecord): Promise<void>;
  /** Rebuilds the favourites list when the favourites tab shows it. */
  refreshShownFavourites(): void;
  toggleSavedSong(): void;
  updateMediaSession(text: string, stationName: string): void;
  showArtistImage(address: string): void;
  startTileCaptions(): void;
  stopTileCaptions(keep?: boolean): void;
  /** The zapping layout (list beside the dashboard) is active. */
  zappingLayoutWanted(): boolean;
}

// Until the panels module is connected, panels open and close by their display alone.
const PANEL_ELEMENTS: Readonly<Record<string, string>> = {
  notification: "notificationsBox",
  report: "reportOptionsPanel",
  data: "dataControlPanel",
  moreActions: "moreActionsPanel",
  dashboard: "dashboardMoreItems",
  cast: "castingPanel",
  info: "detailspanel",
};
const panelElement = (name: string) => document.getElementById(PANEL_ELEMENTS[name] ?? "");
function showPanel(name: string, on: boolean): void {
  const el = panelElement(name);
  if (!el) return;
  el.style.display = on ? "block" : "none";
  el.classList.toggle("slidePanelTransition", on);
}
const panelOpen = (name: string) => panelElement(name)?.style.display === "block";

export const links: PlaybackLinks = {
  showLoading: () => {},
  hideLoading: () => {},
  finishListView: () => {},
  navigateTo: () => {},
  goBack: () => {},
  currentLocation: () => "",
  reloadCurrentLocation: () => {},
  openPanel: (name) => showPanel(name, true),
  closePanel: (name) => showPanel(name, false),
  togglePanel: (name) => showPanel(name, !panelOpen(name)),
  closePanelsExcept: (names) => {
    for (const name of Object.keys(PANEL_ELEMENTS)) if (name !== "notification" && !names.includes(name)) showPanel(name, false);
  },
  isPanelOpen: panelOpen,
  postHistory: () => {},
  abortHistory: () => {},
  addLocalHistory: () => {},
  isFavourite: async () => false,
  addFavourite: async () => {
    throw new Error("favourites are not available");
  },
  removeFavourite: async () => {
    throw new Error("favourites are not available");
  },
  refreshShownFavourites: () => {},
  toggleSavedSong: () => {},
  updateMediaSession: () => {},
  showArtistImage: () => {},
  startTileCaptions: () => {},
  stopTileCaptions: () => {},
  zappingLayoutWanted: () => false,
};

export function connectPlayback(parts: Partial<PlaybackLinks>): void {
  for (const [name, fn] of Object.entries(parts)) {
    if (typeof fn === "function") (links as unknown as Record<string, unknown>)[name] = fn;
  }
}
