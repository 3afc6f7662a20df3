// Named entry points into modules that start-up and the lifecycle call but
// that other modules own (views, player, account, tray, updater, now playing).
// Each starts as a no-op; the owning module installs its implementation with
// installHooks() before start-up runs.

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

export interface Hooks {
  /** Account layer start (user-account module). */
  startAccountLayer(): void;
  /** Connection profiles to their defaults (profile set 2). */
  setDefaultConnectionProfiles(): void;
  /** Apply the current connection profile. */
  applyConnectionProfile(): void;
  /** Directional focus navigation for keys and gamepads. */
  attachDirectionalNavigation(): void;
  /** Media-controls stub the media session fills in later. */
  prepareMediaControls(): void;
  /** Gamepad input emulation mode from the "consoleInput" setting. */
  setConsoleInputMode(mode: string | null): void;
  /** Tab bar, player bar, volume slider, list menus, search box, dashboard and window handlers. */
  attachViewHandlers(): void;
  /** Volume slider position (0–100) and volume icon. */
  showVolume(percent: number): void;
  /** The last station becomes the current station. */
  adoptLastStation(id: number, name: string): void;
  applyColorScheme(bootstrap: ColorSchemeBootstrap): void;
  /** Tray icon plus hide-on-close. */
  createTrayIcon(): void;
  closeTrayIcon(): void;
  /** Favourites management controls for a signed-in user. */
  showFavouritesManagement(signedIn: boolean): void;
  /** The single audio element of the player. */
  createMediaElement(): void;
  /** The service's notice for this language (status/announcement module). */
  showServiceNotice(language: string): Promise<void>;
  /** The saved location or the initial view from the settings. */
  openFirstView(): Promise<void>;
  /** Starts the last station (autoplay). */
  startLastStation(): void;
  /** Refresh of the visible list when the window regains focus. */
  refreshVisibleList(): void;
  /** Shows a connection or service notice by reason. */
  showConnectionNotice(reason: string): void;
  /** The updater's check. */
  startUpdateCheck(): void;
  /** Page hidden: stop now-playing polling, swap the label back, stop tile animations. */
  enterBackground(): void;
  /** Page shown again: deferred artist image, media-session refresh. */
  enterForeground(): void;
  /** 1500 ms after being shown: restart now-playing polling. */
  restartNowPlaying(): void;
  /** Ambient-light change (automatic brightness scheme). */
  onDeviceLight(event: Event): void;
  /** Navigation: whether a saved location will be opened at start. */
  hasSavedLocation(): boolean;
  /** After a language change: rebuild the texts the views composed from the old table. */
  textsChanged(): void;
}

const noop = () => {};
const done = async () => {};

export const hooks: Hooks = {
  startAccountLayer: noop,
  setDefaultConnectionProfiles: noop,
  applyConnectionProfile: noop,
  attachDirectionalNavigation: noop,
  prepareMediaControls: noop,
  setConsoleInputMode: noop,
  attachViewHandlers: noop,
  showVolume: noop,
  adoptLastStation: noop,
  applyColorScheme: noop,
  createTrayIcon: noop,
  closeTrayIcon: noop,
  showFavouritesManagement: noop,
  createMediaElement: noop,
  showServiceNotice: done,
  openFirstView: done,
  startLastStation: noop,
  refreshVisibleList: noop,
  showConnectionNotice: noop,
  startUpdateCheck: noop,
  enterBackground: noop,
  enterForeground: noop,
  restartNowPlaying: noop,
  onDeviceLight: noop,
  hasSavedLocation: () => false,
  textsChanged: noop,
};

/** Takes every function of `source` whose name is a hook name; returns the names taken. */
export function installHooks(source: Partial<Record<keyof Hooks, unknown>>): string[] {
  const taken: string[] = [];
  for (const name of Object.keys(hooks) as (keyof Hooks)[]) {
    const fn = source[name];
    if (typeof fn === "function") {
      (hooks as unknown as Record<string, unknown>)[name] = fn;
      taken.push(name);
    }
  }
  return taken;
}
