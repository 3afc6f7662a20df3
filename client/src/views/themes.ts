// Applying colour schemes and the visual modes on top of them: night mode,
// glass, background image, animations and the television look.
import { shellConfig } from "../runtime/config";
import { localSettings, readSynced, writeSynced, type SyncSource } from "../runtime/settings";
import { darken, lighten } from "./colour";
import { addClass, byId, removeClass, setDisplay, THEME_CLASSES } from "./dom";
import { animationsEnabled, setAnimations, suspendTransitions } from "./motion";
import { isDarkScheme, Scheme, SCHEMES, schemeByNumber, setHostSchemes } from "./schemeTable";
import { addSheet, hasSheet, reloadSheet, removeSheet } from "./stylesheets";

/** Containers that carry exactly one of the two theme classes. */
export const THEMED_IDS = [
  "genreblock",
  "usermenu",
  "settingsMenu",
  "searchPanel",
  "favoriteCategoryName",
  "notificationsBox",
  "favoriteCategoryList",
  // present once the dashboard is loaded
  "reportOptionsPanel",
  "castingPanel",
  "dashboardMoreItems",
  "moreActionsPanel",
  "dataControlPanel",
  "detailspanel",
];

const MODE_ICON_IDS = ["regionmode", "favmode", "searchbutton", "settingsButton"];
const ACCENTED_IDS = ["selectionThing", "progressbar", "genrebuttonoverlay"];
const GLOW_PREFIX = "0px 0px 74px 96px ";

export const themeState = {
  scheme: 1,
  automatic: true,
  nightMode: false,
  glass: true,
  backgroundImage: true,
  tvStyle: false,
  ambient: false,
  canBlur: true,
};

const schemeSheetId = (n: number): string => `scheme${n}`;
const playerBar = (): HTMLElement | null => byId("playerBar");

function setTheme(el: HTMLElement | null, dark: boolean): void {
  if (!el) return;
  el.classList.remove(dark ? THEME_CLASSES.light : THEME_CLASSES.dark);
  el.classList.add(dark ? THEME_CLASSES.dark : THEME_CLASSES.light);
}

/** Gives every themed container the theme of the current scheme (also for panels loaded later). */
export function applyThemeClasses(root: ParentNode = document): void {
  const dark = isDarkScheme(themeState.scheme);
  for (const id of THEMED_IDS) {
    const el = root === document ? byId(id) : (root.querySelector(`#${id}`) as HTMLElement | null);
    setTheme(el, dark);
  }
  setTheme(byId("noticeoffline"), themeState.scheme !== 8);
}

function showNightModeToggle(show: boolean): void {
  const toggle = byId("lightsOffToggle");
  const label = byId("lightsOffToggleLabel") ?? (document.querySelector('label[for="lightsOffToggle"]') as HTMLElement | null);
  setDisplay(toggle, show ? "" : "none");
  setDisplay(label, show ? "" : "none");
}

function setNightModeBox(checked: boolean): void {
  const box = byId<HTMLInputElement>("lightsOffToggle");
  if (box) box.checked = checked;
}

/** Page, bar, border, glow and brush strength: plain or darkened for night mode. */
function paintColours(s: Scheme, night: boolean): void {
  const bar = playerBar();
  const mover = byId("backgroundmover");
  const glow = byId("progressbar");
  document.body.style.backgroundColor = night ? darken(s.background, 0.4) : s.background;
  if (bar) {
    bar.style.backgroundColor = night ? darken(s.bar, 0.4) : s.bar;
    bar.style.borderTopColor = night ? darken(lighten(s.bar, 0.2), 0.4) : lighten(s.bar, 0.2);
  }
  if (glow) glow.style.boxShadow = GLOW_PREFIX + (night ? darken(lighten(s.bar, 0.4), 0.4) : lighten(s.bar, 0.4));
  if (mover) mover.style.opacity = String(night ? 0.1 : s.imageOpacity);
}

function applyTvSheet(): void {
  if (!themeState.tvStyle) return;
  const dark = isDarkScheme(themeState.scheme);
  removeSheet(dark ? "xboxlight" : "xboxdark");
  addSheet(dark ? "xboxdark" : "xboxlight", `system/styles/${dark ? "xboxdark" : "xboxlight"}.css`);
}

function applyBackgroundImage(s: Scheme): void {
  const mover = byId("backgroundmover");
  if (!mover) return;
  if (!themeState.backgroundImage) mover.style.backgroundImage = "none";
  else if (s.brush) mover.style.backgroundImage = `url("${shellConfig().siteUrl}assets/images/brushes/${s.brush}.png")`;
  else mover.style.backgroundImage = 'url("assets/images/brushes/orvbrush.png")';
}

function applyGlass(): void {
  const n = themeState.scheme;
  if (!themeState.canBlur || !themeState.glass || n === 2) {
    removeSheet("glassDark");
    removeSheet("glassLight");
  } else if (n === 17) {
    removeSheet("glassLight");
    addSheet("glassDark", "system/styles/glassDark.css");
  } else {
    removeSheet("glassDark");
    addSheet("glassLight", "system/styles/glassLight.css");
  }
}

function accentHeader(s: Scheme): void {
  for (const id of MODE_ICON_IDS) {
    const el = byId(id);
    if (el) el.style.fill = s.number === 8 ? s.bar : "";
  }
  for (const id of ACCENTED_IDS) {
    const el = byId(id);
    if (!el) continue;
    el.style.backgroundColor = s.number === 8 && id !== "genrebuttonoverlay" ? s.bar : "";
    el.style.color = s.number === 8 && id === "genrebuttonoverlay" ? s.bar : "";
    el.style.fill = s.number === 8 && id === "genrebuttonoverlay" ? s.bar : "";
  }
}

function nightModeOff(store: SyncSource | null): void {
  themeState.nightMode = false;
  removeSheet("nightmode");
  paintColours(schemeByNumber(themeState.scheme), false);
  if (store) writeSynced("lightsOff", false, store);
}

/** `true` is the listener's own change; `false` stores nothing. */
const sourceOf = (save: boolean | SyncSource): SyncSource | null => (save === true ? "user" : save === false ? null : save);

/**
 * Applies a scheme; with `save` the choice is stored (`true`: the listener's
 * choice; or where it came from, see SyncSource). Errors leave what was applied so far.
 */
export function applyScheme(s: Scheme, save: boolean | SyncSource): void {
  const source = sourceOf(save);
  try {
    themeState.scheme = s.number;
    paintColours(s, false);
    const mover = byId("backgroundmover");
    if (mover) mover.style.backgroundSize = s.backgroundSize ?? "";

    if (s.dark) {
      showNightModeToggle(false);
      if (themeState.nightMode) {
        // Turned off by the scheme: stored as the scheme's own change, never as the listener's when the scheme was not.
        nightModeOff(source ?? "applied");
        setNightModeBox(false);
      }
    } else {
      showNightModeToggle(true);
    }
    applyThemeClasses();
    applyTvSheet();

    if (s.ownSheet) {
      if (!hasSheet(schemeSheetId(s.number))) {
        for (const other of SCHEMES) removeSheet(schemeSheetId(other.number));
        addSheet(schemeSheetId(s.number), `system/styles/schemes/${s.number}.css`);
      }
    } else {
      for (const other of SCHEMES) removeSheet(schemeSheetId(other.number));
      if (themeState.nightMode) setNightMode(true, false);
    }

    accentHeader(s);
    applyBackgroundImage(s);
    applyGlass();
    if (source) writeSynced("colorScheme", s.number, source);
  } catch {
    // A failed step keeps the look applied so far; the page stays usable.
  }
}

/** Night mode: darkened colours plus its own sheet. Has no effect under scheme 2. `store` as applyScheme's `save`. */
export function setNightMode(on: boolean, store: boolean | SyncSource = true): void {
  const source = sourceOf(store);
  if (on) {
    if (themeState.scheme === 2) return;
    paintColours(schemeByNumber(themeState.scheme), true);
    reloadSheet("nightmode", "system/styles/nightmode.css");
    themeState.nightMode = true;
    if (source) writeSynced("lightsOff", true, source);
  } else {
    nightModeOff(source);
  }
}

// Follows the system's light or dark preference while the automatic scheme is on.
let preferenceQuery: MediaQueryList | null = null;
function onPreferenceChange(event: MediaQueryListEvent): void {
  applyScheme(SCHEMES[event.matches ? 4 : 0], "system");
}

export const supportsPreferenceQuery = (): boolean =>
  typeof matchMedia === "function" && matchMedia("(prefers-color-scheme)").media !== "not all";

/** `source`: where turning it on came from; start-up's scheme is stored but never sent to the account. */
export function setAutomaticScheme(on: boolean, source: SyncSource = "user"): void {
  themeState.automatic = on;
  preferenceQuery?.removeEventListener("change", onPreferenceChange);
  preferenceQuery = null;
  if (!on || typeof matchMedia !== "function") return;
  preferenceQuery = matchMedia("(prefers-color-scheme: dark)");
  applyScheme(SCHEMES[preferenceQuery.matches ? 1 : 0], source);
  preferenceQuery.addEventListener("change", onPreferenceChange);
}

/** Settings choice "automatic" (true) or "custom" (false). */
export function chooseSchemeMode(automatic: boolean): void {
  if (automatic) {
    if (themeState.nightMode) nightModeOff("user");
    else writeSynced("lightsOff", false);
    setNightModeBox(false);
    setAmbientScheme(false);
    const box = byId<HTMLInputElement>("autoSchemeToggle");
    if (box) box.checked = false;
  }
  localSettings.set("schemeModeAuto", automatic);
  setAutomaticScheme(automatic);
}

/** A colour block was chosen in the settings. */
export function chooseScheme(s: Scheme): void {
  if (themeState.automatic) chooseSchemeMode(false);
  applyScheme(s, true);
}

export function setAmbientScheme(on: boolean): void {
  themeState.ambient = on;
  localSettings.set("autoScheme", on);
}

/** Ambient-light reading in lux while the ambient scheme is on. */
export function ambientReading(lux: number): void {
  if (!themeState.ambient) return;
  const n = themeState.scheme;
  if (lux >= 80) {
    if (n === 17) applyScheme(SCHEMES[0], "system");
    setNightMode(false, "system");
  } else if (lux >= 30) {
    if (n !== 1) applyScheme(SCHEMES[0], "system");
    setNightMode(true, "system");
  } else if (lux < 25 && n === 1) {
    applyScheme(SCHEMES[1], "system");
    setNightMode(false, "system");
  }
}

/** Glass on or off: re-styles with transitions held for 50 ms so panels do not animate. */
export function setGlass(on: boolean): void {
  themeState.glass = on;
  localSettings.set("acrylicEffect", on);
  suspendTransitions(true);
  applyScheme(schemeByNumber(themeState.scheme), false);
  setTimeout(() => suspendTransitions(!animationsEnabled()), 50);
}

/** The glass toggle can be used only when blurring works, night mode is off and the scheme is not 2. */
export const glassToggleUsable = (): boolean => themeState.canBlur && !themeState.nightMode && themeState.scheme !== 2;

export function setBackgroundImage(on: boolean): void {
  themeState.backgroundImage = on;
  localSettings.set("backgroundBrush", on);
  applyScheme(schemeByNumber(themeState.scheme), false);
}

/** Animations toggle: stored only as false, the key removed when they come back on. */
export function toggleAnimations(on: boolean): void {
  setAnimations(on);
  if (on) localSettings.remove("animations");
  else localSettings.set("animations", false);
}

export function enterTvStyle(): void {
  themeState.tvStyle = true;
  applyTvSheet();
  addClass(document.body, "TVStyle");
}

export function leaveTvStyle(): void {
  themeState.tvStyle = false;
  removeSheet("xboxdark");
  removeSheet("xboxlight");
  removeClass(document.body, "TVStyle");
}

export interface StartInputs {
  /** The stored scheme number (by the synced-settings rule), or null. */
  storedScheme: number | null;
  /** The stored "schemeModeAuto", or null. */
  storedAuto: boolean | null;
  supportsQuery: boolean;
  lightsOff: boolean;
}

export interface StartPlan {
  scheme: Scheme;
  /** The automatic scheme is wanted. */
  automatic: boolean;
  /** ... and the page can follow the system preference (which applies and stores the scheme itself). */
  follow: boolean;
  nightMode: boolean;
}

/** What start-up applies, from what is stored. */
export function planStart({ storedScheme, storedAuto, supportsQuery, lightsOff }: StartInputs): StartPlan {
  let automatic = storedScheme === null;
  if (storedAuto !== null) automatic = storedAuto;
  const scheme = schemeByNumber(storedScheme ?? 1);
  return {
    scheme,
    automatic,
    follow: automatic && supportsQuery,
    nightMode: lightsOff && !automatic && !isDarkScheme(scheme.number),
  };
}

const storedBool = (key: string): boolean | null => {
  const v = localSettings.get(key);
  return v === null ? null : v === true || v === "true";
};

/** Start-up: the host schemes, then the modes, then the scheme, then night mode. */
export function startColourScheme(options: {
  hostSchemeNames?: readonly [string, string, string];
  accent?: readonly [number, number, number];
  darkAccent?: readonly [number, number, number];
  supportsQuery?: boolean;
} = {}): StartPlan {
  setHostSchemes(options.hostSchemeNames, options.accent, options.darkAccent);
  themeState.ambient = storedBool("autoScheme") === true;
  themeState.glass = storedBool("acrylicEffect") !== false;
  const animations = storedBool("animations");
  if (animations === false) setAnimations(false);
  else if (animations === true) localSettings.remove("animations");
  themeState.backgroundImage = storedBool("backgroundBrush") !== false;

  const stored = readSynced("colorScheme");
  const storedLightsOff = readSynced("lightsOff");
  const plan = planStart({
    storedScheme: stored === null || !Number.isFinite(Number(stored)) ? null : Number(stored),
    storedAuto: storedBool("schemeModeAuto"),
    supportsQuery: options.supportsQuery ?? supportsPreferenceQuery(),
    lightsOff: storedLightsOff === true || storedLightsOff === "true",
  });
  themeState.automatic = plan.automatic;
  if (plan.follow) {
    localSettings.set("schemeModeAuto", true);
    setAutomaticScheme(true, "applied");
  } else {
    applyScheme(plan.scheme, false);
  }
  if (plan.nightMode) setNightMode(true, false);
  return plan;
}
