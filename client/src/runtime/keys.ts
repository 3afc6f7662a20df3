// Every settings key the client uses, in one place. "L" keys live under the
// "local." prefix, "R" keys under "roaming."; "LR" keys exist in both and are
// chosen by the synced-settings rule (see syncedRows).

export type KeyScope = "L" | "R" | "LR";
export type KeyType = "bool" | "int" | "num" | "text";

export interface KeyInfo {
  scope: KeyScope;
  type: KeyType;
  /** Value used when the key is absent; undefined = "absent" has its own meaning. */
  default?: boolean | number | string;
}

export const CONNECTION_PROFILES = ["EDGE", "HSPA", "LTE", "NR", "meteredLocal", "local"] as const;
export const PROFILE_ITEMS = [
  "pauseMode",
  "streamStayAlive",
  "neverHQMobileData",
  "rnoTiles",
  "artEnabled",
  "showRadioLogos",
] as const;
export const LIST_NAMES = ["favorites", "songs", "history", "favcats"] as const;

export const API_VERSION = "5.1";

const table: Record<string, KeyInfo> = {
  apiversion: { scope: "L", type: "text" },
  howManyTimesAppOpened: { scope: "R", type: "int", default: 0 },
  languageCode: { scope: "LR", type: "text" },
  userSyncLastRadio: { scope: "L", type: "int", default: 1 },
  userSyncVolume: { scope: "L", type: "int", default: 0 },
  userSyncLightsOff: { scope: "L", type: "int", default: 0 },
  userSyncAutoplay: { scope: "L", type: "int", default: 0 },
  userSyncHQStream: { scope: "L", type: "int", default: 1 },
  userSyncColorScheme: { scope: "L", type: "int", default: 0 },
  userSyncInitialView: { scope: "L", type: "int", default: 1 },
  userSyncZappingMode: { scope: "L", type: "int", default: 0 },
  userSyncLanguage: { scope: "L", type: "int", default: 1 },
  savedradioid: { scope: "LR", type: "int", default: 0 },
  savedradioname: { scope: "LR", type: "text", default: "" },
  autoplay: { scope: "LR", type: "bool", default: false },
  volume: { scope: "LR", type: "num", default: 0.8 },
  HQStream: { scope: "LR", type: "bool", default: true },
  multitaskAudio: { scope: "L", type: "bool", default: false },
  colorScheme: { scope: "LR", type: "int", default: 1 },
  schemeModeAuto: { scope: "L", type: "bool", default: true },
  autoScheme: { scope: "L", type: "bool", default: false },
  lightsOff: { scope: "LR", type: "bool", default: false },
  acrylicEffect: { scope: "L", type: "bool", default: true },
  animations: { scope: "L", type: "bool", default: true },
  backgroundBrush: { scope: "L", type: "bool", default: true },
  initialView: { scope: "LR", type: "int", default: 1 },
  initialViewExt: { scope: "LR", type: "text", default: "0" },
  initialViewExt2: { scope: "LR", type: "text", default: "0" },
  // Default decided at first start from the window width (wider than 900 px).
  zappingMode: { scope: "LR", type: "bool" },
  zappingAlert: { scope: "L", type: "bool" },
  listIndexRadio: { scope: "L", type: "int" },
  systrayIcon: { scope: "L", type: "bool", default: false },
  autoDataControl: { scope: "L", type: "bool", default: true },
  dataControlMode: { scope: "L", type: "int", default: 2 },
  wirelessSignalWarnings: { scope: "L", type: "bool", default: true },
  invokeGestures: { scope: "L", type: "bool", default: true },
  runGesturesAnimations: { scope: "L", type: "bool", default: true },
  consoleInput: { scope: "L", type: "text" },
  saveUserHistory: { scope: "L", type: "bool", default: true },
  showAllSettings: { scope: "R", type: "bool", default: false },
  sessionid: { scope: "R", type: "text" },
  lastUsedEmail: { scope: "L", type: "text" },
  totalfavs: { scope: "L", type: "int", default: -1 },
  totalHistory: { scope: "L", type: "int", default: -1 },
  totalSongs: { scope: "L", type: "int", default: -1 },
  cachedCurrentCountry: { scope: "L", type: "text", default: "" },
  cachedCurrentCountryId: { scope: "L", type: "text", default: "" },
  cachedCurrentCity: { scope: "L", type: "text", default: "" },
  cachedCurrentRegion: { scope: "L", type: "text", default: "" },
};

for (const profile of CONNECTION_PROFILES) {
  for (const item of PROFILE_ITEMS) {
    // Defaults come from profile set 2 of the connection-profile module.
    const type: KeyType = item === "pauseMode" || item === "streamStayAlive" ? "int" : "bool";
    table[`${profile}.${item}`] = { scope: "L", type };
  }
}
for (const list of LIST_NAMES) {
  table[`cache.${list}.refresh`] = { scope: "LR", type: "bool", default: false };
  table[`cache.${list}.dateUpdated`] = { scope: "LR", type: "int", default: 0 };
}

export const KEYS: Readonly<Record<string, KeyInfo>> = table;

/** Settings whose store depends on the sign-in state and a per-setting sync switch. */
export interface SyncedRow {
  keys: readonly string[];
  switchKey: string;
  switchDefault: 0 | 1;
  signedOutStore: "local" | "roaming";
  /** Name(s) the service knows the value by; empty when it is not sent as a setting. */
  serviceNames: readonly string[];
}

export const SYNCED_ROWS: readonly SyncedRow[] = [
  { keys: ["savedradioid", "savedradioname"], switchKey: "userSyncLastRadio", switchDefault: 1, signedOutStore: "roaming", serviceNames: [] },
  { keys: ["volume"], switchKey: "userSyncVolume", switchDefault: 0, signedOutStore: "local", serviceNames: ["soundVolume"] },
  { keys: ["lightsOff"], switchKey: "userSyncLightsOff", switchDefault: 0, signedOutStore: "local", serviceNames: ["lightsOff"] },
  { keys: ["autoplay"], switchKey: "userSyncAutoplay", switchDefault: 0, signedOutStore: "local", serviceNames: ["autoplayLastSelectedRadio"] },
  { keys: ["HQStream"], switchKey: "userSyncHQStream", switchDefault: 1, signedOutStore: "roaming", serviceNames: ["HQStream"] },
  { keys: ["colorScheme"], switchKey: "userSyncColorScheme", switchDefault: 0, signedOutStore: "local", serviceNames: ["colorScheme"] },
  {
    keys: ["initialView", "initialViewExt", "initialViewExt2"],
    switchKey: "userSyncInitialView",
    switchDefault: 1,
    signedOutStore: "roaming",
    serviceNames: ["initialView", "initialViewExt", "initialViewExt2"],
  },
  { keys: ["zappingMode"], switchKey: "userSyncZappingMode", switchDefault: 0, signedOutStore: "local", serviceNames: ["zappingMode"] },
  { keys: ["languageCode"], switchKey: "userSyncLanguage", switchDefault: 1, signedOutStore: "roaming", serviceNames: ["language"] },
];

export function syncedRowOf(key: string): SyncedRow | undefined {
  return SYNCED_ROWS.find((row) => row.keys.includes(key));
}
