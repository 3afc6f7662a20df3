// Zapping through the real page skeleton's lists: which station a skip plays
// (list ends, a tab switch, a list that changed since the start), the skip
// rate limit, swipes, the zapping layout settling in every case, the
// narrow window's one-time alert and the layout following window resizes.
import { readFileSync } from "node:fs";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { localSettings } from "../../src/runtime/settings";
import { appState } from "../../src/runtime/state";
import { currentStation, resetCurrentStation } from "../../src/service/stations";
import { setSelectedIndex, type TabIndex } from "../../src/views/dom";
import { listState } from "../../src/views/listState";
import { setTemplateReader } from "../../src/views/skeleton";
import { tabView } from "../../src/views/tabs";
import { closeDashboard, loadDashboard, openDashboard } from "../../src/playback/dashboard";
import { dashboardFlags, markDashboard } from "../../src/playback/dashboardFlags";
import type { PlayOptions } from "../../src/playback/events";
import { playerTimers, resetPlayer } from "../../src/playback/state";
import {
  installZapping,
  onZappingResize,
  resetZapping,
  setZappingLayout,
  SKIP_LIMIT,
  toggleZappingMode,
  zap,
  zappingLayoutActive,
  type ZappingParts,
} from "../../src/playback/zapping";
import { resetHistories } from "../../src/views/history";
import { setAnimations } from "../../src/views/motion";
import { currentLocation, installNavigation, navigateTo } from "../../src/views/navigation";
import { staticDir } from "../support";
import { json, preparePage, regionGroup, ServiceShell, settle } from "./helpers";

const LIST_OF_TAB: Record<TabIndex, string> = { 0: "browseList", 1: "userList", 3: "searchList" };

/** Fills a tab's list with tiles of these station ids, numbered from 0 as the tile builder does. */
function fillList(tab: TabIndex, ids: number[]): void {
  const list = document.getElementById(LIST_OF_TAB[tab])!;
  list.innerHTML = "";
  const group = document.createElement("div");
  group.dataset.index = "0";
  list.appendChild(group);
  ids.forEach((id, index) => {
    const tile = document.createElement("a");
    tile.className = "tile";
    tile.dataset.id = String(id);
    tile.dataset.index = String(index);
    group.appendChild(tile);
  });
}

let played: Array<{ id: number; options: PlayOptions }>;
let headerShown: number;
let genreIndex = false;

function install(extra: Partial<ZappingParts> = {}): void {
  installZapping({
    playStation: async (id, options) => {
      played.push({ id, options });
      currentStation.id = id;
    },
    showHeader: () => void (headerShown += 1),
    genreIndexShown: () => genreIndex,
    ...extra,
  });
}

/** The station playing, started from tile `index` of the list on show. */
function playing(id: number, index: number): void {
  currentStation.id = id;
  currentStation.listIndex = index;
}

beforeEach(async () => {
  vi.useFakeTimers();
  preparePage(new ServiceShell(() => json({})));
  localStorage.clear();
  resetPlayer();
  resetCurrentStation();
  resetZapping();
  markDashboard("loaded", false);
  setTemplateReader(async (file) => readFileSync(path.join(staticDir, file), "utf8"));
  await loadDashboard();
  markDashboard("shown", true);
  played = [];
  headerShown = 0;
  genreIndex = false;
  install();
  setSelectedIndex(0);
  tabView.browseKind = "region";
  tabView.favouritesKind = "";
  listState.currentListKind = "region";
  fillList(0, [11, 12, 13, 14, 15]);
});
afterEach(() => {
  resetZapping();
  playerTimers.cancelAll();
  markDashboard("shown", false);
  appState.zappingMode = false;
  vi.useRealTimers();
});

const ids = () => played.map((p) => p.id);

describe("which station a skip plays", () => {
  it.each([
    { name: "next from the middle", at: [13, 2], direction: 1, plays: [14], index: 3 },
    { name: "previous from the middle", at: [13, 2], direction: -1, plays: [12], index: 1 },
    { name: "next on the last tile plays nothing", at: [15, 4], direction: 1, plays: [], index: 4 },
    { name: "previous on the first tile plays nothing", at: [11, 0], direction: -1, plays: [], index: 0 },
  ] as const)("$name", ({ at, direction, plays, index }) => {
    playing(at[0], at[1]);
    zap(direction);
    vi.advanceTimersByTime(100);
    expect(ids()).toEqual(plays);
    expect(currentStation.listIndex).toBe(index);
    if (plays.length) {
      expect(played[0]!.options).toMatchObject({ stayOnView: true, autoplay: true, animateLogo: true });
      expect(localSettings.get("listIndexRadio")).toBe(index);
      expect(headerShown).toBe(1);
      expect(document.getElementById(direction === 1 ? "forwardhud" : "backwardhud")!.classList.contains("animatehud")).toBe(true);
    }
  });

  it("after a tab switch steps from where the station stands in the list on show", () => {
    playing(13, 2);
    fillList(1, [21, 22, 23, 13, 24]);
    setSelectedIndex(1);
    zap(1);
    vi.advanceTimersByTime(100);
    zap(-1);
    vi.advanceTimersByTime(100);
    zap(-1);
    vi.advanceTimersByTime(100);
    expect(ids()).toEqual([24, 13, 23]);
  });

  it.each([
    { name: "a list without the station starts from its first", tiles: [31, 32, 33], direction: 1, plays: [31] },
    { name: "previous also starts from the first", tiles: [31, 32, 33], direction: -1, plays: [31] },
    // The stored index (4) points past the new list; the station itself is on tile 1.
    { name: "a list that changed since the start", tiles: [40, 13, 41], direction: 1, plays: [41] },
    { name: "an empty list plays nothing", tiles: [], direction: 1, plays: [] },
  ] as const)("$name", ({ tiles, direction, plays }) => {
    playing(13, 4);
    fillList(0, [...tiles]);
    zap(direction);
    vi.advanceTimersByTime(100);
    expect(ids()).toEqual(plays);
  });

  it("a station listed twice steps on from the tile it was started from", () => {
    fillList(1, [5, 6, 7, 5, 8]);
    setSelectedIndex(1);
    playing(5, 3);
    zap(1);
    vi.advanceTimersByTime(100);
    expect(ids()).toEqual([8]);
  });

  it("quick skips within 100 ms step on and play only the last", () => {
    playing(11, 0);
    zap(1);
    vi.advanceTimersByTime(50);
    zap(1);
    vi.advanceTimersByTime(50);
    zap(1);
    vi.advanceTimersByTime(100);
    expect(ids()).toEqual([14]);
  });

  it("a swipe slides the logo out, brings the next one in from the other side, and slides back at a list end", async () => {
    install({ gestureAnimations: () => true });
    const logo = document.getElementById("biglogo")!;
    playing(14, 3);
    zap(1, true);
    expect(logo.style.transform).toMatch(/^translateX\(-\d+px\)$/);
    vi.advanceTimersByTime(100);
    expect(ids()).toEqual([15]);
    expect(played[0]!.options.animateLogo).toBe(false);
    expect(logo.style.transform).toMatch(/^translateX\(\d+px\)$/);
    await settle();
    vi.advanceTimersByTime(15);
    expect(logo.style.transform).toBe("");
    vi.advanceTimersByTime(100);
    expect(logo.style.transition).toBe("");
    expect(headerShown).toBe(0);
    // The placeholder colour while the next logo loads is a colour only: no background
    // shorthand resets the style sheet's repeat, size or position of the logos to come.
    for (const property of ["background-repeat", "background-size", "background-position"]) {
      expect(logo.style.getPropertyValue(property)).toBe("");
    }

    logo.style.transform = "translateX(-80px)";
    zap(1, true);
    vi.advanceTimersByTime(100);
    expect(ids()).toEqual([15]);
    expect(logo.style.transform).toBe("");
  });

  it("does nothing before the dashboard is loaded", () => {
    markDashboard("loaded", false);
    playing(11, 0);
    zap(1);
    vi.advanceTimersByTime(100);
    expect(ids()).toEqual([]);
  });
});

describe("the skip rate limit", () => {
  beforeEach(() => {
    fillList(0, Array.from({ length: 40 }, (_, i) => 100 + i));
    playing(100, 0);
  });

  it(`plays ${SKIP_LIMIT} quick skips, ignores the next until a one-second pause`, () => {
    for (let i = 0; i < SKIP_LIMIT + 1; i++) {
      zap(1);
      vi.advanceTimersByTime(150);
    }
    expect(played).toHaveLength(SKIP_LIMIT);
    expect(ids().at(-1)).toBe(100 + SKIP_LIMIT);
    // Each ignored call starts the second over.
    vi.advanceTimersByTime(700);
    zap(1);
    vi.advanceTimersByTime(999);
    zap(1);
    vi.advanceTimersByTime(1000);
    expect(played).toHaveLength(SKIP_LIMIT);
    zap(1);
    vi.advanceTimersByTime(100);
    expect(played).toHaveLength(SKIP_LIMIT + 1);
  });

  it("skips with a pause of a second between them are never limited", () => {
    for (let i = 0; i < 30; i++) {
      zap(1);
      vi.advanceTimersByTime(1000);
    }
    expect(played).toHaveLength(30);
  });
});

describe("the zapping layout", () => {
  const wide = (width: number) => Object.defineProperty(window, "innerWidth", { configurable: true, value: width });

  /** Whether `promise` settles within the layout's own waits. */
  async function settles(promise: Promise<void>): Promise<boolean> {
    let done = false;
    void promise.then(() => (done = true));
    vi.advanceTimersByTime(500);
    await settle();
    return done;
  }

  beforeEach(() => wide(1200));

  it("enters and leaves on a wide window", async () => {
    expect(await settles(setZappingLayout(true, "artistFade"))).toBe(true);
    expect(zappingLayoutActive()).toBe(true);
    expect(document.getElementById("tabby")!.classList.contains("pivotZapping")).toBe(true);
    expect(document.getElementById("radioDashboardSection")!.classList.contains("dashboardZapping")).toBe(true);
    expect(await settles(setZappingLayout(false, "artistFade"))).toBe(true);
    expect(zappingLayoutActive()).toBe(false);
    expect(document.getElementById("tabby")!.classList.contains("pivotZapping")).toBe(false);
  });

  it.each([
    {
      name: "the saved songs",
      show: () => {
        setSelectedIndex(1);
        tabView.favouritesKind = "songs";
        listState.currentListKind = "songs";
      },
    },
    { name: "the genre index", show: () => void (genreIndex = true) },
  ])("settles without entering beside $name", async ({ show }) => {
    show();
    expect(await settles(setZappingLayout(true, "artistFade"))).toBe(true);
    expect(zappingLayoutActive()).toBe(false);
    expect(document.getElementById("radioDashboardSection")!.classList.contains("dashboardZapping")).toBe(false);
  });

  it("an enter and a leave that overlap both settle", async () => {
    const enter = setZappingLayout(true, "artistFade");
    vi.advanceTimersByTime(50);
    const leave = setZappingLayout(false, "artistFade");
    expect(await settles(Promise.all([enter, leave]).then(() => {}))).toBe(true);
  });

  it("next scrolls the neighbour into view in the layout", async () => {
    await settles(setZappingLayout(true, "artistFade"));
    const tile = document.querySelector<HTMLElement>('#browseList .tile[data-index="1"]')!;
    const seen = vi.fn();
    tile.scrollIntoView = seen;
    playing(11, 0);
    zap(1);
    expect(seen).toHaveBeenCalledTimes(1);
  });
});

describe("zapping mode on a narrow window", () => {
  const ALERT = "You just enabled zapping mode. To get back to this screen, press the radio name/song name at the bottom bar.";
  let alerts: Array<{ text: string; dashboardShown: boolean }>;

  beforeEach(async () => {
    // The real way to the dashboard: the home list, then a station's dashboard through the navigation.
    preparePage(new ServiceShell((action) => json(action === "RC" ? [{ ...regionGroup(1), cid: 46 }, regionGroup(2)] : { status: 0 })));
    markDashboard("loaded", false);
    await loadDashboard();
    setAnimations(false);
    resetHistories();
    tabView.browseKind = "";
    installNavigation({ dashboard: { isShown: () => dashboardFlags.shown, open: openDashboard, close: closeDashboard } });
    markDashboard("shown", false);
    Object.defineProperty(window, "innerWidth", { configurable: true, value: 800 });
    alerts = [];
    vi.spyOn(window, "alert").mockImplementation((text) => void alerts.push({ text: String(text), dashboardShown: dashboardFlags.shown }));
    await navigateTo("country", { countryname: "ask", id: 0 });
    expect(document.querySelectorAll("#browseList .tile").length).toBeGreaterThan(0);
  });
  afterEach(() => {
    installNavigation({});
    setAnimations(true);
  });

  async function openTheDashboard(): Promise<void> {
    const opened = navigateTo("dashboard");
    await settle();
    vi.advanceTimersByTime(1000);
    await opened;
    expect(dashboardFlags.shown).toBe(true);
    expect(currentLocation()).toBe("dashboard");
  }

  /** The dashboard's zapping button, and whatever it leads to. */
  async function pressZappingButton(): Promise<void> {
    document.getElementById("zappingButton")!.click();
    for (let i = 0; i < 5; i++) {
      await settle();
      vi.advanceTimersByTime(500);
    }
  }

  it("the first time tells how to come back, over the dashboard, then goes back to the list; later times go back without a word", async () => {
    await openTheDashboard();
    await pressZappingButton();
    expect(alerts).toEqual([{ text: ALERT, dashboardShown: true }]);
    expect(appState.zappingMode).toBe(true);
    expect(document.getElementById("zappingButton")!.classList.contains("zappingButtonActive")).toBe(true);
    expect(localSettings.get("zappingAlert")).toBe(true);
    expect(dashboardFlags.shown).toBe(false);
    expect(currentLocation()).toBe("country");
    // The narrow window keeps no list beside the dashboard.
    expect(zappingLayoutActive()).toBe(false);
    expect(document.getElementById("radioDashboardSection")!.classList.contains("dashboardZapping")).toBe(false);

    // Off again, and on once more: straight back to the list.
    await openTheDashboard();
    await pressZappingButton();
    expect(appState.zappingMode).toBe(false);
    expect(dashboardFlags.shown).toBe(true);
    await pressZappingButton();
    expect(appState.zappingMode).toBe(true);
    expect(alerts).toHaveLength(1);
    expect(dashboardFlags.shown).toBe(false);
    expect(currentLocation()).toBe("country");
  });

  it("an alert confirmed in an earlier run is not shown again", async () => {
    localSettings.set("zappingAlert", true);
    await openTheDashboard();
    await toggleZappingMode();
    expect(alerts).toEqual([]);
    expect(dashboardFlags.shown).toBe(false);
    expect(currentLocation()).toBe("country");
  });
});

describe("the zapping layout follows the window's width", () => {
  const resizeTo = (width: number) => {
    Object.defineProperty(window, "innerWidth", { configurable: true, value: width });
    onZappingResize();
  };
  const beside = () => ({
    active: zappingLayoutActive(),
    dashboard: document.getElementById("radioDashboardSection")!.classList.contains("dashboardZapping"),
    tabs: document.getElementById("tabby")!.classList.contains("pivotZapping"),
    modes: document.getElementById("modepanel")!.style.display !== "none",
  });
  const SIDE_BY_SIDE = { active: true, dashboard: true, tabs: true, modes: false };
  const DASHBOARD_ALONE = { active: false, dashboard: false, tabs: false, modes: true };

  /** Zapping mode on and the dashboard shown with the list beside it, on a 1200 px window. */
  async function sideBySide(extra: Partial<ZappingParts> = {}): Promise<void> {
    install(extra);
    appState.zappingMode = true;
    Object.defineProperty(window, "innerWidth", { configurable: true, value: 1200 });
    const entered = setZappingLayout(true, "artistFade");
    vi.advanceTimersByTime(500);
    await entered;
    expect(beside()).toEqual(SIDE_BY_SIDE);
  }

  async function after(ms: number): Promise<void> {
    vi.advanceTimersByTime(ms);
    await settle();
  }

  it("narrower than 900 px the list leaves the dashboard's side, 200 ms after the last resize", async () => {
    await sideBySide();
    resizeTo(1000);
    await after(150);
    resizeTo(850);
    await after(150);
    resizeTo(800);
    await after(199);
    expect(beside()).toEqual(SIDE_BY_SIDE);
    await after(1);
    // The leave takes the layout's own 200 ms.
    await after(200);
    expect(beside()).toEqual(DASHBOARD_ALONE);
    expect(document.getElementById("artistReleaseImage")!.classList.contains("artistVisibleMode")).toBe(true);
  });

  it("resizes that end wide again leave the list where it is", async () => {
    await sideBySide();
    resizeTo(800);
    await after(100);
    resizeTo(1100);
    await after(1000);
    expect(beside()).toEqual(SIDE_BY_SIDE);
  });

  it("wider again, the list comes back beside the dashboard", async () => {
    await sideBySide();
    resizeTo(800);
    await after(1000);
    expect(beside()).toEqual(DASHBOARD_ALONE);
    resizeTo(1200);
    await after(1000);
    expect(beside()).toEqual(SIDE_BY_SIDE);
  });

  it.each([
    { name: "zapping mode is off", change: () => void (appState.zappingMode = false), extra: {} },
    { name: "the dashboard is not shown", change: () => markDashboard("shown", false), extra: {} },
    { name: "the view is immersive", change: () => {}, extra: { immersiveShown: () => true } },
  ])("nothing changes while $name", async ({ change, extra }) => {
    await sideBySide(extra);
    change();
    resizeTo(800);
    await after(1000);
    expect(beside()).toEqual(SIDE_BY_SIDE);
  });
});
