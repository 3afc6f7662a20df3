// The search box over the real views and the real callService, with a
// scripted shell: when suggestions are asked for, which answer may show,
// the keys between box and rows, and what Enter does after a failure.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installViewsWithPlayer } from "../../src/app/viewWiring";
import { appState } from "../../src/runtime/state";
import { currentStation, resetCurrentStation } from "../../src/service/stations";
import { backAction } from "../../src/views/backAction";
import { attachBrowseHandlers } from "../../src/views/browseHandlers";
import { resetHistories } from "../../src/views/history";
import { currentFocusRoot, enterKeyboardMode, inputMode, leaveKeyboardMode } from "../../src/views/input";
import { listState } from "../../src/views/listState";
import { setAnimations } from "../../src/views/motion";
import { navigateTo, tabView } from "../../src/views/navigation";
import { attachSearch, installSearch, rowLimit, shortName, suggestions, suggestsFor, SUGGESTION_DELAY_MS } from "../../src/views/search";
import { json, preparePage, ServiceShell, settle, type ActionAnswer } from "../playback/helpers";

describe("suggestion rules", () => {
  it.each([
    ["ab", false],
    ["  ab  ", false],
    ["abc", true],
    ["Zür", true],
    ["東京都", true],
    ["東京", false],
    // Two characters outside the basic plane are four UTF-16 units: still two characters.
    ["😀😀", false],
    ["😀😀😀", true],
  ])("%j asks for suggestions: %s", (text, asks) => {
    expect(suggestsFor(text)).toBe(asks);
  });

  it("names are cut to 40 characters in wide windows, 29 in narrow ones, never inside a character", () => {
    const name41 = "A".repeat(41);
    expect(shortName(name41, 1000)).toBe(`${"A".repeat(40)}…`);
    expect(shortName("A".repeat(40), 1000)).toBe("A".repeat(40));
    expect(shortName(name41, 480)).toBe(`${"A".repeat(29)}…`);
    expect(shortName("🎵".repeat(41), 1000)).toBe(`${"🎵".repeat(40)}…`);
    // A letter with its combining mark, a family emoji, a Thai syllable: each one character.
    expect(shortName("e\u0301".repeat(41), 1000)).toBe(`${"e\u0301".repeat(40)}…`);
    expect(shortName("👨‍👩‍👧".repeat(30), 480)).toBe(`${"👨‍👩‍👧".repeat(29)}…`);
    expect(shortName("กำ".repeat(40), 1000)).toBe("กำ".repeat(40));
  });

  it.each([
    [720, 6],
    [401, 6],
    [400, 4],
    [350, 4],
    [301, 4],
    [300, 3],
  ])("a window %i px high shows at most %i rows", (height, rows) => {
    expect(rowLimit(height)).toBe(rows);
  });
});

// ---------------------------------------------------------------- the box in the page

const entry = (id: number, n = `Station ${id}`) => ({ id, n, l: 1, lv: 2, c: "Deutschland", r: "Bayern" });
const groups = (...ids: number[]) => [{ n: "SNAME", rid: "SNAME", ch: ids.map((id) => entry(id)) }];

let shell: ServiceShell;
let answer: (action: string, fields: URLSearchParams) => ActionAnswer;
const box = () => document.getElementById("searchbox") as HTMLInputElement;
const rows = () => Array.from(document.querySelectorAll<HTMLElement>("#suggestionsBox .searchSuggestion"));
const rowIds = () => rows().map((r) => r.dataset.id);
const asked = () => shell.actions("RSSG").map((s) => s.fields.get("query"));
const notices = () => document.getElementById("notificationsBox")!.style.display === "block";

/** Types text one character at a time, `gap` ms apart, as input events carry it. */
async function type(text: string, gap = 0): Promise<void> {
  for (const char of Array.from(text)) {
    box().value += char;
    box().dispatchEvent(new InputEvent("input", { data: char, inputType: "insertText" }));
    if (gap) await vi.advanceTimersByTimeAsync(gap);
  }
}

async function pause(ms = SUGGESTION_DELAY_MS): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
  await settle();
}

const key = (target: Element, name: string, type = "keydown") =>
  target.dispatchEvent(new KeyboardEvent(type, { key: name, bubbles: true, cancelable: true }));

const player = { playStation: vi.fn(), stationNameClicked: vi.fn() };

beforeEach(() => {
  vi.useFakeTimers();
  answer = (action, fields) => (action === "RSSG" ? json(groups(1, 2, 3)) : action === "RS" ? json(groups(Number(fields.get("query")!.length))) : json({ status: 0 }));
  shell = new ServiceShell((action, fields) => (action.endsWith("status.php") ? { status: 200, body: "ok" } : answer(action, fields)));
  preparePage(shell);
  setAnimations(false);
  Object.defineProperty(window, "innerWidth", { value: 1000, configurable: true });
  Object.defineProperty(window, "innerHeight", { value: 720, configurable: true });
  resetHistories();
  Object.assign(tabView, { browseKind: "", browseKey: "", favouritesKind: "", lastQuery: "", browseFilled: true });
  Object.assign(listState, { firstLayout: false, savedBrowseScroll: null });
  Object.assign(appState, { cachedCurrentCountry: "", cachedCurrentCountryId: "", totalHistory: 0 });
  installViewsWithPlayer();
  installSearch({ player, dashboard: { isShown: () => false } });
  // The page-wide keys (Escape) are wired once; the box of each fresh page on its own.
  attachBrowseHandlers();
  attachSearch();
  suggestions.clear();
  box().value = "";
  resetCurrentStation();
  player.playStation.mockClear();
  player.stationNameClicked.mockClear();
});
afterEach(() => {
  vi.useRealTimers();
  setAnimations(true);
});

describe("suggestions while typing", () => {
  it("two characters ask nothing; the third asks 350 ms after the last keystroke, for any script", async () => {
    await type("ab");
    await pause(1000);
    expect(asked()).toEqual([]);
    await type("c");
    await pause(SUGGESTION_DELAY_MS - 1);
    expect(asked()).toEqual([]);
    await pause(1);
    expect(asked()).toEqual(["abc"]);
    expect(rowIds()).toEqual(["1", "2", "3"]);

    box().value = "";
    box().dispatchEvent(new InputEvent("input", { inputType: "deleteContentBackward" }));
    expect(rows()).toHaveLength(0);
    await type("Zür");
    await pause();
    await type("ich 東京");
    await pause();
    expect(asked()).toEqual(["abc", "Zür", "Zürich 東京"]);
  });

  // Each keystroke here is outside ASCII, so a box that only listened to Latin keys would ask nothing.
  it.each([
    ["東京都", 1],
    ["Ελλ", 1],
    ["Мос", 1],
    // Two characters outside the basic plane: four UTF-16 units, still two characters.
    ["😀🎵", 0],
    ["東京", 0],
  ])("%j typed alone sends %i request after the wait", async (text, requests) => {
    await type(text);
    await pause(SUGGESTION_DELAY_MS - 1);
    expect(asked()).toEqual([]);
    await pause(1);
    await pause(1000);
    expect(asked()).toEqual(requests ? [text] : []);
  });

  it("a blank alone asks nothing; the next character asks with it", async () => {
    await type("abc");
    await pause();
    await type(" ");
    await pause();
    expect(asked()).toEqual(["abc"]);
    await type("d");
    await pause();
    expect(asked()).toEqual(["abc", "abc d"]);
  });

  it("ten characters typed quickly send one request, for the whole text", async () => {
    await type("radiostern", 80);
    await pause();
    await pause(2000);
    expect(asked()).toEqual(["radiostern"]);
  });

  it("a slower answer for an older text never replaces the newer one's rows", async () => {
    const waiting: Record<string, (value: { status: number; body: string }) => void> = {};
    answer = (action, fields) => {
      if (action !== "RSSG") return json({ status: 0 });
      const query = fields.get("query")!;
      return new Promise((done) => (waiting[query] = done));
    };
    await type("abc");
    await pause();
    await type("d");
    await pause();
    expect(asked()).toEqual(["abc", "abcd"]);
    waiting.abcd!(json(groups(40)));
    await settle();
    expect(rowIds()).toEqual(["40"]);
    waiting.abc!(json(groups(30)));
    await settle();
    expect(rowIds()).toEqual(["40"]);

    // An answer that arrives after the text changed again is dropped too, even with nothing shown yet.
    await type("e");
    await pause();
    suggestions.clear();
    waiting.abcde!(json(groups(50)));
    await settle();
    expect(rows()).toHaveLength(0);
  });

  it("a failed request or a status answer leaves no rows (none of the earlier ones either) and the box usable", async () => {
    await type("abc");
    await pause();
    expect(rows()).toHaveLength(3);
    answer = (action) => (action === "RSSG" ? { status: 500, body: "storage error" } : json({ status: 0 }));
    await type("d");
    await pause();
    await settle(30);
    expect(rows()).toHaveLength(0);
    expect(notices()).toBe(true);
    expect(box().disabled).toBe(false);
    answer = (action) => (action === "RSSG" ? json({ status: 0 }) : json({ status: 0 }));
    await type("e");
    await pause();
    expect(rows()).toHaveLength(0);
    answer = (action) => (action === "RSSG" ? json(groups(7)) : json({ status: 0 }));
    await type("f");
    await pause();
    expect(rowIds()).toEqual(["7"]);
  });

  it("station names go in as text, and at most six rows per group and the window's limit overall", async () => {
    const many = Array.from({ length: 9 }, (_, i) => entry(i + 1, i === 0 ? '<img src=x onerror="alert(1)">' : `S${i + 1}`));
    answer = (action) => (action === "RSSG" ? json([{ n: "SNAME", ch: many }, { n: "SCITY", ch: [entry(90), entry(91)] }]) : json({ status: 0 }));
    Object.defineProperty(window, "innerHeight", { value: 350, configurable: true });
    await type("abc");
    await pause();
    expect(rowIds()).toEqual(["1", "2", "3", "4"]);
    expect(rows()[0]!.querySelector("img")).toBeNull();
    expect(rows()[0]!.querySelector(".ssName")!.textContent).toBe('<img src=x onerror="alert(1)">');
    expect(rows()[1]!.querySelector<HTMLElement>(".ssLogo")!.style.backgroundImage).toContain("assets/images/radio/2/1x.png?v=2");

    suggestions.clear();
    Object.defineProperty(window, "innerHeight", { value: 720, configurable: true });
    await type("d");
    await pause();
    expect(rowIds()).toEqual(["1", "2", "3", "4", "5", "6"]);
  });
});

describe("keys and choosing", () => {
  it("Down from the box, Up back from the first row, Enter plays; the current station opens the dashboard instead", async () => {
    await type("abc");
    await pause();
    box().focus();
    key(box(), "ArrowDown");
    expect(document.activeElement).toBe(rows()[0]);
    key(rows()[0]!, "ArrowDown");
    expect(document.activeElement).toBe(rows()[1]);
    key(rows()[1]!, "ArrowUp");
    key(rows()[0]!, "ArrowUp");
    expect(document.activeElement).toBe(box());
    key(rows()[1]!, "Enter");
    expect(player.playStation).toHaveBeenCalledWith(2);
    currentStation.id = 2;
    key(rows()[1]!, " ");
    expect(player.playStation).toHaveBeenCalledTimes(1);
    expect(player.stationNameClicked).toHaveBeenCalledTimes(1);
  });

  it("Escape clears the suggestions first, and a refresh still waiting is dropped with them", async () => {
    document.getElementById("searchPanel")!.style.display = "block";
    await type("abc");
    await pause();
    box().focus();
    key(box(), "Escape");
    expect(rows()).toHaveLength(0);
    await type("d");
    key(box(), "Escape");
    await pause();
    expect(asked()).toEqual(["abc"]);
    expect(backAction()).toBe(false);
  });

  it("Escape on a row clears the rows and puts the keys back into the box, in either input mode", async () => {
    document.getElementById("searchPanel")!.style.display = "block";
    installSearch({ player, dashboard: { isShown: () => false }, input: inputMode });
    try {
      for (const keyboard of [false, true]) {
        if (keyboard) enterKeyboardMode();
        await type(keyboard ? "d" : "abc");
        await pause();
        rows()[1]!.focus();
        key(rows()[1]!, "Escape");
        expect(rows(), `keyboard mode ${keyboard}`).toHaveLength(0);
        expect(document.activeElement).toBe(box());
        // The arrows move over the page again, not inside the emptied box.
        expect(currentFocusRoot()).toBe(document.body);
      }
    } finally {
      leaveKeyboardMode();
    }
  });

  it("Up on the first row returns to the box in keyboard-navigation mode too", async () => {
    installSearch({ player, dashboard: { isShown: () => false }, input: inputMode });
    try {
      enterKeyboardMode();
      await type("abc");
      await pause();
      rows()[0]!.focus();
      key(rows()[0]!, "ArrowUp");
      expect(document.activeElement).toBe(box());
      expect(rows()).toHaveLength(3);
    } finally {
      leaveKeyboardMode();
    }
  });

  it("rows left in the box after a choice closed the search panel do not take the back action's key", async () => {
    await type("abc");
    await pause();
    key(rows()[0]!, "Enter");
    expect(player.playStation).toHaveBeenCalledWith(1);
    // The station's dashboard closed the panel; the rows are out of sight.
    document.getElementById("searchPanel")!.style.display = "none";
    expect(backAction()).toBe(false);
    expect(rows()).toHaveLength(3);
  });

  it("Enter shows the result sections and clears the suggestions; Enter on the same text after a failure asks again", async () => {
    await type("abc");
    await pause();
    answer = (action) => (action === "RS" ? { status: 500, body: "" } : action === "RSSG" ? json(groups(1)) : json({ status: 0 }));
    key(box(), "Enter", "keyup");
    await settle(40);
    await vi.advanceTimersByTimeAsync(1000);
    expect(shell.actions("RS")).toHaveLength(1);
    expect(document.querySelectorAll("#searchList .tile")).toHaveLength(0);

    answer = (action) => (action === "RS" ? json([...groups(5, 6), { n: "SCITY", rid: "SCITY", ch: [entry(8)] }]) : json({ status: 0 }));
    key(box(), "Enter", "keyup");
    await settle(40);
    await vi.advanceTimersByTimeAsync(1000);
    expect(shell.actions("RS")).toHaveLength(2);
    expect(Array.from(document.querySelectorAll("#searchList .headerTitle")).map((t) => t.textContent)).toEqual(["By name", "By city"]);
    expect(rows()).toHaveLength(0);

    // Answered once: the same text again is not asked for again.
    await navigateTo("search", { query: "abc" });
    expect(shell.actions("RS")).toHaveLength(2);
  });
});
