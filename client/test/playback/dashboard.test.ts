// The dashboard opened from the home list through the real navigation on a
// wide window in zapping mode, and the back action at every moment of its
// opening: the close always takes effect, and the list does not end up beside
// a dashboard that is gone.
import { readFileSync } from "node:fs";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { appState } from "../../src/runtime/state";
import { resetCurrentStation } from "../../src/service/stations";
import { closeDashboard, loadDashboard, openDashboard } from "../../src/playback/dashboard";
import { dashboardFlags, markDashboard } from "../../src/playback/dashboardFlags";
import { playerTimers, resetPlayer } from "../../src/playback/state";
import { resetZapping, zappingLayoutActive } from "../../src/playback/zapping";
import { resetHistories } from "../../src/views/history";
import { setAnimations } from "../../src/views/motion";
import { canGoBack, currentLocation, goBack, installNavigation, navigateTo } from "../../src/views/navigation";
import { setTemplateReader } from "../../src/views/skeleton";
import { tabView } from "../../src/views/tabs";
import { staticDir } from "../support";
import { json, preparePage, regionGroup, ServiceShell, settle } from "./helpers";

const byId = (id: string) => document.getElementById(id)!;

async function after(ms: number): Promise<void> {
  for (let left = ms; left > 0; left -= 10) {
    vi.advanceTimersByTime(Math.min(10, left));
    await settle(3);
  }
}

/** What shows: the dashboard, the list, and whether the list is laid out beside the dashboard. */
const look = () => ({
  shown: dashboardFlags.shown,
  location: currentLocation(),
  sectionOut: byId("radioDashboardSection").classList.contains("radioDashboardSectionOutState"),
  list: byId("tabby").style.display !== "none",
  layout: zappingLayoutActive(),
  listBeside: byId("tabby").classList.contains("pivotZapping"),
  dashboardBeside: byId("radioDashboardSection").classList.contains("dashboardZapping"),
  modes: byId("modepanel").style.display !== "none",
});
const CLOSED = { shown: false, location: "country", sectionOut: true, list: true, layout: false, listBeside: false, dashboardBeside: false, modes: true };
const OPEN_BESIDE = { shown: true, location: "dashboard", sectionOut: false, list: true, layout: true, listBeside: true, dashboardBeside: true, modes: false };

beforeEach(async () => {
  vi.useFakeTimers();
  preparePage(new ServiceShell((action) => json(action === "RC" ? [{ ...regionGroup(1), cid: 46 }, regionGroup(2)] : { status: 0 })));
  localStorage.clear();
  resetPlayer();
  resetCurrentStation();
  resetZapping();
  setTemplateReader(async (file) => readFileSync(path.join(staticDir, file), "utf8"));
  markDashboard("loaded", false);
  await loadDashboard();
  markDashboard("shown", false);
  setAnimations(false);
  resetHistories();
  tabView.browseKind = "";
  installNavigation({ dashboard: { isShown: () => dashboardFlags.shown, open: openDashboard, close: closeDashboard } });
  Object.defineProperty(window, "innerWidth", { configurable: true, value: 1200 });
  appState.zappingMode = true;
  await navigateTo("country", { countryname: "ask", id: 0 });
  expect(document.querySelectorAll("#browseList .tile").length).toBeGreaterThan(0);
  // The dashboard's own timing is what is tried here.
  setAnimations(true);
});
afterEach(() => {
  installNavigation({});
  resetZapping();
  playerTimers.cancelAll();
  markDashboard("shown", false);
  appState.zappingMode = false;
  vi.useRealTimers();
});

describe("the back action while the dashboard opens on a wide window in zapping mode", () => {
  // The opening: the section shows after 30 ms, the dashboard has come in at 400 ms, the
  // list then takes 200 ms to come beside it.
  it.each([
    ["as the section shows", 40],
    ["during the open animation", 250],
    ["as the list starts coming beside it", 410],
    ["while the list comes beside it", 520],
    ["once it is open beside the list", 1000],
  ])("%s (%i ms): the dashboard closes and the list stays alone", async (_when, ms) => {
    void navigateTo("dashboard");
    await after(ms);
    expect(dashboardFlags.shown).toBe(true);
    void goBack();
    await after(2000);
    expect(look()).toEqual(CLOSED);
    expect(canGoBack()).toBe(false);

    // Opened again, the list comes beside it again.
    void navigateTo("dashboard");
    await after(2000);
    expect(look()).toEqual(OPEN_BESIDE);
  });
});

describe("focus the user put on the volume slider while the dashboard opens", () => {
  it.each([
    ["the volume slider keeps it through the open's end and the header's hiding", true],
    ["with nothing focused the dashboard's body takes it", false],
  ])("%s", async (_name, onSlider) => {
    void navigateTo("dashboard");
    await after(100);
    const slider = byId("volumeslider");
    if (onSlider) {
      slider.style.display = "block";
      slider.focus();
    }
    // The open ends (the list comes beside the dashboard), then the header hides 6000 ms later.
    await after(2000);
    expect(document.activeElement?.id).toBe(onSlider ? "volumeslider" : "radiodashboard");
    if (onSlider) {
      await after(7000);
      expect(byId("headerDashboard").style.opacity).toBe("0");
      expect(document.activeElement?.id).toBe("volumeslider");
    }
  });
});
