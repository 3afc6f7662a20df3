// Keys: the key table in each context, the typing mark, keyboard-navigation
// mode and its focus movement, skips, volume steps and double presses.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { keyAction, type KeyAction, type KeyContext } from "../../src/views/keyTable";
import { nearestInDirection, type Box } from "../../src/views/focusMove";
import { attachInputHandlers, inputMode, installInput, isTyping, resetInput } from "../../src/views/input";
import { setAnimations } from "../../src/views/motion";
import { openPanel, isPanelOpen } from "../../src/views/panels";
import { loadSkeleton } from "./page";

const lists: KeyContext = { typing: false, keyboardMode: false, dashboardShown: false, zapping: false, zappingLayout: false, signedIn: true };
const dashboard: KeyContext = { ...lists, dashboardShown: true };
const panels: KeyContext = { ...lists, keyboardMode: true };
const typing: KeyContext = { ...lists, typing: true };

describe("the key table", () => {
  // key code → action on the lists, on the dashboard, in keyboard-navigation mode (panels), while typing
  const rows: [string, number, KeyAction | null, KeyAction | null, KeyAction | null, KeyAction | null][] = [
    ["Tab", 9, "enterKeyboardMode", "enterKeyboardMode", "resetFocusRoot", null],
    ["1", 49, "showBrowse", null, "showBrowse", null],
    ["2", 50, "showFavourites", null, "showFavourites", null],
    ["3", 51, "showSearch", null, "showSearch", null],
    ["4", 52, "toggleSettings", null, "toggleSettings", null],
    ["Left", 37, null, "previousStation", null, null],
    ["Right", 39, null, "nextStation", null, null],
    ["Down", 40, null, "volumeDown", null, null],
    ["Up", 38, null, "volumeUp", null, null],
    ["P", 80, "focusStation", "focusStation", "focusStation", null],
    ["Escape", 27, "back", "back", "back", "back"],
    ["Backspace", 8, "back", "back", "back", null],
    ["Enter", 13, null, null, null, null],
    ["pad left shoulder", 200, "goBack", "goBack", "goBack", "goBack"],
    ["pad right shoulder", 199, "goForward", "goForward", "goForward", "goForward"],
    ["pad up", 203, null, "showDashboardHeader", null, null],
    ["pad right trigger", 202, "nextTab", "nextStation", "nextTab", "nextTab"],
    ["pad left trigger", 201, "previousTab", "previousStation", "previousTab", "previousTab"],
    ["pad left stick press", 209, "playPause", "playPause", "playPause", "playPause"],
    ["pad right stick press", 210, "openVolume", "openVolume", "openVolume", "openVolume"],
    ["pad context", 197, "manage", null, "manage", "manage"],
    ["pad right stick up", 215, "scrollUp", null, "scrollUp", "scrollUp"],
    ["pad right stick down", 216, "scrollDown", null, "scrollDown", "scrollDown"],
    ["pad top face", 198, "focusStation", "focusStation", "focusStation", "focusStation"],
    ["pad back", 196, "back", "back", "back", "back"],
  ];
  it.each(rows)("%s (%i)", (_name, code, onLists, onDashboard, inPanels, whileTyping) => {
    expect([keyAction(code, lists), keyAction(code, dashboard), keyAction(code, panels), keyAction(code, typing)]).toEqual([
      onLists,
      onDashboard,
      inPanels,
      whileTyping,
    ]);
  });

  it.each([
    ["zapping on: the arrows leave the volume alone", { ...dashboard, zapping: true }, 38, "showDashboardHeader"],
    ["keyboard mode on the dashboard: arrows move focus and show the header", { ...dashboard, keyboardMode: true }, 37, "showDashboardHeader"],
    ["signed out: no context action", { ...lists, signedIn: false }, 197, null],
    ["zapping layout: the context action works beside the dashboard", { ...dashboard, zappingLayout: true }, 197, "manage"],
    ["the volume slider focused on the dashboard: Left is its own", { ...dashboard, rangeFocused: true }, 37, "showDashboardHeader"],
    ["the volume slider focused on the dashboard: Right is its own", { ...dashboard, rangeFocused: true }, 39, "showDashboardHeader"],
  ] as const)("%s", (_name, context, code, action) => {
    expect(keyAction(code, context)).toBe(action);
  });
});

describe("directional geometry", () => {
  const at = (left: number, top: number, size = 10): Box => ({ left, top, right: left + size, bottom: top + size });
  const from = at(100, 100);
  const candidates = [at(100, 40), at(100, 160), at(40, 100), at(160, 100), at(125, 130)];
  it.each([
    ["up", 0],
    ["down", 1],
    ["left", 2],
    ["right", 3],
  ] as const)("%s picks candidate %i", (direction, index) => {
    expect(nearestInDirection(from, candidates, direction)).toBe(index);
  });
  it("nothing in that direction gives -1", () => {
    expect(nearestInDirection(from, [at(100, 160)], "up")).toBe(-1);
  });
  it("straight ahead wins over nearer but far to the side", () => {
    expect(nearestInDirection(from, [at(160, 130), at(100, 190)], "down")).toBe(1);
  });
  it("a same-row neighbour a fraction of a pixel lower is not below, nor one a fraction higher above", () => {
    // A row of 150 px tiles whose last column has nothing under it, as a list renders them.
    const tile = (left: number, top: number): Box => ({ left, top, right: left + 150, bottom: top + 150 });
    const focused = tile(684, 112);
    const row = [tile(518, 112.02), tile(850, 112.02), tile(12, 278.4), tile(178, 277.6), tile(344, 278.4)];
    expect(nearestInDirection(focused, row, "down")).toBe(4);
    const lower = [tile(518, 111.98), tile(850, 111.98), tile(344, -54)];
    expect(nearestInDirection(focused, lower, "up")).toBe(2);
    expect(nearestInDirection(focused, [tile(850, 112.02)], "down")).toBe(-1);
  });
});

const key = (code: number, target: EventTarget = document.activeElement ?? document.body, type = "keydown") => {
  const event = new KeyboardEvent(type, { bubbles: true, cancelable: true });
  Object.defineProperty(event, "keyCode", { value: code });
  target.dispatchEvent(event);
  return event;
};

describe("window keys", () => {
  const zap = vi.fn();
  const applySliderVolume = vi.fn();
  let dashboardShown = false;

  beforeEach(() => {
    loadSkeleton();
    setAnimations(false);
    resetInput();
    zap.mockReset();
    applySliderVolume.mockReset();
    dashboardShown = false;
    installInput({ zap, applySliderVolume, dashboardShown: () => dashboardShown });
    attachInputHandlers();
    const slider = document.createElement("input");
    slider.type = "range";
    slider.id = "volumeslider";
    document.getElementById("rightpanel")!.appendChild(slider);
  });
  afterEach(() => {
    vi.useRealTimers();
    resetInput();
  });

  it.each([
    ["the search box", () => document.getElementById("searchbox")!],
    ["the category-name box", () => document.getElementById("categoryNameInput")!],
    ["any other text field", () => document.body.appendChild(Object.assign(document.createElement("input"), { type: "email" }))],
    ["a text area", () => document.body.appendChild(document.createElement("textarea"))],
  ])("focus in %s counts as typing: Backspace and digits keep their default", (_name, make) => {
    const field = make() as HTMLElement;
    field.focus();
    expect(isTyping()).toBe(true);
    expect(key(8).defaultPrevented).toBe(false);
    expect(key(50).defaultPrevented).toBe(false);
  });

  it("a check box does not count as typing", () => {
    const box = document.body.appendChild(Object.assign(document.createElement("input"), { type: "checkbox" }));
    box.focus();
    expect(isTyping()).toBe(false);
  });

  it("Backspace outside a field closes the open panel; in a field it does not", async () => {
    await openPanel("category");
    document.getElementById("searchbox")!.focus();
    key(8);
    expect(isPanelOpen("category")).toBe(true);
    (document.activeElement as HTMLElement).blur();
    expect(key(8).defaultPrevented).toBe(true);
    await new Promise((done) => setTimeout(done, 0));
    expect(isPanelOpen("category")).toBe(false);
  });

  it("Tab starts keyboard-navigation mode, a mouse press ends it", () => {
    key(9);
    expect(inputMode.keyboardMode()).toBe(true);
    expect(document.body.classList.contains("TVStyle")).toBe(true);
    window.dispatchEvent(new MouseEvent("mousedown", { button: 0 }));
    expect(inputMode.keyboardMode()).toBe(false);
    expect(document.body.classList.contains("TVStyle")).toBe(false);
  });

  it("in keyboard mode arrows move focus inside the focus root only", () => {
    const root = document.getElementById("favoriteCategoryName")!;
    const boxes = new Map<Element, Box>([
      [document.getElementById("categoryNameInput")!, { left: 0, top: 0, right: 300, bottom: 30 }],
      [document.getElementById("addCategoryBtn")!, { left: 0, top: 40, right: 100, bottom: 70 }],
      [document.getElementById("closeCategoryName")!, { left: 120, top: 40, right: 220, bottom: 70 }],
    ]);
    for (const [el, box] of boxes) {
      el.getBoundingClientRect = () => ({ ...box, x: box.left, y: box.top, width: box.right - box.left, height: box.bottom - box.top, toJSON: () => box }) as DOMRect;
      el.getClientRects = () => [el.getBoundingClientRect()] as unknown as DOMRectList;
    }
    key(9);
    inputMode.setFocusRoot(root);
    document.getElementById("addCategoryBtn")!.focus();
    key(39);
    expect(document.activeElement?.id).toBe("closeCategoryName");
    key(212); // the left stick down: nothing below inside the root
    expect(document.activeElement?.id).toBe("closeCategoryName");
    key(203);
    expect(document.activeElement?.id).toBe("categoryNameInput");
    key(37); // Left stays in the text field for the caret
    expect(document.activeElement?.id).toBe("categoryNameInput");
  });

  it("in keyboard mode the volume slider keeps only its own codes; the arrows are focus moves", () => {
    key(9);
    const slider = document.getElementById("volumeslider") as HTMLInputElement;
    slider.focus();
    // The window takes the arrows (no native step of the range); the range's codes pass to it.
    expect([37, 38, 39, 40].map((code) => key(code, slider).defaultPrevented)).toEqual([true, true, true, true]);
    expect([203, 211, 204, 212].map((code) => key(code, slider).defaultPrevented)).toEqual([false, false, false, false]);
    expect(document.activeElement).toBe(slider);
  });

  it("two Left presses within 100 ms on the dashboard skip one station back", () => {
    vi.useFakeTimers();
    dashboardShown = true;
    key(37);
    vi.advanceTimersByTime(60);
    key(37);
    vi.advanceTimersByTime(150);
    expect(zap.mock.calls).toEqual([[-1]]);
    key(202);
    vi.advanceTimersByTime(150);
    expect(zap.mock.calls).toEqual([[-1], [1]]);
  });

  it.each([
    [99, 38, "100"],
    [50, 38, "53"],
    [2, 40, "0"],
  ])("volume %i with key %i becomes %s", (start, code, expected) => {
    dashboardShown = true;
    const slider = document.getElementById("volumeslider") as HTMLInputElement;
    slider.value = String(start);
    key(code);
    expect(slider.value).toBe(expected);
    expect(applySliderVolume).toHaveBeenCalledTimes(1);
  });

  it("Down released twice within 140 ms focuses the station name; apart, nothing", () => {
    vi.useFakeTimers();
    const name = document.getElementById("radioname")!;
    key(40, document.body, "keyup");
    vi.advanceTimersByTime(200);
    key(40, document.body, "keyup");
    expect(document.activeElement).not.toBe(name);
    vi.advanceTimersByTime(100);
    key(40, document.body, "keyup");
    expect(document.activeElement).toBe(name);
  });
});
