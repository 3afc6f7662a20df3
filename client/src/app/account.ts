// The account as the app wires it: the record's synchronised values applied
// to the look, the sound and the player; the panel's navigation; what the
// page shows after sign-in and sign-out; and the functions the settings panel
// takes (signedInUser, signOut, openAccountPanel, setSyncSwitch).
import { playerEvents } from "../playback/events";
import { mediaState, MediaState } from "../playback/state";
import { showVolume, applyVolume, volumeSavePending } from "../playback/volume";
import { LANGUAGE_ALIASES, LANGUAGES } from "../runtime/languages";
import { cancelSync, localSettings, pendingSync, roamingSettings } from "../runtime/settings";
import { session } from "../runtime/session";
import { appState } from "../runtime/state";
import { changeLanguage, language } from "../runtime/strings";
import {
  account,
  clearDefaultSync,
  fetchAccountRecord,
  installAccount,
  requestConfirmationMail,
  type AccountState,
} from "../service/account";
import type { CachedList } from "../service/listCache";
import { currentStation } from "../service/stations";
import { byId, selectedIndex, setDisplay } from "../views/dom";
import { installLoginPanel, type AccountForm } from "../views/loginPanel";
import { canGoBack, goBack, navigateTo, reloadCurrentLocation, tabView } from "../views/navigation";
import { showConnectionNotice } from "../views/notices";
import { closeOverWindow, isPanelOpen } from "../views/panels";
import { schemeByNumber } from "../views/schemeTable";
import { applyScheme, setAutomaticScheme, setNightMode, themeState } from "../views/themes";
import { lookupString } from "../runtime/strings";

export { signedInUser, signOut, setSyncSwitch } from "../service/account";
export { restoreDefaultSync, isDefaultSync, saveSyncSwitches, account } from "../service/account";

/** The settings panel, when it is built: its account labels follow the record and the sign-out. */
export interface AccountSettingsPanel {
  isOpen(): boolean;
  refreshAccount(): void;
}

export interface AccountWiring {
  settingsPanel?: AccountSettingsPanel;
  /** Favourites management controls for a signed-in user (shown) or a signed-out one (hidden). */
  showFavouritesManagement?(signedIn: boolean): void;
}

let wiring: AccountWiring = {};

/** Opens the account panel on one of its forms ("register", "recover", "change", "email", "delete"; sign-in otherwise). */
export function openAccountPanel(form?: string): void {
  void navigateTo("login", form ? { form } : undefined).catch(() => {});
}

// A station chosen in this run is never replaced by the account's last station.
let stationChosenThisRun = false;

const bool = (value: number): boolean => value === 1;

function removeRoaming(keys: readonly string[]): void {
  // The value this installation shows stays: a switch that is off keeps the setting here.
  for (const key of keys) {
    const value = roamingSettings.get(key);
    if (value !== null && !localSettings.has(key)) localSettings.set(key, value);
    roamingSettings.remove(key);
  }
}

/** A language code from the account, as a table code; null when it is not one of the known languages. */
export function knownLanguage(code: string): string | null {
  const mapped = LANGUAGE_ALIASES[code] ?? code;
  return LANGUAGES.some((entry) => entry.code === mapped) ? mapped : null;
}

/**
 * Whether a change of these settings made here is still on its way to the
 * service: the record then holds the value from before it, which must not
 * undo it. A waiting send the record may replace (the system's preference)
 * is dropped: the record's value is the newer one.
 */
function changeOnItsWay(keys: readonly string[]): boolean {
  if (keys.includes("volume") && volumeSavePending()) return true;
  if (keys.some((key) => pendingSync(key) === "change")) return true;
  for (const key of keys) if (pendingSync(key) === "replaceable") cancelSync(key);
  return false;
}

/** Applies the record's values to this installation, per setting and its switch. */
export function applySynced(record: Readonly<AccountState>): void {
  const on = record.switches;
  const each = (step: () => void) => {
    try {
      step();
    } catch {
      // One value that cannot be applied leaves the others applied.
    }
  };
  each(() => {
    if (bool(on.snm)) {
      clearDefaultSync();
      if (changeOnItsWay(["lightsOff"])) return;
      if (record.lightsOff === 1 && !themeState.nightMode) setNightMode(true, false);
      else if (record.lightsOff === 0 && themeState.nightMode) setNightMode(false, false);
      if (record.lightsOff === 0 || record.lightsOff === 1) {
        roamingSettings.set("lightsOff", record.lightsOff === 1);
        appState.lightsOff = record.lightsOff === 1;
      }
    } else removeRoaming(["lightsOff"]);
  });
  each(() => {
    if (appState.startStation) return;
    if (bool(on.slr)) {
      // An account with no last station yet (a new one) leaves this installation's.
      if (stationChosenThisRun || record.lastRadioId <= 0) return;
      roamingSettings.set("savedradioid", record.lastRadioId);
      roamingSettings.set("savedradioname", record.lastRadioName);
      appState.savedRadioId = record.lastRadioId;
      appState.savedRadioName = record.lastRadioName;
      if (record.lastRadioId > 0) {
        currentStation.id = record.lastRadioId;
        currentStation.name = record.lastRadioName;
        const label = byId("radioname");
        if (label) label.textContent = record.lastRadioName;
      }
    } else {
      clearDefaultSync();
      removeRoaming(["savedradioid", "savedradioname"]);
    }
  });
  each(() => {
    if (bool(on.sv)) {
      clearDefaultSync();
      if (record.volume > -1 && !changeOnItsWay(["volume"])) {
        const volume = Math.min(100, record.volume) / 100;
        roamingSettings.set("volume", volume);
        appState.volume = volume;
        applyVolume(volume, true);
        showVolume(Math.min(100, record.volume));
      }
    } else removeRoaming(["volume"]);
  });
  each(() => {
    if (!bool(on.sa)) return;
    clearDefaultSync();
    if (changeOnItsWay(["autoplay"])) return;
    if (record.autoplay === 0 || record.autoplay === 1) roamingSettings.set("autoplay", record.autoplay === 1);
    if (record.autoplay !== 1) return;
    appState.autoplay = true;
    if (appState.savedRadioId > 0 && !appState.startStation && !stationChosenThisRun && mediaState() === MediaState.Paused) {
      startLastStation?.();
    }
  });
  each(() => {
    if (bool(on.shq)) {
      if (changeOnItsWay(["HQStream"])) return;
      appState.HQStream = record.hq === 1;
      roamingSettings.set("HQStream", appState.HQStream);
    } else {
      clearDefaultSync();
      removeRoaming(["HQStream"]);
    }
  });
  each(() => {
    if (bool(on.scs)) {
      clearDefaultSync();
      if (changeOnItsWay(["colorScheme"])) return;
      const scheme = schemeByNumber(record.colorScheme);
      if (scheme.number !== themeState.scheme) {
        if (themeState.automatic) setAutomaticScheme(false);
        applyScheme(scheme, false);
        localSettings.set("schemeModeAuto", false);
        roamingSettings.set("colorScheme", scheme.number);
        appState.colorScheme = scheme.number;
      }
    } else removeRoaming(["colorScheme"]);
  });
  each(() => {
    if (bool(on.siv)) {
      if (record.initialView > 0 && !changeOnItsWay(["initialView", "initialViewExt", "initialViewExt2"])) {
        appState.initialView = record.initialView;
        appState.initialViewExt = record.initialViewExt;
        appState.initialViewExt2 = record.initialViewExt2;
        roamingSettings.set("initialView", record.initialView);
        roamingSettings.set("initialViewExt", record.initialViewExt);
        roamingSettings.set("initialViewExt2", record.initialViewExt2);
      }
    } else {
      clearDefaultSync();
      removeRoaming(["initialView", "initialViewExt", "initialViewExt2"]);
    }
  });
  each(() => {
    if (bool(on.szm)) {
      clearDefaultSync();
      if (changeOnItsWay(["zappingMode"])) return;
      appState.zappingMode = record.zapping === 1;
      roamingSettings.set("zappingMode", appState.zappingMode);
    } else removeRoaming(["zappingMode"]);
  });
  each(() => {
    if (bool(on.sl)) {
      if (changeOnItsWay(["languageCode"])) return;
      const code = knownLanguage(record.language);
      if (code === null) return;
      if (code !== String(roamingSettings.get("languageCode") ?? "") && code !== language()) void changeLanguage(code, false);
      roamingSettings.set("languageCode", code);
      const select = byId<HTMLSelectElement>("languageSelect");
      if (select) select.value = code;
    } else {
      clearDefaultSync();
      removeRoaming(["languageCode"]);
    }
  });
}

let startLastStation: (() => void) | null = null;

function listsChanged(lists: CachedList[], reload: boolean): void {
  if (!reload || selectedIndex() !== 1) return;
  const shown = tabView.favouritesKind as CachedList;
  if (["favorites", "history", "songs"].includes(shown) && lists.includes(shown)) {
    void reloadCurrentLocation().catch(() => {});
  }
}

/** Sign-in from the panel: management controls, and the favourites tab shows the account's lists when it is back. */
function signedIn(): void {
  wiring.showFavouritesManagement?.(true);
  setDisplay(byId("noticeoffline"), "none");
  if (selectedIndex() === 1) tabView.favouritesKind = "";
}

function signedOut(): void {
  const panelOpen = wiring.settingsPanel?.isOpen() ?? isPanelOpen("settings");
  const logout = byId<HTMLButtonElement>("logoutbutton");
  if (logout) logout.disabled = false;
  wiring.showFavouritesManagement?.(false);
  setDisplay(byId("editCategoriesButton"), "none");
  setDisplay(byId("noticefavorites"), "none");
  if (selectedIndex() === 1) {
    // Under the open settings panel, reloading would build the panel a second time: the tab reads the local list once the panel closes.
    tabView.favouritesKind = "";
    if (!panelOpen) void reloadCurrentLocation().catch(() => {});
  }
  if (panelOpen) wiring.settingsPanel?.refreshAccount();
  else void navigateTo("settings").catch(() => {});
}

/** The settings user tab opened while signed in: an unconfirmed account gets the notice with the resend link. */
export async function showAccountStatus(): Promise<void> {
  if (!session.signedIn) return;
  // A confirmed account stays confirmed: its record, read at start and at sign-in, is not asked for again.
  if (!account.loaded || !account.confirmed) await fetchAccountRecord(false);
  const status = byId("accountStatus");
  if (!status || account.confirmed || !session.signedIn) return;
  status.textContent = `${lookupString("signin.confirmNotice")} `;
  const link = document.createElement("a");
  link.id = "resendLink";
  link.href = "#";
  link.tabIndex = 0;
  link.setAttribute("data-win-res", "{textContent: 'signin.resend'}");
  link.textContent = lookupString("signin.resend");
  let sending = false;
  link.addEventListener("click", (event) => {
    event.preventDefault();
    if (sending) return;
    sending = true;
    // Gone while the request is out, and for good once the mail is on its way.
    setDisplay(link, "none");
    requestConfirmationMail().then(
      () => (sending = false),
      () => {
        // Not sent: the link is back, so the user can ask again.
        sending = false;
        setDisplay(link, "");
      },
    );
  });
  status.appendChild(link);
}

/** Installs the account: once, before start-up. Returns the unsubscribe of its player listener (tests). */
export function installAccountLayer(next: AccountWiring & { startLastStation?: () => void } = {}): () => void {
  wiring = next;
  startLastStation = next.startLastStation ?? null;
  stationChosenThisRun = false;
  installAccount({
    applySynced,
    listsChanged,
    recordRead: () => {
      if (wiring.settingsPanel?.isOpen()) wiring.settingsPanel.refreshAccount();
    },
    signedOut,
    showConnectionNotice,
  });
  installLoginPanel({
    navigate: (form: AccountForm) => navigateTo("login", { form }),
    goBack,
    close: closeOverWindow,
    canGoBack,
    showConnectionNotice,
    signedIn,
  });
  return playerEvents.on("stationSelected", () => {
    stationChosenThisRun = true;
  });
}

/** Start-up (settings phase): the record of a kept session, with reloading allowed. */
export function loadAccountRecord(): void {
  if (session.signedIn) void fetchAccountRecord(true);
}
