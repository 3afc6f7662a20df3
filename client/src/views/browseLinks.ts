// Operations of other modules that browsing calls: the player, the tile
// captions, the dashboard, the immersive view, keyboard navigation and the
// panels whose content lives elsewhere. Each starts as a harmless default and
// is connected by its owning module with connectBrowsing(), so that lists,
// panels and navigation work before every module around them exists.

export interface PlayFlags {
  /** The user chose the station (a tile click), as opposed to autoplay or zapping. */
  byUser: boolean;
}

export interface BrowseLinks {
  /** Starts a station (the player's entry point). */
  _playRadio(id: number, flags: PlayFlags): void;
  /** The station name in the player bar was clicked (opens the dashboard). */
  stationNameClicked(): void;
  /** A station was chosen by name before anything had played; finishListView starts it. */
  takePendingStation(): number;
  stopTileCaptions(): void;
  startTileCaptions(): void;
  /** The tile whose caption runs is still visible (scrolling keeps it running). */
  tileCaptionVisible(): boolean;
  isDashboardShown(): boolean;
  openDashboard(): Promise<void>;
  closeDashboard(): void;
  isImmersive(): boolean;
  leaveImmersive(): void;
  /** Favourites management (selection mode). */
  leaveFavouritesManagement(): void;
  enterFavouritesManagement(forRemoval: boolean): void;
  toggleTileSelection(tile: HTMLElement): void;
  toggleSongSelection(row: HTMLElement): void;
  /** Keyboard and gamepad focus mode. */
  keyboardMode(): boolean;
  setFocusRoot(root: HTMLElement | null): void;
  setTyping(on: boolean): void;
  /** Tab swipes: a swipe is being completed (tile clicks wait for it). */
  swipeCompleting(): boolean;
  zappingLayoutWanted(): boolean;
  /** Content of panels that other modules own; each resolves false when it cannot be shown. */
  prepareSettingsPanel(): Promise<boolean>;
  prepareGenresMenu(): Promise<boolean>;
  writeHomeCountryEntry(): void;
  resetGenresMenu(): void;
  prepareDashboardMenu(): void;
  prepareReportPanel(): void;
  prepareDetailsPanel(): Promise<boolean>;
  startCastDiscovery(): void;
  /** Back-action steps whose controls live elsewhere: true when they handled the key. */
  closeVolumeSlider(): boolean;
  leaveSongRow(): boolean;
  clearSuggestions(): boolean;
  /** Sign-in overlay wiring (forms) and the changelog's content. */
  wireLoginOverlay(root: HTMLElement, state: Record<string, unknown> | undefined): void;
  fillChangelog(root: HTMLElement): void;
  /** Saved-song removal for a signed-out user (by title and artist). */
  removeSavedSong(title: string, artist: string): Promise<void>;
  /** The connection profile's radio-logo switch. */
  showRadioLogos(): boolean;
}

export const links: BrowseLinks = {
  _playRadio: () => {},
  stationNameClicked: () => {},
  takePendingStation: () => 0,
  stopTileCaptions: () => {},
  startTileCaptions: () => {},
  tileCaptionVisible: () => false,
  isDashboardShown: () => false,
  openDashboard: async () => {},
  closeDashboard: () => {},
  isImmersive: () => false,
  leaveImmersive: () => {},
  leaveFavouritesManagement: () => {},
  enterFavouritesManagement: () => {},
  toggleTileSelection: () => {},
  toggleSongSelection: () => {},
  keyboardMode: () => false,
  setFocusRoot: () => {},
  setTyping: () => {},
  swipeCompleting: () => false,
  zappingLayoutWanted: () => false,
  prepareSettingsPanel: async () => true,
  prepareGenresMenu: async () => true,
  writeHomeCountryEntry: () => {},
  resetGenresMenu: () => {},
  prepareDashboardMenu: () => {},
  prepareReportPanel: () => {},
  prepareDetailsPanel: async () => true,
  startCastDiscovery: () => {},
  closeVolumeSlider: () => false,
  leaveSongRow: () => false,
  clearSuggestions: () => false,
  wireLoginOverlay: () => {},
  fillChangelog: () => {},
  removeSavedSong: async () => {},
  showRadioLogos: () => true,
};

const defaults: Readonly<BrowseLinks> = { ...links };

/** True while no module has connected its own implementation of `name`. */
export const isDefaultLink = (name: keyof BrowseLinks): boolean => links[name] === defaults[name];

export function connectBrowsing(parts: Partial<BrowseLinks>): void {
  for (const [name, fn] of Object.entries(parts)) {
    if (typeof fn === "function") (links as unknown as Record<string, unknown>)[name] = fn;
  }
}
