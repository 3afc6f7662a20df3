// Player-bar messages, volume bands, listened time, the suggestion title,
// the page scrape and the status texts: small rules, each as a table.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { endPlayerBarMessage, flashPlayerBarMessage } from "../../src/playback/playerBar";
import { applyVolume, attachVolumeHandlers, closeVolumeSlider, volumeSymbolFor } from "../../src/playback/volume";
import { formatListened } from "../../src/playback/ticker";
import { suggestionTitle } from "../../src/playback/dashboard";
import { findStreamInPage, isValidAddress } from "../../src/playback/engine";
import { lyricsSearchAddress, songForLyrics } from "../../src/playback/controls";
import { statusBody } from "../../src/views/notices";
import { loadLook } from "../../src/service/status";
import { readSynced } from "../../src/runtime/settings";
import { iconOf } from "../../src/views/icons";
import { json, preparePage, ServiceShell } from "./helpers";

beforeEach(() => {
  vi.useFakeTimers();
  preparePage(new ServiceShell(() => json({})));
  localStorage.clear();
});
afterEach(() => {
  endPlayerBarMessage();
  vi.useRealTimers();
});

const display = (id: string) => document.getElementById(id)!.style.display;

describe("player-bar messages", () => {
  it("shows the message one second later for its duration, then restores the station name", () => {
    const state = document.getElementById("playerState")!;
    const name = document.getElementById("radioname")!;
    flashPlayerBarMessage(state, name, 4000);
    vi.advanceTimersByTime(999);
    expect(display("playerState")).not.toBe("block");
    vi.advanceTimersByTime(201);
    expect([display("playerState"), display("radioname")]).toEqual(["block", "none"]);
    vi.advanceTimersByTime(4200);
    expect([display("playerState"), display("radioname")]).toEqual(["none", "block"]);
  });

  it("a second call cancels the message on show and starts its own", () => {
    const state = document.getElementById("playerState")!;
    const name = document.getElementById("radioname")!;
    state.textContent = "first";
    flashPlayerBarMessage(state, name, 30000);
    vi.advanceTimersByTime(1200);
    expect(display("playerState")).toBe("block");
    flashPlayerBarMessage(state, name, 4000);
    // The first one ended at once: the name is back.
    expect([display("playerState"), display("radioname")]).toEqual(["none", "block"]);
    vi.advanceTimersByTime(1200);
    expect(display("playerState")).toBe("block");
    vi.advanceTimersByTime(4200);
    expect([display("playerState"), display("radioname")]).toEqual(["none", "block"]);
  });

  /** Which of the three bar texts are on show. */
  const shown = () => ["radioname", "nowplaying", "playerState"].filter((id) => !["none", ""].includes(display(id)));

  it("a message over the song shown in place of the name gives back the song alone; ending it brings the name", () => {
    const state = document.getElementById("playerState")!;
    const name = document.getElementById("radioname")!;
    const song = document.getElementById("nowplaying")!;
    flashPlayerBarMessage(song, name, 18000);
    vi.advanceTimersByTime(1200);
    expect(shown()).toEqual(["nowplaying"]);
    // A timer set or cancelled while the song shows: its message stands in for the song.
    state.textContent = "Timer off";
    flashPlayerBarMessage(state, song, 4000);
    expect(shown()).toEqual(["nowplaying"]);
    vi.advanceTimersByTime(1200);
    expect(shown()).toEqual(["playerState"]);
    vi.advanceTimersByTime(4200);
    expect(shown()).toEqual(["nowplaying"]);
    // The song's turn ends like any other (a new station, the next caption): the name alone returns.
    endPlayerBarMessage();
    expect(shown()).toEqual(["radioname"]);
  });

  it("ending a message that covers the song, before or while it shows, brings the name alone", () => {
    const state = document.getElementById("playerState")!;
    const name = document.getElementById("radioname")!;
    const song = document.getElementById("nowplaying")!;
    for (const wait of [500, 1500]) {
      flashPlayerBarMessage(song, name, 18000);
      vi.advanceTimersByTime(1200);
      flashPlayerBarMessage(state, song, 4000);
      vi.advanceTimersByTime(wait);
      endPlayerBarMessage();
      expect(shown()).toEqual(["radioname"]);
    }
  });
});

describe("volume", () => {
  it("focus on the volume button moves on to the slider shown in its place; closing the slider gives the button focus back", () => {
    attachVolumeHandlers();
    const symbol = document.getElementById("volumesymbol")!;
    symbol.focus();
    expect([display("volumeslider"), display("volumesymbol"), document.activeElement?.id]).toEqual(["block", "none", "volumeslider"]);
    expect(closeVolumeSlider()).toBe(true);
    expect([display("volumeslider"), display("volumesymbol"), document.activeElement?.id]).toEqual(["none", "", "volumesymbol"]);
  });

  const slider = () => document.getElementById("volumeslider")!;
  const symbol = () => document.getElementById("volumesymbol")!;

  it.each([13, 32, 142, 195])("key %i released on the volume button opens the slider and moves focus in", (code) => {
    attachVolumeHandlers();
    symbol().focus();
    // Closed again: focus goes back to the button without opening it.
    expect(closeVolumeSlider()).toBe(true);
    expect([display("volumeslider"), document.activeElement?.id]).toEqual(["none", "volumesymbol"]);
    const event = new KeyboardEvent("keyup", { bubbles: true });
    Object.defineProperty(event, "keyCode", { value: code });
    symbol().dispatchEvent(event);
    expect([display("volumeslider"), document.activeElement?.id]).toEqual(["block", "volumeslider"]);
  });

  it.each([
    { how: "focus moved on from it", show: () => symbol().focus(), leave: (tile: HTMLElement) => tile.focus() },
    {
      how: "the pointer left it",
      show: () => symbol().dispatchEvent(new Event("mouseenter")),
      leave: () => slider().dispatchEvent(new Event("mouseleave")),
    },
  ])("a slider on its way out ($how) is no back step: the key goes on and focus stays", ({ show, leave }) => {
    attachVolumeHandlers();
    const tile = document.createElement("div");
    tile.tabIndex = 0;
    document.body.appendChild(tile);
    show();
    expect(display("volumeslider")).toBe("block");
    if (document.activeElement !== slider()) tile.focus();
    leave(tile);
    vi.advanceTimersByTime(900);
    // Still on show, fading out on its own.
    expect(display("volumeslider")).toBe("block");
    expect(closeVolumeSlider()).toBe(false);
    expect(document.activeElement).toBe(tile);
    vi.advanceTimersByTime(200);
    expect([display("volumeslider"), display("volumesymbol"), closeVolumeSlider()]).toEqual(["none", "", false]);
  });

  it.each([
    {
      how: "the pointer leaves while focus stays on it",
      first: () => slider().dispatchEvent(new Event("mouseleave")),
      second: (tile: HTMLElement) => tile.focus(),
    },
    {
      how: "focus leaves while the pointer stays on it",
      first: (tile: HTMLElement) => tile.focus(),
      second: () => slider().dispatchEvent(new Event("mouseleave")),
    },
  ])("$how: it stays on show, and hides 1000 ms after the other has left too", ({ first, second }) => {
    attachVolumeHandlers();
    const tile = document.createElement("div");
    tile.tabIndex = 0;
    document.body.appendChild(tile);
    // Hovered and clicked: the pointer and focus are both on it.
    symbol().dispatchEvent(new Event("mouseenter"));
    slider().dispatchEvent(new Event("mouseenter"));
    slider().focus();
    first(tile);
    vi.advanceTimersByTime(5000);
    expect([display("volumeslider"), display("volumesymbol")]).toEqual(["block", "none"]);
    second(tile);
    vi.advanceTimersByTime(900);
    expect(display("volumeslider")).toBe("block");
    vi.advanceTimersByTime(200);
    expect([display("volumeslider"), display("volumesymbol")]).toEqual(["none", ""]);
  });

  it("closed with the back key under the pointer, shown again from the keyboard: it hides once focus leaves", () => {
    attachVolumeHandlers();
    const tile = document.createElement("div");
    tile.tabIndex = 0;
    document.body.appendChild(tile);
    symbol().dispatchEvent(new Event("mouseenter"));
    slider().dispatchEvent(new Event("mouseenter"));
    expect(closeVolumeSlider()).toBe(true);
    // Hidden under the pointer: no leave event came. Enter on the button (which has focus back) shows it again.
    const enter = new KeyboardEvent("keyup", { key: "Enter" });
    Object.defineProperty(enter, "keyCode", { value: 13 });
    symbol().dispatchEvent(enter);
    expect([display("volumeslider"), document.activeElement?.id]).toEqual(["block", "volumeslider"]);
    tile.focus();
    vi.advanceTimersByTime(1100);
    expect([display("volumeslider"), display("volumesymbol")]).toEqual(["none", ""]);
  });

  it("a slider the pointer shows is a back step while the pointer stays on it", () => {
    attachVolumeHandlers();
    symbol().dispatchEvent(new Event("mouseenter"));
    vi.advanceTimersByTime(5000);
    expect(display("volumeslider")).toBe("block");
    expect(closeVolumeSlider()).toBe(true);
    expect(display("volumeslider")).toBe("none");
  });

  it.each([
    [0, "volume0"],
    [1, "volume1"],
    [39, "volume1"],
    [40, "volume2"],
    [79, "volume2"],
    [80, "volume3"],
    [100, "volume3"],
  ])("slider %i shows %s and is saved 800 ms after the last change", (value, symbol) => {
    const slider = document.getElementById("volumeslider") as HTMLInputElement;
    slider.value = String(value);
    applyVolume(-1);
    expect(iconOf(document.getElementById("volumesymbol"))).toBe(symbol);
    expect(volumeSymbolFor(value / 100)).toBe(symbol);
    vi.advanceTimersByTime(799);
    expect(readSynced("volume")).toBe(null);
    vi.advanceTimersByTime(1);
    expect(Number(readSynced("volume"))).toBeCloseTo(value / 100);
  });

  it("a transient change is neither shown in the symbol nor saved", () => {
    applyVolume(0.1, true);
    vi.advanceTimersByTime(1000);
    expect(iconOf(document.getElementById("volumesymbol"))).toBe("volume3");
    expect(readSynced("volume")).toBe(null);
  });
});

describe("small rules", () => {
  it.each([
    [0, "00:00"],
    [59, "00:59"],
    [3599, "59:59"],
    [3600, "01:00:00"],
    [3725, "01:02:05"],
  ])("listened time %i s reads %s", (seconds, text) => {
    expect(formatListened(seconds)).toBe(text);
  });

  const fifty = "x".repeat(50);
  it.each([
    [null, 1000, "Tune in"],
    ["", 400, "Tune in"],
    // "jazz" has a name that is the same in every language.
    ["jazz,rock", 1000, "Tune in Jazz"],
    [`${fifty},pop`, 400, `Tune in ${"x".repeat(38)}.`],
    [fifty, 480, `Tune in ${fifty}`],
  ])("suggestion title for genres %j at %i px", (genres, width, title) => {
    expect(suggestionTitle(genres, width)).toBe(title);
  });

  it.each([
    ["http://a.example/stream", true],
    ["//cdn.example/live", true],
    ["mms://radio.example/x", true],
    ["files.example/a.mp3", false],
    ["http://a.b", false],
    ["", false],
  ])("address %j valid: %s", (address, valid) => {
    expect(isValidAddress(address)).toBe(valid);
  });

  it.each([
    ['{"stream":"http:\\/\\/s.example\\/live.mp3?x=1&amp;y=2"}', "http://s.example/", "http://s.example/live.mp3?x=1&y=2"],
    ['<audio src="//s.example/a.aac">', "//s.example/", "https://s.example/a.aac"],
    ["<p>nothing here</p>", "http://s.example/", ""],
  ])("page scrape of %j", (page, prefix, found) => {
    expect(findStreamInPage(page, prefix, "https://station.example/player")).toBe(found);
  });

  it.each([
    ["Song feat. Someone", "Song"],
    ["Song (feat. Someone)", "Song"],
    ["Song(featuring X)", "Song"],
    ["  Plain Song  ", "Plain Song"],
  ])("lyrics search cuts %j to %j", (song, cut) => {
    expect(songForLyrics(song)).toBe(cut);
    expect(lyricsSearchAddress(song, "A & B")).toBe(
      `https://www.google.com/search?q=${encodeURIComponent(cut)}%20A%20%26%20B lyrics`,
    );
  });

  it.each([
    [{ status: 200, text: "maintenance" }, ["Orvella services are under maintenance."], 1],
    [{ status: 200, text: "ok" }, ["Possible reasons:"], 4],
    [{ status: 503, text: "" }, ["Possible reasons:"], 3],
    [null, ["Generic network error. You can try the following:"], 5],
  ])("status %j gives the notice body", (reading, start, lines) => {
    const body = statusBody(reading);
    expect(body.length).toBe(lines);
    expect(body[0]).toContain(start[0]!.slice(0, 12));
    for (const line of body.slice(1)) expect(line.startsWith("• ")).toBe(true);
  });

  it.each([
    ["low", "about.state.1", "#42ca30"],
    ["overloaded", "about.state.6", "#ca3030"],
    ["mediumhigh", "about.state.3", "#83ca30"],
  ])("service load %s shows %s in %s", (level, key, colour) => {
    expect(loadLook(level)).toEqual({ key, colour });
  });
  it("an unknown load level shows nothing", () => expect(loadLook("purple")).toBe(null));
});
