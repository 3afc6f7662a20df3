// The state machine's timers and the healer, driven by fake timers against
// the real page skeleton, the real dashboard template and a scripted shell.
import { readFileSync } from "node:fs";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { currentStation, resetCurrentStation } from "../../src/service/stations";
import { setTemplateReader } from "../../src/views/skeleton";
import { iconOf } from "../../src/views/icons";
import { loadDashboard } from "../../src/playback/dashboard";
import { liveSwitchOn, markDashboard } from "../../src/playback/dashboardFlags";
import { playerEvents } from "../../src/playback/events";
import { healer, resetHealerCounts } from "../../src/playback/healer";
import { _error, _paused, _playing, BLANK_CLIP, createMediaElement, onConnecting, onStalled } from "../../src/playback/machine";
import { MediaState, player, playerTimers, resetPlayer } from "../../src/playback/state";
import { staticDir } from "../support";
import { json, preparePage, ServiceShell, settle } from "./helpers";

let shell: ServiceShell;
/** The service's status endpoint answers (false: the service is away). */
let serviceUp = true;

beforeEach(async () => {
  vi.useFakeTimers();
  serviceUp = true;
  shell = new ServiceShell((action) =>
    action.endsWith("status.php") ? (serviceUp ? { status: 200, body: "ok" } : { status: 502, body: "" }) : json({}),
  );
  preparePage(shell);
  resetPlayer();
  resetCurrentStation();
  resetHealerCounts();
  markDashboard("loaded", false);
  Object.assign(currentStation, { id: 7, name: "Test FM", stream: "http://127.0.0.1:5555/streams/7/live.mp3", streamHQ: "" });
  player.intent = true;
  setTemplateReader(async (file) => readFileSync(path.join(staticDir, file), "utf8"));
  await loadDashboard();
});
afterEach(() => {
  playerTimers.cancelAll();
  vi.useRealTimers();
});

const icon = () => iconOf(document.getElementById("playButton"));

/** The element's position from now on: moving with the clock (a stream that plays) or held at one point. */
function holdPosition(media: HTMLAudioElement, moving: boolean): void {
  const since = Date.now();
  Object.defineProperty(media, "currentTime", { configurable: true, get: () => 0.13 + (moving ? (Date.now() - since) / 1000 : 0) });
}

describe("state handlers and their timers", () => {
  it.each([
    { name: "connecting fails after 16 s without playing", run: onConnecting, before: 15999, after: 1, state: MediaState.Failed },
    { name: "a stall fails after 16 s without playing", run: onStalled, before: 15999, after: 1, state: MediaState.Failed },
    {
      name: "playing cancels the connect timeout",
      run: () => {
        onConnecting();
        _playing();
      },
      before: 15999,
      after: 10000,
      state: MediaState.Playing,
    },
  ])("$name", async ({ run, before, after, state }) => {
    run();
    vi.advanceTimersByTime(before);
    expect(player.state).not.toBe(MediaState.Failed);
    vi.advanceTimersByTime(after);
    await settle();
    expect(player.state).toBe(state);
  });

  it("a failure shows the buffering icon 50 ms later and switches the live switch off", async () => {
    onConnecting();
    expect(liveSwitchOn()).toBe(true);
    vi.advanceTimersByTime(16000);
    expect(player.state).toBe(MediaState.Failed);
    expect(liveSwitchOn()).toBe(false);
    vi.advanceTimersByTime(50);
    expect(icon()).toBe("buffering");
  });

  it("pausing switches the live switch off after 2 s; playing before that keeps it on", () => {
    onConnecting();
    _playing();
    expect(icon()).toBe("pause");
    _paused();
    expect(icon()).toBe("play");
    vi.advanceTimersByTime(1999);
    expect(liveSwitchOn()).toBe(true);
    vi.advanceTimersByTime(1);
    expect(liveSwitchOn()).toBe(false);

    onConnecting();
    _paused();
    vi.advanceTimersByTime(1000);
    _playing();
    vi.advanceTimersByTime(5000);
    expect(liveSwitchOn()).toBe(true);
  });

  it("six seconds of steady play zero the consecutive reopenings", () => {
    healer.consecutive = 2;
    _playing();
    vi.advanceTimersByTime(5999);
    expect(healer.consecutive).toBe(2);
    vi.advanceTimersByTime(1);
    expect(healer.consecutive).toBe(0);
  });

  // The web view dispatches an error event queued for the element's previous source (the
  // silent clip) after a stream replaced it; the stream's own load has cleared the error.
  it.each([
    { name: "an error event of a source replaced since (no error on the element) leaves the stream connecting", code: null, state: MediaState.Buffering },
    { name: "a network error of the stream fails it", code: 2, state: MediaState.Failed },
    { name: "a decode error of the stream fails it", code: 3, state: MediaState.Failed },
  ])("$name", ({ code, state }) => {
    const media = createMediaElement();
    const failed = vi.fn();
    const off = playerEvents.on("failed", failed);
    media.src = currentStation.stream;
    onConnecting();
    Object.defineProperty(media, "error", { configurable: true, get: () => (code === null ? null : { code, message: "" }) });
    media.dispatchEvent(new Event("error"));
    off();
    expect(player.state).toBe(state);
    expect(failed).toHaveBeenCalledTimes(state === MediaState.Failed ? 1 : 0);
  });
});

describe("the healer", () => {
  const restarts = () => healer.perSelection;

  it("does not reopen a stream that stalls for ten seconds and then plays", () => {
    _playing();
    onStalled();
    vi.advanceTimersByTime(10000);
    _playing();
    vi.advanceTimersByTime(60000);
    expect(restarts()).toBe(0);
    expect(playerTimers.pending("healer")).toBe(false);
  });

  it("reopens a stream that stays stalled at its second tick, and gives up at the third stall in a row", async () => {
    _playing();
    onStalled();
    vi.advanceTimersByTime(8000); // stall timer starts the healer
    expect(playerTimers.pending("healer")).toBe(true);
    vi.advanceTimersByTime(4000); // first tick only takes the snapshot
    expect(restarts()).toBe(0);
    vi.advanceTimersByTime(4000); // second tick compares: no progress → reopen
    expect(restarts()).toBe(1);
    vi.advanceTimersByTime(30);
    await settle();
    // Reopened: the stream is handed to the element again.
    expect(player.media?.src).toBe(currentStation.stream);

    onStalled(); // the reopened stream stalls again before playing steadily
    vi.advanceTimersByTime(16030);
    expect([healer.perSelection, healer.consecutive]).toEqual([2, 2]);

    onStalled();
    vi.advanceTimersByTime(8000); // two reopenings in a row: no healer this time
    expect(healer.consecutive).toBe(0);
    expect(playerTimers.pending("healer")).toBe(false);
    vi.advanceTimersByTime(8000);
    expect(player.state).toBe(MediaState.Failed);
    expect(healer.perSelection).toBe(2);
  });

  it("shows the quality notice with the two desktop reasons after three reopenings of one selection", () => {
    const shown = (id: string) => document.getElementById(id)?.style.display;
    for (let i = 0; i < 3; i++) {
      expect(shown("failingNetwork")).toBe("none");
      _playing();
      onStalled();
      vi.advanceTimersByTime(16030);
      holdPosition(player.media!, true);
      _playing();
      vi.advanceTimersByTime(6000);
    }
    expect(healer.perSelection).toBe(3);
    expect(shown("failingNetwork")).toBe("block");
    const reasons = Array.from(document.getElementById("reasonsQuality")!.children).map((li) => (li as HTMLElement).style.display);
    expect(reasons).toEqual(["none", "none", "block", "block"]);
  });

  it.each([
    { name: "a stream that says it plays but holds its position for six seconds is reopened", moving: false, src: "stream", reopened: 1 },
    { name: "a stream whose position moves is left alone", moving: true, src: "stream", reopened: 0 },
    { name: "the silent clip between streams is no stream to reopen", moving: false, src: "blank", reopened: 0 },
  ])("$name", async ({ moving, src, reopened }) => {
    const media = createMediaElement();
    // The first opening's address, so that the reopening shows as a new one.
    media.src = src === "blank" ? BLANK_CLIP : `${currentStation.stream}?first`;
    holdPosition(media, moving);
    healer.consecutive = 1;
    _playing();
    vi.advanceTimersByTime(5999);
    expect(restarts()).toBe(0);
    vi.advanceTimersByTime(1);
    expect(restarts()).toBe(reopened);
    vi.advanceTimersByTime(30);
    await settle();
    if (reopened) {
      // The same address is opened again and followed as a new start.
      expect(player.media?.src).toBe(currentStation.stream);
    } else {
      expect(healer.consecutive).toBe(0);
    }
  });

  it("stops reopening a stream that holds its position after three reopenings in a row", () => {
    const media = createMediaElement();
    media.src = currentStation.stream;
    holdPosition(media, false);
    healer.consecutive = 3;
    _playing();
    vi.advanceTimersByTime(60000);
    expect(restarts()).toBe(0);
  });

  it("never reopens a popup station", () => {
    currentStation.playMode = "popup";
    _playing();
    onStalled();
    vi.advanceTimersByTime(30000);
    expect(restarts()).toBe(0);
  });

  it("a stream that failed while the service was away is reopened once the service answers again, and only then", async () => {
    const opened = () => player.media?.src === currentStation.stream;
    _playing();
    serviceUp = false;
    _error(); // the stream broke off with the service
    await vi.advanceTimersByTimeAsync(42000);
    expect(player.state).toBe(MediaState.Failed);
    expect(restarts()).toBe(0);
    expect(opened()).toBe(false);
    serviceUp = true;
    // The healer's next test (every 8 s) finds the service and reopens the stream.
    await vi.advanceTimersByTimeAsync(8100);
    expect(restarts()).toBe(1);
    expect(opened()).toBe(true);
    expect(player.state).not.toBe(MediaState.Failed);
  });

  it("a reopened stream whose connection is refused (a failure, no stall) is reopened once more, then left failed", async () => {
    // The refused stream never plays.
    vi.spyOn(HTMLMediaElement.prototype, "play").mockResolvedValue(undefined);
    _playing();
    onStalled();
    await vi.advanceTimersByTimeAsync(16100); // the healer's first test reopens, as the connect timeout fails it
    expect(restarts()).toBe(1);
    await vi.advanceTimersByTimeAsync(16000); // the reopened stream's connect timeout
    expect(player.state).toBe(MediaState.Failed);
    await vi.advanceTimersByTimeAsync(8100);
    expect(restarts()).toBe(2);
    await vi.advanceTimersByTimeAsync(16000 + 60000);
    expect(player.state).toBe(MediaState.Failed);
    expect(restarts()).toBe(2);
    expect(playerTimers.pending("healer")).toBe(false);
    vi.restoreAllMocks();
  });

  it.each([
    { name: "a paused player", act: () => _paused() },
    { name: "another station selected", act: () => playerEvents.emit("stationSelected", { id: 8, options: {} }) },
  ])("no reopening after a failure while the service was away for $name", async ({ act }) => {
    _playing();
    serviceUp = false;
    _error();
    await vi.advanceTimersByTimeAsync(10000);
    act();
    serviceUp = true;
    await vi.advanceTimersByTimeAsync(30000);
    expect(restarts()).toBe(0);
  });
});
