// Popup-mode stations: the station page opens in the shell's popup window, which is
// closed before the next address opens; a refused popup falls back to the desktop's browser.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { openStreamUrl } from "../../src/playback/engine";
import { MediaState, mediaState, playerTimers, resetPlayer } from "../../src/playback/state";
import { FakeShell } from "../support";
import { preparePage, settle } from "./helpers";

const page = "http://127.0.0.1:5555/streams/7/popup.html";
const mp3 = "http://127.0.0.1:5555/streams/8/live.mp3";
const playIcon = () => document.querySelector("#playButton use")?.getAttribute("href");

let shell: FakeShell;

beforeEach(() => {
  shell = new FakeShell({ "popup.open": () => null, "popup.close": () => null, "opener.open": () => null });
  preparePage(shell);
  resetPlayer();
});
afterEach(() => playerTimers.cancelAll());

describe("popup-mode stations", () => {
  it("open the station page in the popup for each popup-like mode, playing with the pause icon", async () => {
    const descriptors = [{ u: "popup" }, { u: "flash" }, { u: "frame" }, { u: "", u2: "page" }];
    for (const descriptor of descriptors) {
      openStreamUrl(page, { s: page, ...descriptor });
      expect(mediaState()).toBe(MediaState.Playing);
      expect(playIcon()).toBe("#pause");
    }
    await settle();
    expect(shell.named("popup.open").map((c) => c.args)).toEqual(Array(4).fill({ url: page }));
    expect(shell.named("opener.open")).toEqual([]);
  });

  it("close the popup before another address opens, once", async () => {
    openStreamUrl(page, { s: page, u: "popup" });
    openStreamUrl(mp3, { s: mp3, u: "" });
    openStreamUrl(mp3, { s: mp3, u: "" });
    await settle();
    expect(shell.calls.map((c) => c.cmd)).toEqual(["popup.open", "popup.close"]);
    expect(document.querySelector<HTMLAudioElement>("#orvellaPlayer")?.src).toBe(mp3);
  });

  it("fall back to the desktop's browser when the shell refuses the popup", async () => {
    shell.on("popup.open", () => {
      throw new Error("permission denied: popup.open");
    });
    openStreamUrl(page, { s: page, u: "popup" });
    await settle();
    expect(shell.named("opener.open").map((c) => c.args)).toEqual([{ url: page }]);
    expect(mediaState()).toBe(MediaState.Playing);
  });
});
