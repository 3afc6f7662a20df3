// Touch gestures with synthetic pointer events: the distances that decide a
// tab swipe, closing the dashboard, a station skip and pulling the dashboard up.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The player's skip, seen where the app's wiring hands a swipe over to it.
const zapping = vi.hoisted(() => ({ zap: vi.fn() }));
vi.mock("../../src/playback/zapping", async (original) => ({
  ...(await original<typeof import("../../src/playback/zapping")>()),
  zap: zapping.zap,
}));

const navigation = vi.hoisted(() => ({
  switchTab: vi.fn(async () => {}),
  goBack: vi.fn(async () => {}),
  navigateTo: vi.fn(async () => {}),
}));
vi.mock("../../src/views/navigation", async (original) => ({
  ...(await original<typeof import("../../src/views/navigation")>()),
  ...navigation,
}));

import { installViewsWithPlayer } from "../../src/app/viewWiring";
import { markDashboard } from "../../src/playback/dashboardFlags";
import { appState } from "../../src/runtime/state";
import { attachGestures, installGestures, resetGestures, setGestureAnimations, setGestures } from "../../src/views/gestures";
import { inputMode } from "../../src/views/input";
import { loadSkeleton } from "./page";

const zap = vi.fn();
let dashboardShown = false;

function drag(id: string, from: [number, number], to: [number, number], pointerType = "touch"): void {
  const el = document.getElementById(id)!;
  const send = (type: string, [x, y]: [number, number]) =>
    el.dispatchEvent(new PointerEvent(type, { pointerId: 7, pointerType, clientX: x, clientY: y, bubbles: true }));
  send("pointerdown", from);
  send("pointermove", [(from[0] + to[0]) / 2, (from[1] + to[1]) / 2]);
  send("pointermove", to);
  send("pointerup", to);
}

beforeEach(() => {
  vi.useFakeTimers();
  loadSkeleton();
  resetGestures();
  appState.invokeGestures = true;
  appState.runGesturesAnimations = true;
  dashboardShown = false;
  zap.mockReset();
  zapping.zap.mockClear();
  for (const fn of Object.values(navigation)) fn.mockClear();
  installGestures({ dashboardShown: () => dashboardShown, dashboardLoaded: () => true, zap, managementOn: () => false });
  attachGestures();
  Object.defineProperty(window, "innerHeight", { value: 800, configurable: true });
});
afterEach(() => vi.useRealTimers());

describe("tab swipe", () => {
  it.each([
    ["80 px to the left: next tab", [300, 300], [220, 300], [1]],
    ["80 px to the right: previous tab", [300, 300], [380, 300], [3]],
    ["60 px sideways: no change", [300, 300], [240, 300], null],
  ] as const)("%s", (_name, from, to, tab) => {
    drag("tabby", [...from], [...to]);
    if (tab) expect(navigation.switchTab).toHaveBeenCalledWith(tab[0], true);
    else expect(navigation.switchTab).not.toHaveBeenCalled();
  });

  it("a short swipe puts the list back and clears its swipe styles", () => {
    drag("tabby", [300, 300], [240, 300]);
    const tab = document.getElementById("browseTab")!;
    expect(tab.style.left).toBe("0px");
    vi.advanceTimersByTime(60);
    expect(tab.getAttribute("style") ?? "").toBe("");
  });

  it("in the zapping layout a sideways drag changes no tab and leaves no swipe styles behind", () => {
    installGestures({ dashboardShown: () => dashboardShown, dashboardLoaded: () => true, zap, managementOn: () => false, zappingLayout: () => true });
    const tab = document.getElementById("browseTab")!;
    for (const to of [[210, 300], [240, 300]] as const) {
      drag("tabby", [300, 300], [...to]);
      vi.advanceTimersByTime(60);
      expect(navigation.switchTab).not.toHaveBeenCalled();
      expect(tab.getAttribute("style") ?? "").toBe("");
    }
  });

  it("a mouse drag is no gesture", () => {
    drag("tabby", [300, 300], [100, 300], "mouse");
    expect(navigation.switchTab).not.toHaveBeenCalled();
  });

  it("taps wait while the swipe's tab change runs", async () => {
    let finish!: () => void;
    navigation.switchTab.mockImplementationOnce(() => new Promise<void>((done) => (finish = done)));
    drag("tabby", [300, 300], [200, 300]);
    expect(inputMode.swipeCompleting()).toBe(true);
    finish();
    await vi.waitFor(() => expect(inputMode.swipeCompleting()).toBe(false));
  });

  it("with gestures off a swipe changes nothing", () => {
    setGestures(false);
    drag("tabby", [300, 300], [100, 300]);
    expect(navigation.switchTab).not.toHaveBeenCalled();
  });
});

describe("dashboard", () => {
  beforeEach(() => {
    dashboardShown = true;
  });

  it("a 150 px drag down closes it", () => {
    drag("radioDashboardSection", [300, 200], [300, 350]);
    expect(document.getElementById("radioDashboardSection")!.style.top).toBe("800px");
    vi.advanceTimersByTime(60);
    expect(navigation.goBack).toHaveBeenCalledTimes(1);
  });

  it("a 120 px drag down springs back", () => {
    drag("radioDashboardSection", [300, 200], [300, 320]);
    expect(document.getElementById("radioDashboardSection")!.style.top).toBe("0px");
    vi.advanceTimersByTime(60);
    expect(navigation.goBack).not.toHaveBeenCalled();
  });

  it.each([
    ["120 px left: next station", 180, [1, true]],
    ["120 px right: previous station", 420, [-1, true]],
    ["90 px left: nothing", 210, null],
  ] as const)("%s", (_name, endX, call) => {
    drag("radioDashboardSection", [300, 300], [endX, 300]);
    expect(zap.mock.calls).toEqual(call ? [call] : []);
  });

  it("the app's wiring hands a swipe to the player's skip as a swipe (so the logo slides along)", () => {
    installViewsWithPlayer();
    markDashboard("loaded", true);
    markDashboard("shown", true);
    try {
      drag("radioDashboardSection", [300, 300], [180, 300]);
      expect(zapping.zap.mock.calls).toEqual([[1, true]]);
    } finally {
      markDashboard("shown", false);
      markDashboard("loaded", false);
    }
  });

  it("while it is not shown nothing happens", () => {
    dashboardShown = false;
    drag("radioDashboardSection", [300, 200], [300, 400]);
    vi.advanceTimersByTime(60);
    expect(navigation.goBack).not.toHaveBeenCalled();
  });
});

describe("pulling the dashboard up from the player bar", () => {
  it.each([
    ["to 250 px above the bottom opens it", 550, true],
    ["to 150 px above the bottom falls back", 650, false],
  ] as const)("%s", (_name, endY, opens) => {
    drag("playerBar", [300, 780], [300, endY]);
    vi.advanceTimersByTime(60);
    expect(navigation.navigateTo.mock.calls).toEqual(opens ? [["dashboard"]] : []);
    expect(document.getElementById("radioDashboardSection")!.style.display).toBe("");
  });
});

describe("the two switches", () => {
  it.each([
    ["gestures off takes the animations with them", () => setGestures(false), { gestures: false, animations: false, animationsUsable: false }],
    ["gestures on brings them back", () => (setGestures(false), setGestures(true)), { gestures: true, animations: true, animationsUsable: true }],
    ["animations alone can go off", () => setGestureAnimations(false), { gestures: true, animations: false, animationsUsable: true }],
    ["animations stay off while gestures are off", () => (setGestures(false), setGestureAnimations(true)), { gestures: false, animations: false, animationsUsable: false }],
  ])("%s", (_name, act, expected) => {
    expect(act()).toEqual(expected);
    expect(localStorage.getItem("local.invokeGestures")).toBe(String(expected.gestures));
  });

  it("with animations off the dashboard does not follow the finger", () => {
    setGestureAnimations(false);
    dashboardShown = true;
    const section = document.getElementById("radioDashboardSection")!;
    const el = section;
    el.dispatchEvent(new PointerEvent("pointerdown", { pointerId: 1, pointerType: "touch", clientX: 0, clientY: 0 }));
    el.dispatchEvent(new PointerEvent("pointermove", { pointerId: 1, pointerType: "touch", clientX: 0, clientY: 100 }));
    expect(section.style.top).toBe("");
  });
});
