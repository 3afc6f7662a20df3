// The General tab: autoplay, high quality, zapping, tray, colour scheme and
// night mode, the starting view and the language.
import { OFFERED_LANGUAGES } from "../../runtime/languages";
import { localSettings, roamingSettings, writeSynced } from "../../runtime/settings";
import { appState } from "../../runtime/state";
import { changeLanguage, hasTable, language, lookupString, putStrings, showLanguageDescription, tableCode } from "../../runtime/strings";
import { fillCountryControl, fillRegionControl } from "../../service/catalogue";
import { byId, setDisplay } from "../../views/dom";
import { offeredGenres } from "../../views/genresMenu";
import { SCHEMES, type Scheme } from "../../views/schemeTable";
import { chooseScheme, chooseSchemeMode, setNightMode, themeState } from "../../views/themes";
import { showSwitch, wireSwitch } from "./controls";
import { settingsParts } from "./parts";

export function buildGeneralTab(): void {
  const parts = settingsParts();
  showSwitch("toggleAutoPlayRadio", appState.autoplay);
  wireSwitch("toggleAutoPlayRadio", (on) => {
    appState.autoplay = on;
    writeSynced("autoplay", on);
  });

  showSwitch("toggleZappingModeCheck", appState.zappingMode);
  wireSwitch("toggleZappingModeCheck", (on) => {
    appState.zappingMode = on;
    writeSynced("zappingMode", on);
    parts.zapping?.setMode(on);
  });

  showSwitch("toggleAlwaysHQS", appState.HQStream);
  wireSwitch("toggleAlwaysHQS", (on) => {
    appState.HQStream = on;
    writeSynced("HQStream", on);
  });

  const tray = parts.tray;
  setDisplay(byId("systemTrayLi"), tray ? "" : "none");
  showSwitch("systemTrayToggle", appState.systrayIcon);
  wireSwitch("systemTrayToggle", (on) => {
    appState.systrayIcon = on;
    localSettings.set("systrayIcon", on);
    tray?.setEnabled(on);
  });

  buildSchemeControls();
  void buildStartingView();
  buildLanguageControl();
}

// ---------------------------------------------------------------- colour scheme

function markScheme(): void {
  for (const block of document.querySelectorAll<HTMLElement>("#colorSchemesDD .colorSchemeBlock")) {
    const chosen = Number(block.dataset.scheme) === themeState.scheme;
    block.classList.toggle("selectedScheme", chosen);
    block.setAttribute("aria-selected", String(chosen));
  }
}

function showSchemeMode(): void {
  const system = byId<HTMLInputElement>("systemSchemeRadio");
  const custom = byId<HTMLInputElement>("manualSchemeRadio");
  if (system) system.checked = themeState.automatic;
  if (custom) custom.checked = !themeState.automatic;
  const night = byId<HTMLInputElement>("lightsOffToggle");
  if (night) night.checked = themeState.nightMode;
  markScheme();
}

function schemeBlock(scheme: Scheme): HTMLElement {
  const block = document.createElement("button");
  block.type = "button";
  block.className = "colorSchemeBlock buttonNoAppearance";
  block.setAttribute("role", "option");
  block.dataset.scheme = String(scheme.number);
  block.tabIndex = 0;
  block.setAttribute("aria-label", scheme.name);
  const top = document.createElement("span");
  top.className = "schemeTop";
  top.style.backgroundColor = scheme.background;
  const bar = document.createElement("span");
  bar.className = "schemeBar";
  bar.style.backgroundColor = scheme.bar;
  const name = document.createElement("span");
  name.className = "schemeName";
  name.textContent = scheme.name;
  block.append(top, bar, name);
  block.addEventListener("click", () => {
    chooseScheme(scheme);
    appState.colorScheme = scheme.number;
    showSchemeMode();
  });
  return block;
}

function buildSchemeControls(): void {
  const list = byId("colorSchemesDD");
  if (list) list.replaceChildren(...SCHEMES.map(schemeBlock));
  byId("systemSchemeRadio")?.addEventListener("change", () => {
    chooseSchemeMode(true);
    appState.schemeModeAuto = true;
    showSchemeMode();
  });
  byId("manualSchemeRadio")?.addEventListener("change", () => {
    chooseSchemeMode(false);
    appState.schemeModeAuto = false;
    showSchemeMode();
  });
  byId("lightsOffToggle")?.addEventListener("change", (event) => {
    const on = (event.target as HTMLInputElement).checked;
    if (themeState.automatic) {
      chooseSchemeMode(false);
      appState.schemeModeAuto = false;
    }
    setNightMode(on);
    appState.lightsOff = themeState.nightMode;
    showSchemeMode();
  });
  // Night mode has no meaning under the dark schemes: applyScheme hides its toggle.
  const dark = themeState.scheme === 2 || themeState.scheme === 17;
  setDisplay(byId("lightsOffToggle"), dark ? "none" : "");
  setDisplay(byId("lightsOffToggleLabel"), dark ? "none" : "");
  showSchemeMode();
}

// ---------------------------------------------------------------- starting view

const DESCRIPTIONS: Readonly<Record<number, string>> = {
  1: "settings.initialView.desc1",
  2: "settings.initialView.desc2",
  3: "settings.initialView.desc3",
  4: "settings.initialView.desc4",
  5: "settings.initialView.desc5",
  6: "settings.initialView.desc6",
  7: "settings.initialView.desc7",
  9: "settings.initialView.desc9",
};

function describe(view: number | null): void {
  const note = byId("stDescription");
  if (!note) return;
  const key = view === null ? undefined : DESCRIPTIONS[view];
  if (key) putStrings(note, { textContent: key });
  else {
    note.removeAttribute("data-win-res");
    note.textContent = "";
  }
}

/**
 * The genres a starting view can be: those of the genres menu, by displayed
 * name. They come once the menu's template is read; a choice of another view
 * meanwhile (`stillWanted` false) leaves the control to that view.
 */
async function fillGenreControl(select: HTMLSelectElement, stillWanted: () => boolean = () => true): Promise<void> {
  const options = await offeredGenres();
  if (!stillWanted()) return;
  select.replaceChildren(
    ...options.map(({ value, text }) => {
      const item = document.createElement("option");
      item.value = value;
      item.textContent = text;
      return item;
    }),
  );
}

function saveStartingView(view: number, ext?: string, ext2?: string): void {
  appState.initialView = view;
  writeSynced("initialView", view);
  if (ext !== undefined) {
    appState.initialViewExt = ext;
    writeSynced("initialViewExt", ext);
  }
  if (ext2 !== undefined) {
    appState.initialViewExt2 = ext2;
    writeSynced("initialViewExt2", ext2);
  }
}

async function buildStartingView(): Promise<void> {
  const main = byId<HTMLSelectElement>("startingViewSelect");
  const extra = byId<HTMLSelectElement>("startingViewSelectExtended");
  const extra2 = byId<HTMLSelectElement>("startingViewSelectExtended2");
  if (!main || !extra || !extra2) return;
  let shownView = 0;

  main.addEventListener("change", () => {
    const view = Number(main.value);
    shownView = view;
    setDisplay(extra, "none");
    setDisplay(extra2, "none");
    localSettings.remove("initialViewExt");
    roamingSettings.remove("initialViewExt");
    appState.initialViewExt = "0";
    if (view === 4 || view === 9) {
      setDisplay(extra, "block");
      void fillCountryControl(extra);
    } else if (view === 5) {
      void fillGenreControl(extra, () => shownView === 5).then(() => {
        if (shownView === 5) setDisplay(extra, "block");
      });
    } else {
      saveStartingView(view);
    }
    describe(view === 1 || view === 2 || view === 3 || view === 6 || view === 7 || view === 4 || view === 5 || view === 9 ? view : null);
  });

  extra.addEventListener("change", () => {
    const choice = extra.value;
    if (choice === "0" || choice === "") return;
    if (shownView === 9) {
      setDisplay(extra2, "block");
      void fillRegionControl(extra2, choice);
      return;
    }
    saveStartingView(shownView, choice);
  });

  extra2.addEventListener("change", () => {
    const region = extra2.value;
    if (region === "0" || region === "" || extra.value === "0") return;
    saveStartingView(9, extra.value, region);
  });

  const view = appState.initialView;
  shownView = view;
  main.value = String(view);
  describe(view <= 5 ? view : null);
  const ext = appState.initialViewExt;
  if ((view === 4 || view === 5 || view === 9) && ext !== "" && ext !== "0") {
    setDisplay(extra, "block");
    if (view === 5) await fillGenreControl(extra);
    else await fillCountryControl(extra);
    extra.value = ext;
    if (view === 9 && appState.initialViewExt2 !== "0") {
      setDisplay(extra2, "block");
      await fillRegionControl(extra2, ext);
      extra2.value = appState.initialViewExt2;
    }
  }
}

// ---------------------------------------------------------------- language

function buildLanguageControl(): void {
  const select = byId<HTMLSelectElement>("languageSelect");
  if (!select) return;
  const current = tableCode(language());
  select.replaceChildren(
    ...OFFERED_LANGUAGES.map((entry) => {
      const item = document.createElement("option");
      item.value = entry.code;
      item.textContent = entry.nativeName;
      return item;
    }),
  );
  // A stored language without its table shows English, and the list says so.
  select.value = hasTable(current) ? current : "en";
  select.setAttribute("aria-label", lookupString("settings.language"));
  showLanguageDescription(current);
  select.addEventListener("change", () => {
    const code = select.value;
    showLanguageDescription(code);
    void changeLanguage(code, true).catch(() => {});
  });
}
