// Now-playing polling and display, against the real skeleton and a scripted
// shell answering "RNO".
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { currentStation, resetCurrentStation } from "../../src/service/stations";
import {
  nowPlaying,
  resetNowPlayingForSelection,
  startNowPlaying,
  applyNowPlaying,
  enterBackground,
  restartNowPlaying,
} from "../../src/playback/nowPlaying";
import { onHidden, onShown } from "../../src/app/boot";
import { installStartup } from "../../src/app/startupParts";
import { appState } from "../../src/runtime/state";
import { playerEvents } from "../../src/playback/events";
import { iconOf, setIcon } from "../../src/views/icons";
import { inertStartupViews, json, preparePage, ServiceShell, settle } from "./helpers";

let answers: unknown[];
let shell: ServiceShell;

beforeEach(() => {
  vi.useFakeTimers();
  answers = [];
  shell = new ServiceShell((action) => json(action === "RNO" ? (answers.shift() ?? { a: "0", s: "" }) : {}));
  preparePage(shell);
  resetCurrentStation();
  resetNowPlayingForSelection();
  Object.assign(currentStation, { id: 12, name: "Harbour FM", hasNowPlaying: true });
});
afterEach(() => {
  appState.background = false;
  resetNowPlayingForSelection();
  vi.useRealTimers();
});

const polls = () => shell.actions("RNO").length;

async function advance(ms: number): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
  await settle();
}

describe("polling", () => {
  it("sends nothing for a station without now-playing data", async () => {
    currentStation.hasNowPlaying = false;
    startNowPlaying();
    await advance(120000);
    expect(polls()).toBe(0);
  });

  it("polls at once and every 32 s with the station id", async () => {
    startNowPlaying();
    await settle();
    expect(polls()).toBe(1);
    expect(shell.actions("RNO")[0]!.fields.get("idradio")).toBe("12");
    await advance(31999);
    expect(polls()).toBe(1);
    await advance(1);
    expect(polls()).toBe(2);
  });

  it.each([
    [3, 120000],
    [6, 240000],
    [8, 240000],
  ])("after %i empty answers the next period is %i ms", async (empties, period) => {
    startNowPlaying();
    await settle();
    await advance(32000 * (empties - 1));
    expect(nowPlaying.emptyAnswers).toBe(empties);
    expect(nowPlaying.interval).toBe(period);
  });

  it("stops after nine empty answers and returns the period to 32 s", async () => {
    startNowPlaying();
    await settle();
    await advance(32000 * 8);
    expect(polls()).toBe(9);
    await advance(32000 * 10);
    expect(polls()).toBe(9);
    expect(nowPlaying.interval).toBe(32000);
  });

  it("while the service still reads the stream it asks again that soon, a few times at most, without counting empty answers", async () => {
    const reading = { a: "", s: "", retry: 2 };
    answers.push(reading, { a: "Mira Solano", s: "Paper Satellites" });
    startNowPlaying();
    await settle();
    expect(polls()).toBe(1);
    await advance(2000);
    expect(polls()).toBe(2);
    expect(document.getElementById("artistRNO")!.textContent).toBe("Mira Solano");
    expect(nowPlaying.emptyAnswers).toBe(0);
    // Still reading every time: five more asks, then only the 32 s poll.
    resetNowPlayingForSelection();
    answers.length = 0;
    for (let i = 0; i < 10; i++) answers.push(reading);
    startNowPlaying();
    await advance(31000);
    expect(polls()).toBe(2 + 1 + 5);
    expect(nowPlaying.emptyAnswers).toBe(1);
  });

  it("a song with artist 0 counts as empty and clears the labels", async () => {
    answers.push({ a: "Mira Solano", s: "Paper Satellites" }, { a: 0, s: "Something" });
    startNowPlaying();
    await settle();
    expect(document.getElementById("artistRNO")!.textContent).toBe("Mira Solano");
    await advance(32000);
    expect(nowPlaying.emptyAnswers).toBe(1);
    expect(document.getElementById("songRNO")!.textContent).toBe("");
    expect(currentStation.artist).toBe("");
  });
});

describe("while the page is hidden", () => {
  beforeEach(() => {
    // Only the lifecycle's two player calls matter here; the rest do nothing.
    const none = (): void => {};
    installStartup({
      views: inertStartupViews(),
      player: {
        createMediaElement: none,
        attachHandlers: none,
        showVolume: none,
        adoptLastStation: none,
        startLastStation: none,
        applyConnectionProfile: none,
        enterBackground,
        enterForeground: none,
        restartNowPlaying,
      },
    });
    appState.initialized = true;
  });

  it("goes on polling every 32 s while hidden, for the desktop's controls; shown again, it starts over 1.5 s later", async () => {
    for (let i = 0; i < 20; i++) answers.push({ a: "Mira Solano", s: `Track ${i}` });
    startNowPlaying();
    await advance(32000);
    expect(polls()).toBe(2);
    onHidden();
    await advance(10 * 32000);
    expect(polls()).toBe(12);
    onShown();
    await advance(1499);
    expect(polls()).toBe(12);
    await advance(1);
    expect(polls()).toBe(13);
    await advance(32000);
    expect(polls()).toBe(14);
  });

  it("a song that changes while hidden reaches the labels and the desktop, but no caption runs", async () => {
    const announced: string[] = [];
    const off = playerEvents.on("nowPlayingChanged", ({ song, artist }) => announced.push(`${song} - ${artist}`));
    answers.push({ a: "Mira Solano", s: "Paper Satellites" }, { a: "Tomas Vey", s: "Low Tide" });
    startNowPlaying();
    await settle();
    onHidden();
    await advance(32000);
    off();
    expect(document.getElementById("artistRNO")!.textContent).toBe("Tomas Vey");
    expect(announced).toEqual(["Paper Satellites - Mira Solano", "Low Tide - Tomas Vey"]);
    // The player bar keeps the station name: nothing is flashed on a hidden page.
    await advance(3000);
    expect(document.getElementById("nowplaying")!.style.display).not.toBe("inline-block");
  });

  it("a station started while the page is hidden polls at once", async () => {
    onHidden();
    startNowPlaying();
    await settle();
    expect(polls()).toBe(1);
    await advance(32000);
    expect(polls()).toBe(2);
  });
});

describe("the player bar's caption scroller", () => {
  it("moves a long caption 60 px a second in at most 30 steps, pauses at the end, and stops", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date", "performance"] });
    const label = document.getElementById("rnoLabels")!;
    let position = 0;
    const writes: number[] = [];
    Object.defineProperty(label, "scrollWidth", { value: 400 });
    Object.defineProperty(label, "clientWidth", { value: 250 });
    Object.defineProperty(label, "scrollLeft", {
      get: () => position,
      set: (v: number) => writes.push((position = v)),
    });
    answers.push({ a: "Mira Solano", s: "Paper Satellites of the Northern Harbour" });
    startNowPlaying();
    await settle();
    await advance(2000);
    await advance(1000);
    expect(writes.length).toBeLessThanOrEqual(31);
    expect(position).toBeGreaterThanOrEqual(55);
    expect(position).toBeLessThanOrEqual(62);
    await advance(2000);
    expect(position).toBe(150); // the right end, waiting 2.5 s before turning
    const atEnd = writes.length;
    await advance(2000);
    expect(writes.length).toBe(atEnd);
    await advance(13500); // 18 s after it started the scroll stops
    const stopped = writes.length;
    await advance(3000); // and nothing moves until the next display's start
    expect(position).toBeGreaterThan(0);
    expect(writes.length).toBe(stopped);
  });

  it("right to left scrolls from the right edge into negative offsets, as the engine counts them there", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date", "performance"] });
    const label = document.getElementById("rnoLabels")!;
    label.style.direction = "rtl";
    let position = 0;
    Object.defineProperty(label, "scrollWidth", { value: 400 });
    Object.defineProperty(label, "clientWidth", { value: 250 });
    // Right to left the engine clamps scrollLeft to [-(scrollWidth - clientWidth), 0].
    Object.defineProperty(label, "scrollLeft", {
      get: () => position,
      set: (v: number) => (position = Math.min(0, Math.max(-150, v))),
    });
    answers.push({ a: "ميرا سولانو", s: "أقمار من ورق في ميناء الشمال" });
    startNowPlaying();
    await settle();
    await advance(2000);
    await advance(1000);
    expect(position).toBeLessThanOrEqual(-55);
    expect(position).toBeGreaterThanOrEqual(-62);
    await advance(2000);
    expect(position).toBe(-150); // the left end, the text's end right to left
    await advance(2500 + 1000);
    expect(position).toBeGreaterThan(-150); // on its way back
    label.style.direction = "";
  });
});

describe("applying an answer", () => {
  it("inserts song and artist as text, never as markup", () => {
    const evil = '<img src="x" onerror="window.hacked=1">';
    applyNowPlaying({ a: evil, s: "<b>song</b>" });
    expect(document.getElementById("artistRNO")!.textContent).toBe(evil);
    expect(document.getElementById("songRNO")!.textContent).toBe("<b>song</b>");
    const immersive = document.getElementById("immersiveNowPlaying")!;
    expect(immersive.querySelectorAll("img").length).toBe(0);
    expect(immersive.querySelector("b")!.textContent).toBe(evil);
  });

  it("the same song twice keeps the picture but resets the save-song icon", () => {
    const shown: string[] = [];
    return import("../../src/playback/events").then(({ playerEvents }) => {
      const off = playerEvents.on("artistPicture", ({ address }) => void shown.push(address));
      const answer = { a: "Ola Brekke", s: "Fjord Radio", ia: { o: "http://127.0.0.1:5555/a.png" } };
      applyNowPlaying(answer);
      setIcon(document.getElementById("saveSongButton"), "removeSong");
      applyNowPlaying(answer);
      applyNowPlaying({ a: "Ola Brekke", s: "Fjord Radio" });
      expect(shown).toEqual(["http://127.0.0.1:5555/a.png", "null"]);
      expect(iconOf(document.getElementById("saveSongButton"))).toBe("addSong");
      off();
    });
  });
});
