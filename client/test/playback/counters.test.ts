// The one-second counters (listened time and data) against a clock that runs
// on while the page's timers fire seldom, as they do on a hidden page.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { currentStation, resetCurrentStation } from "../../src/service/stations";
import { dataCounter, startDataInterval, stopDataInterval } from "../../src/playback/dataUsage";
import { _paused, _playing, BLANK_CLIP } from "../../src/playback/machine";
import { player, resetPlayer } from "../../src/playback/state";
import { listenedSeconds, resetListening, startTicker, stopTicker } from "../../src/playback/ticker";
import { json, preparePage, ServiceShell } from "./helpers";

const RATE = (128 / 8) * 1024;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  preparePage(new ServiceShell(() => json({})));
  resetPlayer();
  resetCurrentStation();
  Object.assign(currentStation, { id: 7, bitrate: 128, bitrateHQ: 0 });
  dataCounter.bytes = 0;
  resetListening();
});
afterEach(() => {
  stopTicker();
  stopDataInterval();
  vi.useRealTimers();
});

/** `seconds` of wall clock during which the page's timers fire only every `every` seconds. */
function passThrottled(seconds: number, every: number): void {
  for (let s = 0; s < seconds; s += every) {
    vi.setSystemTime(Date.now() + (every - 1) * 1000);
    vi.advanceTimersByTime(1000);
  }
}

describe("counted from the clock", () => {
  it.each([1, 2, 5])("90 s of play with timers firing every %i s count 90 s listened and 90 s of data", (every) => {
    startTicker();
    startDataInterval();
    _playing();
    passThrottled(90, every);
    expect(listenedSeconds()).toBe(90);
    expect(dataCounter.bytes).toBe(90 * RATE);
  });

  it("paused time is not listened time, and a machine asleep for an hour adds at most a minute", () => {
    startTicker();
    startDataInterval();
    _playing();
    passThrottled(10, 1);
    _paused();
    passThrottled(30, 1);
    expect(listenedSeconds()).toBe(10);
    _playing();
    vi.setSystemTime(Date.now() + 3600 * 1000);
    vi.advanceTimersByTime(1000);
    expect(listenedSeconds()).toBeLessThanOrEqual(10 + 61);
  });

  it("a paused stream that stays open counts at its rate; one that ended or was dropped counts nothing", () => {
    const media = document.createElement("audio");
    player.media = media;
    media.src = "http://127.0.0.1:5555/streams/7/live.mp3";
    startDataInterval();
    _playing();
    _paused();
    passThrottled(20, 2);
    expect(dataCounter.bytes).toBe(20 * RATE);
    player.streamEnded = true;
    passThrottled(10, 1);
    expect(dataCounter.bytes).toBe(20 * RATE);
    player.streamEnded = false;
    media.src = `http://127.0.0.1:5555/${BLANK_CLIP}`;
    passThrottled(10, 1);
    expect(dataCounter.bytes).toBe(20 * RATE);
  });
});
