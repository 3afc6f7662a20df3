// The Data tab: the data-control mode, the manual values of the local
// profile, and the data used and time listened in this run.
import { localSettings } from "../../runtime/settings";
import { appState } from "../../runtime/state";
import { formatFixed, putStrings } from "../../runtime/strings";
import { byId, setDisplay } from "../../views/dom";
import { dataCounter, lastSessionMegabytes } from "../../playback/dataUsage";
import {
  activeProfile,
  dataControlMode,
  localProfileFor,
  setDataControlMode,
  setProfileValue,
  type DataControlMode,
  type ProfileValues,
} from "../../playback/profile";
import { formatListened, listening } from "../../playback/ticker";
import { enableSwitch, showSwitch, wireSwitch } from "./controls";

const SWITCHES: readonly [id: string, name: "neverHQMobileData" | "rnoTiles" | "artEnabled" | "showRadioLogos"][] = [
  ["toggleNoHQMobileData", "neverHQMobileData"],
  ["rnoTilesToggle", "rnoTiles"],
  ["toggleArt", "artEnabled"],
  ["toggleLogos", "showRadioLogos"],
];

/** Controls that have no meaning on this host, where the connection type is never known. */
const HIDDEN_HERE = ["networkProfileSelect", "profileLabel", "bandwidthdiv", "ssaDiv"];

/** The values the controls show: manual ones in mode 3, else the mode's table. */
function shownValues(mode: DataControlMode): ProfileValues {
  return mode === 3 ? { ...activeProfile() } : localProfileFor(mode);
}

function fillControls(mode: DataControlMode): void {
  const values = shownValues(mode);
  const pause = byId<HTMLInputElement>("bandwidthrange");
  if (pause) pause.value = String(values.pauseMode);
  putStrings(byId("bandwidthDescriber"), { textContent: `settings.pauseMode.${values.pauseMode}` });
  const ssa = byId<HTMLInputElement>("ssaRange");
  if (ssa) ssa.value = String(values.streamStayAlive);
  putStrings(byId("ssaDescriber"), { textContent: values.streamStayAlive === 1 ? "settings.SASoft" : "settings.SAAgressive" });
  for (const [id, name] of SWITCHES) showSwitch(id, values[name]);
  showSwitch("toggleWirelessSignal", appState.wirelessSignalWarnings);
}

function showMode(mode: DataControlMode): void {
  putStrings(byId("dataControlModeDescriber"), { innerHTML: `settings.dataControl.${mode}` });
  setDisplay(byId("advancedDataControl"), mode === 3 ? "block" : "none");
  const manual = mode === 3;
  for (const id of ["bandwidthrange", "ssaRange"]) {
    const range = byId<HTMLInputElement>(id);
    if (range) range.disabled = !manual;
  }
  for (const [id] of SWITCHES) enableSwitch(id, manual);
  fillControls(mode);
}

function showUsage(): void {
  const used = byId("settingsDataUsed");
  if (used) used.textContent = formatFixed(dataCounter.bytes / 1024 / 1024);
  const last = lastSessionMegabytes();
  setDisplay(byId("settingsDataLastLine"), last === null ? "none" : "");
  const lastValue = byId("settingsDataLast");
  if (lastValue && last !== null) lastValue.textContent = last;
  const listened = byId("settingsListened");
  if (listened) listened.textContent = formatListened(listening.seconds);
}

export function buildDataTab(): void {
  for (const id of HIDDEN_HERE) setDisplay(byId(id), "none");
  setDisplay(byId("toggleNoHQMobileData")?.closest(".settingRow") as HTMLElement | null, "none");
  setDisplay(byId("toggleWirelessSignal")?.closest(".settingRow") as HTMLElement | null, "none");

  const slider = byId<HTMLInputElement>("dataControlMode");
  const mode = dataControlMode();
  if (slider) {
    slider.value = String(mode);
    slider.addEventListener("input", () => putStrings(byId("dataControlModeDescriber"), { innerHTML: `settings.dataControl.${slider.value}` }));
    slider.addEventListener("change", () => {
      const next = Math.min(4, Math.max(1, Number(slider.value) || 2)) as DataControlMode;
      setDataControlMode(next);
      showMode(next);
    });
  }
  // Opening the tab in an automatic mode applies it afresh.
  if (mode !== 3) setDataControlMode(mode);
  showMode(mode);

  for (const [id, name] of SWITCHES) wireSwitch(id, (on) => setProfileValue(name, on));
  byId("bandwidthrange")?.addEventListener("change", (event) => {
    const value = Number((event.target as HTMLInputElement).value) === 1 ? 1 : 2;
    setProfileValue("pauseMode", value);
    fillControls(3);
  });
  byId("ssaRange")?.addEventListener("change", (event) => {
    const value = Number((event.target as HTMLInputElement).value) === 1 ? 1 : 2;
    setProfileValue("streamStayAlive", value);
    fillControls(3);
  });
  wireSwitch("toggleWirelessSignal", (on) => {
    appState.wirelessSignalWarnings = on;
    localSettings.set("wirelessSignalWarnings", on);
  });
  showUsage();
}

/** The usage lines again, when the tab is shown once more. */
export const refreshDataTab = showUsage;
