// What the views reach in the modules above them (the player) and in modules
// that are not part of this build yet. Each view module takes the parts it
// uses in its own install function; a part that is absent is simply not
// there (no tile captions, no keyboard focus mode …), never a stand-in.

/** The player as the views reach it. */
export interface StationStarter {
  /** Starts a station (a tile; a notice's Retry, which keeps the view). */
  playStation(id: number, options?: { stayOnView?: boolean }): void;
  /** The station name in the player bar was clicked (opens the dashboard). */
  stationNameClicked(): void;
}

export interface DashboardView {
  isShown(): boolean;
  open(): Promise<void>;
  close(): void;
}

/** What another station on screen is playing, on its tile. */
export interface TileCaptionControl {
  start(): void;
  stop(): void;
  /** The tile whose caption runs is still visible (scrolling keeps it running). */
  visible(): boolean;
}

/** Keyboard and gamepad input. */
export interface InputMode {
  keyboardMode(): boolean;
  setFocusRoot(root: HTMLElement | null): void;
  setTyping(on: boolean): void;
  /** A tab swipe is being completed (tile clicks wait for it). */
  swipeCompleting(): boolean;
}

/** Favourites management (selection mode). */
export interface SelectionMode {
  leave(): void;
  enter(forRemoval: boolean): void;
  toggleTile(tile: HTMLElement): void;
  toggleSong(row: HTMLElement): void;
}

export interface ImmersiveView {
  isActive(): boolean;
  leave(): void;
}

/** Search suggestions under the search box. */
export interface SearchSuggestions {
  /** Clears them; true when there were any. */
  clear(): boolean;
}

/** Saved songs of a signed-out user, and the focus inside a song row. */
export interface SavedSongs {
  remove(title: string, artist: string): Promise<void>;
  /** Leaves the focused song row; true when one was focused. */
  leaveRow(): boolean;
}

/** The sign-in overlay's forms. */
export interface SignIn {
  wireOverlay(root: HTMLElement, state: Record<string, unknown> | undefined): void;
}
