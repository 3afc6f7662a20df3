// What the settings panel reaches in modules that are installed beside it.
// Optional members belong to modules that may be missing from a build; a
// control whose module is missing hides itself.

/** The account module's operations the panel uses. */
export interface SettingsAccount {
  /** The signed-in account's user name (its e-mail address), or null when signed out. */
  signedInUser(): string | null;
  /** Full sign-out ("ULO", lists and synced settings back to this installation). */
  signOut(): Promise<void>;
  /** Opens the account panel on one of its forms (sign-in when absent, "recover", "change", "email", "delete"). */
  openAccountPanel(form?: string): void;
  /** Saves one sync switch at the service; the switch is stored only once the service took it. */
  setSyncSwitch?(key: string, on: boolean): Promise<void>;
  /** The default-sync flag (false once the account showed a switch off its default). */
  isDefaultSync?(): boolean;
  /** All nine switches back to their defaults at the service, in one request. */
  restoreDefaultSync?(): Promise<void>;
  /** False while the account's e-mail address is not confirmed. */
  isConfirmed?(): boolean;
  /** Fills "accountStatus" for an unconfirmed account, with the resend link. */
  showAccountStatus?(): Promise<void>;
}

/** A known application update, as the updater describes it. */
export interface KnownUpdate {
  title: string;
  text: string;
  linkText: string;
}

export interface SettingsUpdater {
  /** Looks for an update now (the About tab's button): the version offered, or why there is none. */
  checkNow(): Promise<{ version: string | null; packaged: boolean; fromPackageManager?: boolean }>;
  /** The update found so far, or null. */
  knownUpdate?(): KnownUpdate | null;
  /** Starts installing the known update. */
  install?(): void;
  /** Fills the update notice element itself (link, progress, failure and retry); false when no update is known. */
  showNotice?(target: HTMLElement): boolean;
}

export interface SettingsParts {
  account?: SettingsAccount;
  updater?: SettingsUpdater;
  /** Tray icon with hide-on-close, on or off. */
  tray?: { setEnabled(on: boolean): void };
  /** Zapping mode changed in the General tab. */
  zapping?: { setMode(on: boolean): void };
  /** Shows the favourites after an import (reloaded when already on screen). */
  showFavourites?(): void;
  /** Opens the what's-new view. */
  openChangelog?(): void;
  /** Closes the panel (after starting a sign-in from it, for one); ends when the panel is gone. */
  close?(): Promise<void>;
}

let parts: SettingsParts = {};

/** Hands the panel what it reaches; call once before the panel is first built. */
export function installSettingsPanel(next: SettingsParts): void {
  parts = next;
}

export const settingsParts = (): SettingsParts => parts;
