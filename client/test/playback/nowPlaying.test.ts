// Now-playing polling and display, against the real skeleton and a scripted
// shell answering "RNO".
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { currentStation, resetCurrentStation } from "../../src/service/stations";
import { nowPlaying, resetNowPlayingForSelection, startNowPlaying, applyNowPlaying } from "../../src/playback/nowPlaying";
import { iconOf, setIcon } from "../../src/views/icons";
import { json, preparePage, ServiceShell, settle } from "./helpers";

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
