// Dashboard flags other playback modules read (only the dashboard sets them),
// and the two dashboard looks the player itself switches (live switch,
// high-quality item).
import { putStrings } from "../runtime/strings";
import { byId } from "../views/dom";
import { setIcon } from "../views/icons";

interface DashboardFlags {
  /** The template is in "radioDashboardSection" and wired (once per run). */
  loaded: boolean;
  shown: boolean;
  /** An open or close animation is running. */
  transition: boolean;
}

const flags: DashboardFlags = { loaded: false, shown: false, transition: false };

export const dashboardFlags: Readonly<DashboardFlags> = flags;

/** The dashboard's own changes of its flags. */
export function markDashboard(name: keyof DashboardFlags, on: boolean): void {
  flags[name] = on;
}

function label(el: Element | null, key: string, withText: boolean): void {
  if (!el) return;
  putStrings(el, { "aria-label": key, title: key });
  if (withText) putStrings(el.id === "hqicon" ? byId("hqiconLabel") : null, { textContent: key });
}

export function setLiveSwitch(on: boolean): void {
  const live = byId("liveSwitch");
  if (!live) return;
  live.classList.toggle("switchedOn", on);
  setIcon(live, on ? "live" : "notLive");
  label(live, on ? "dashboard.live" : "dashboard.goLive", false);
}

export const liveSwitchOn = (): boolean => !!byId("liveSwitch")?.classList.contains("switchedOn");

export type HighQualityLook = "enabled" | "disabled" | "same";

export function setHighQualityLook(look: HighQualityLook): void {
  if (!dashboardFlags.loaded) return;
  const item = byId("hqicon");
  if (!item) return;
  item.classList.toggle("hqselected", look !== "disabled");
  label(item, look === "enabled" ? "settings.disableHQ" : look === "same" ? "settings.onlyHQ" : "settings.enableHQ", true);
}

export const highQualitySelected = (): boolean => !!byId("hqicon")?.classList.contains("hqselected");
