// What start-up and the lifecycle call in the modules above the runtime. The
// entry installs them once, before start-up runs; start-up without them (its
// unit tests) runs only the runtime's own steps. Members marked optional
// belong to modules that are not part of this build yet.
import type { ColorSchemeBootstrap } from "../views/index";

export interface StartupViews {
  applyColorScheme(bootstrap: ColorSchemeBootstrap): void;
  /** Handlers of the views' own controls (the notice box). */
  attachHandlers(): void;
  /** The saved location or the initial view from the settings. */
  openFirstView(): Promise<void>;
  /** The first view's list request, sent ahead of `openFirstView` (which takes its answer). */
  requestFirstViewEarly?(): void;
  /** Whether a saved location will be opened at start. */
  hasSavedLocation(): boolean;
  /** Refresh of the visible list when the window regains focus. */
  refreshVisibleList(): void;
  /** The service's announcement for this language. */
  showServiceNotice(language: string): Promise<void>;
  showConnectionNotice(reason: string): void;
}

export interface StartupPlayer {
  /** The single audio element of the player. */
  createMediaElement(): void;
  /** Player bar, volume slider and window focus handlers. */
  attachHandlers(): void;
  /** Volume slider position (0–100) and volume icon. */
  showVolume(percent: number): void;
  /** The last station becomes the current station. */
  adoptLastStation(id: number, name: string): void;
  /** Starts the last station (autoplay). */
  startLastStation(): void;
  applyConnectionProfile(): void;
  /** Page hidden: now-playing display and tile captions stop. */
  enterBackground(): void;
  /** Page shown again: the deferred artist picture. */
  enterForeground(): void;
  /** 1500 ms after being shown: now-playing polling again. */
  restartNowPlaying(): void;
}

export interface StartupParts {
  views: StartupViews;
  player: StartupPlayer;
  account?: {
    start(): void;
    /** Favourites management controls for a signed-in user. */
    showFavouritesManagement(signedIn: boolean): void;
    /** Settings phase, signed in: the account record of the kept session. */
    loadRecord?(): void;
  };
  /** Keys and gamepads: directional focus and the console input mode. */
  input?: {
    attachDirectionalNavigation(): void;
    setConsoleInputMode(mode: string | null): void;
  };
  mediaControls?: { prepare(): void };
  tray?: { create(): void; close(): void };
  updater?: { startCheck(): void };
  /** Ambient-light readings (automatic brightness scheme). */
  ambientLight?: { onDeviceLight(event: Event): void };
}

let installed: StartupParts | null = null;

export function installStartup(parts: StartupParts): void {
  installed = parts;
}

export const startupParts = (): StartupParts | null => installed;
