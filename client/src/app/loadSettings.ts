// Start-up: the list-cache version check and loading the settings into memory.
import { API_VERSION, CONNECTION_PROFILES, PROFILE_ITEMS } from "../runtime/keys";
import { OSapi } from "../runtime/osapi";
import { session, signIn } from "../runtime/session";
import { hasSynced, localSettings, readSynced, roamingSettings, syncedStore, type SettingValue } from "../runtime/settings";
import { appState } from "../runtime/state";
import { startListCaches } from "../service/listCache";
import type { ColorSchemeBootstrap } from "../views/index";
import { startupParts } from "./startupParts";

const LIST_FOLDER = "ListCache";
const LIST_FILES = ["favorites.json", "history.json", "songs.json"];

/** Keeps the list files in step with the service API version they were written for. */
export async function checkListCacheVersion(): Promise<void> {
  const stored = localSettings.get("apiversion");
  if (stored !== null && String(stored) === API_VERSION) return;
  const keep: [string, string][] = [];
  if (stored !== null && !roamingSettings.has("sessionid")) {
    // Signed out: the lists exist only here, so carry them across the version change.
    for (const file of LIST_FILES) {
      const text = await OSapi.readFile(`${LIST_FOLDER}/${file}`);
      if (text !== false) keep.push([file, text]);
    }
  }
  await OSapi.deleteFolder(LIST_FOLDER);
  await OSapi.createFolder(LIST_FOLDER, "replaceExisting");
  localSettings.set("apiversion", API_VERSION);
  for (const [file, text] of keep) await OSapi.writeFile(`${LIST_FOLDER}/${file}`, text, "replaceExisting");
}

function bool(value: SettingValue | null, fallback: boolean): boolean {
  return typeof value === "boolean" ? value : fallback;
}

function int(value: SettingValue | null, fallback: number): number {
  return typeof value === "number" ? value : fallback;
}

function text(value: SettingValue | null, fallback: string): string {
  return value === null ? fallback : String(value);
}

const LINUX_SCHEMES = ["Linux Dark", "Linux Light", "Linux Accent"] as const;
const ACCENT = [65, 130, 239] as const;
const DARK_ACCENT = [49, 97, 178] as const;

function supportsSystemScheme(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-color-scheme)").media !== "not all";
}

export function colorSchemeBootstrap(): ColorSchemeBootstrap {
  const stored = readSynced("colorScheme");
  const schemeId = int(stored, 1);
  let automatic: boolean;
  if (localSettings.has("schemeModeAuto")) automatic = bool(localSettings.get("schemeModeAuto"), true);
  else automatic = stored === null;
  const systemPreferenceSupported = supportsSystemScheme();
  if (automatic && systemPreferenceSupported) localSettings.set("schemeModeAuto", true);
  return {
    schemeId,
    automatic: automatic && systemPreferenceSupported,
    systemPreferenceSupported,
    lightsOff: appState.lightsOff && schemeId !== 2 && schemeId !== 17 && !(automatic && systemPreferenceSupported),
    hostSchemeNames: LINUX_SCHEMES,
    accent: ACCENT,
    darkAccent: DARK_ACCENT,
  };
}

/** Reads every setting start-up needs, in the fixed order, into memory. */
export function loadSettings(): void {
  const parts = startupParts();
  // Account session first: the synced-settings rule depends on it.
  const storedSession = roamingSettings.get("sessionid");
  if (storedSession !== null) signIn(String(storedSession));

  appState.autoDataControl = bool(localSettings.get("autoDataControl"), true);
  appState.dataControlMode = int(localSettings.get("dataControlMode"), 2);
  appState.wirelessSignalWarnings = bool(localSettings.get("wirelessSignalWarnings"), true);
  appState.invokeGestures = bool(localSettings.get("invokeGestures"), true);
  appState.showAllSettings = bool(roamingSettings.get("showAllSettings"), false);
  appState.totalPinnedRadios = int(localSettings.get("totalPinnedRadios"), 0);
  appState.multitaskAudio = bool(localSettings.get("multitaskAudio"), false);
  appState.runGesturesAnimations = bool(localSettings.get("runGesturesAnimations"), true);
  appState.saveUserHistory = bool(localSettings.get("saveUserHistory"), true);
  const consoleInput = localSettings.get("consoleInput");
  appState.consoleInput = consoleInput === null ? null : String(consoleInput);
  parts?.input?.setConsoleInputMode(appState.consoleInput);

  if (!appState.autoDataControl) {
    for (const profile of CONNECTION_PROFILES) {
      for (const item of PROFILE_ITEMS) {
        const value = localSettings.get(`${profile}.${item}`);
        if (value !== null) appState.profileValues[`${profile}.${item}`] = value;
      }
    }
  }
  setTimeout(() => parts?.player.applyConnectionProfile(), 0);

  appState.autoplay = bool(readSynced("autoplay"), false);
  appState.HQStream = bool(readSynced("HQStream"), true);
  const volume = readSynced("volume");
  appState.volume = volume === null ? 0.8 : Number(volume);
  if (!Number.isFinite(appState.volume)) appState.volume = 0.8;
  parts?.player.showVolume(100 * appState.volume);
  appState.savedRadioId = int(readSynced("savedradioid"), 0);
  appState.savedRadioName = text(readSynced("savedradioname"), "");
  if (appState.savedRadioId > 0) {
    parts?.player.adoptLastStation(appState.savedRadioId, appState.savedRadioName);
    const label = document.getElementById("radioname");
    if (label) label.textContent = appState.savedRadioName;
  }
  appState.colorScheme = int(readSynced("colorScheme"), 1);
  appState.lightsOff = bool(readSynced("lightsOff"), false);
  appState.initialView = int(readSynced("initialView"), 1);
  appState.initialViewExt = text(readSynced("initialViewExt"), "0");
  appState.initialViewExt2 = text(readSynced("initialViewExt2"), "0");

  appState.autoScheme = bool(localSettings.get("autoScheme"), false);
  appState.acrylicEffect = bool(localSettings.get("acrylicEffect"), true);
  const animations = localSettings.get("animations");
  // Only "false" is ever kept; anything else means the default (on).
  appState.animations = animations !== false;
  if (animations !== null && animations !== false) localSettings.remove("animations");
  appState.backgroundBrush = bool(localSettings.get("backgroundBrush"), true);

  appState.systrayIcon = bool(localSettings.get("systrayIcon"), false);
  if (appState.systrayIcon) parts?.tray?.create();

  const scheme = colorSchemeBootstrap();
  appState.schemeModeAuto = scheme.automatic;
  parts?.views.applyColorScheme(scheme);

  if (hasSynced("zappingMode")) {
    appState.zappingMode = bool(readSynced("zappingMode"), false);
  } else {
    // Decided once, at the first start, from the window's width.
    appState.zappingMode = window.innerWidth > 900;
    syncedStore("zappingMode").set("zappingMode", appState.zappingMode);
  }

  appState.totalFavs = int(localSettings.get("totalfavs"), -1);
  appState.totalHistory = int(localSettings.get("totalHistory"), -1);
  appState.totalSongs = int(localSettings.get("totalSongs"), -1);
  appState.cachedCurrentCountry = text(localSettings.get("cachedCurrentCountry"), "");
  appState.cachedCurrentCountryId = text(localSettings.get("cachedCurrentCountryId"), "");
  appState.cachedCurrentCity = text(localSettings.get("cachedCurrentCity"), "");
  appState.cachedCurrentRegion = text(localSettings.get("cachedCurrentRegion"), "");

  appState.timesOpened = int(roamingSettings.get("howManyTimesAppOpened"), 0) + 1;
  roamingSettings.set("howManyTimesAppOpened", appState.timesOpened);

  startListCaches();
  if (session.signedIn) parts?.account?.loadRecord?.();

  if (session.signedIn) parts?.account?.showFavouritesManagement(true);
  else {
    const edit = document.getElementById("editCategoriesButton");
    if (edit) edit.style.display = "none";
  }
}
