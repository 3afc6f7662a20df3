// Tile captions against the real skeleton and a scripted shell answering "RNO":
// what a caption costs the page while it slides and after it has ended.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { applyConnectionProfile } from "../../src/playback/profile";
import { startTileCaptions, stopTileCaptions } from "../../src/playback/tileCaptions";
import { appState } from "../../src/runtime/state";
import { json, preparePage, ServiceShell, settle } from "./helpers";

let shell: ServiceShell;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date", "performance"] });
  shell = new ServiceShell((action) => json(action === "RNO" ? { a: "Mira Solano", s: "Paper Satellites" } : {}));
  preparePage(shell);
  appState.dataControlMode = 4;
  appState.autoDataControl = false;
  applyConnectionProfile();
  const list = document.getElementById("browseList")!;
  const tile = document.getElementById("tt")!.cloneNode(true) as HTMLElement;
  tile.removeAttribute("id");
  tile.removeAttribute("style");
  tile.dataset.id = "12";
  tile.dataset.rno = "true";
  tile.querySelector(".captionDiv > div")!.textContent = "Harbour FM";
  // The page has no layout here: give the caption block and its text their widths.
  Object.defineProperty(tile.querySelector(".captionDiv"), "clientWidth", { value: 150 });
  Object.defineProperty(tile.querySelector(".captionDiv > div"), "scrollWidth", { value: 240, configurable: true });
  list.replaceChildren(tile);
});
afterEach(() => {
  vi.restoreAllMocks();
  appState.background = false;
  stopTileCaptions();
  vi.useRealTimers();
});

const caption = () => document.querySelector<HTMLElement>("#browseList .captionDiv > div")!;

describe("a tile caption", () => {
  it("slides on its own layer in whole pixels, at most 30 steps a second, and leaves nothing running", async () => {
    startTileCaptions();
    await vi.advanceTimersByTimeAsync(1000 + 400);
    await settle();
    expect(shell.actions("RNO")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(200 + 45);
    expect(caption().textContent).toBe("Paper Satellites - Mira Solano");
    expect(caption().classList.contains("captionSlide")).toBe(true);

    const positions: string[] = [];
    const watcher = new MutationObserver(() => positions.push(caption().style.transform));
    watcher.observe(caption(), { attributes: true, attributeFilter: ["style"] });
    await vi.advanceTimersByTimeAsync(1000);
    await settle();
    watcher.disconnect();
    expect(positions.length).toBeGreaterThan(5);
    expect(positions.length).toBeLessThanOrEqual(31);
    for (const p of positions) expect(p).toMatch(/^translateX\(-?\d+px\)$/);

    // Two slides, the fade and the restore: the caption ends well within 20 s.
    await vi.advanceTimersByTimeAsync(20000);
    expect(caption().textContent).toBe("Harbour FM");
    expect(caption().classList.contains("captionSlide")).toBe(false);
    expect(caption().style.cssText).toBe("");
    // Only the five-second caption interval is left; stopped, nothing is.
    stopTileCaptions();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("that fits its block stands still for as long as a sliding one shows, and makes no frames", async () => {
    Object.defineProperty(caption(), "scrollWidth", { value: 120 });
    Object.defineProperty(caption(), "clientWidth", { value: 130 });
    startTileCaptions();
    await vi.advanceTimersByTimeAsync(1000 + 400);
    await settle();
    const changes: string[] = [];
    const watcher = new MutationObserver(() => changes.push(caption().style.transform));
    watcher.observe(caption(), { attributes: true, attributeFilter: ["style"] });
    await vi.advanceTimersByTimeAsync(200 + 45);
    expect(caption().textContent).toBe("Paper Satellites - Mira Solano");
    expect(caption().classList.contains("captionSlide")).toBe(false);
    expect(caption().style.transform).toBe("translateX(0)");
    // The sliding caption's two passes: 2 × (4000 + 15 × 30) + 45 − 1000 ms.
    const duration = 4000 + 15 * "Paper Satellites - Mira Solano".length;
    await vi.advanceTimersByTimeAsync(2 * duration + 45 - 1000 - 245 - 50);
    await settle();
    expect(caption().textContent).toBe("Paper Satellites - Mira Solano");
    await vi.advanceTimersByTimeAsync(600);
    watcher.disconnect();
    expect(caption().textContent).toBe("Harbour FM");
    expect(changes.filter((t) => t && t !== "translateX(0)")).toEqual([]);
  });

  it("after a list's twelve captions leaves no timer running", async () => {
    const list = document.getElementById("browseList")!;
    const second = list.firstElementChild!.cloneNode(true) as HTMLElement;
    second.dataset.id = "13";
    list.appendChild(second);
    for (const div of list.querySelectorAll(".captionDiv > div")) Object.defineProperty(div, "scrollWidth", { value: 240, configurable: true });
    let draw = 0;
    vi.spyOn(Math, "random").mockImplementation(() => (draw++ % 2 === 0 ? 0 : 0.75));
    startTileCaptions();
    await vi.advanceTimersByTimeAsync(12 * 15000);
    await settle();
    await vi.advanceTimersByTimeAsync(15000);
    expect(shell.actions("RNO")).toHaveLength(12);
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each([
    ["its list is not shown (the dashboard covers it)", () => (document.querySelector<HTMLElement>("#browseList")!.closest<HTMLElement>(".tab")!.style.display = "none")],
    ["the page is hidden", () => (appState.background = true)],
  ])("does not run when %s: no request, nothing moves", async (_what, hide) => {
    hide();
    startTileCaptions();
    await vi.advanceTimersByTimeAsync(1000 + 400 + 5000 * 3);
    await settle();
    expect(shell.actions("RNO")).toHaveLength(0);
    expect(document.querySelectorAll(".captionSlide")).toHaveLength(0);
  });

  it.each([
    ["the window loses and regains the focus", () => { stopTileCaptions(true); startTileCaptions(); }],
    ["the lists change", () => { stopTileCaptions(); startTileCaptions(); }],
  ])("when %s mid-slide, no caption is left on its layer", async (_what, interrupt) => {
    startTileCaptions();
    await vi.advanceTimersByTimeAsync(1000 + 400 + 200 + 30);
    await settle();
    interrupt();
    await vi.advanceTimersByTimeAsync(60000);
    await settle();
    stopTileCaptions();
    expect(document.querySelectorAll(".captionSlide")).toHaveLength(0);
    expect(caption().textContent).toBe("Harbour FM");
  });
});
