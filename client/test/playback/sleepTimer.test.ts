// The sleep timer against the real dashboard template, with fake timers and a
// fake clock: the fade, the end, cancelling at every phase, the page's night
// look, clock jumps (a suspend that passes the end) and the custom entry.
import { readFileSync } from "node:fs";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { readSynced } from "../../src/runtime/settings";
import { applyStrings, setStringTable } from "../../src/runtime/strings";
import { currentStation, resetCurrentStation } from "../../src/service/stations";
import { iconOf } from "../../src/views/icons";
import { togglePlayback } from "../../src/playback/engine";
import { _playing } from "../../src/playback/machine";
import { setTemplateReader } from "../../src/views/skeleton";
import { setNightMode, themeState } from "../../src/views/themes";
import { enterKeyboardMode, leaveKeyboardMode } from "../../src/views/input";
import { loadDashboard } from "../../src/playback/dashboard";
import { markDashboard } from "../../src/playback/dashboardFlags";
import {
  cancelSleepTimer,
  customMinutes,
  fadeLevel,
  MAX_MINUTES,
  openTimerMenu,
  prepareTimerMenu,
  resetSleepTimer,
  sleepTimerPhase,
  startSleepTimer,
} from "../../src/playback/sleepTimer";
import { MediaState, mediaState, player, playerTimers, resetPlayer } from "../../src/playback/state";
import { staticDir } from "../support";
import { json, preparePage, ServiceShell } from "./helpers";

const STREAM = "http://127.0.0.1:5555/streams/7/live.mp3";
let media: HTMLAudioElement;

const byId = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;
const text = (id: string) => byId(id).textContent;
const shown = (id: string) => byId(id).style.display !== "none";

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  vi.setSystemTime(new Date("2026-03-01T22:00:00Z"));
  preparePage(new ServiceShell(() => json({})));
  localStorage.clear();
  resetPlayer();
  resetCurrentStation();
  resetSleepTimer();
  themeState.scheme = 1;
  setNightMode(false, false);
  markDashboard("loaded", false);
  setTemplateReader(async (file) => readFileSync(path.join(staticDir, file), "utf8"));
  await loadDashboard();
  markDashboard("shown", true);
  media = document.createElement("audio");
  media.src = STREAM;
  media.volume = 0.8;
  player.media = media;
  player.intent = true;
  byId<HTMLInputElement>("volumeslider").value = "80";
});
afterEach(() => {
  resetSleepTimer();
  playerTimers.cancelAll();
  markDashboard("shown", false);
  vi.useRealTimers();
});

/** Lets every timer left run out (messages, slides); the sleep timer's own must be gone by then. */
function drain(): void {
  vi.advanceTimersByTime(20000);
}

describe("the timer runs out", () => {
  it("counts the minutes down, fades from the slider's level in steps of 0.01 every 140 ms, then drops the stream", () => {
    startSleepTimer(1);
    expect(shown("timerStatus")).toBe(true);
    expect(text("timerTime")).toBe("1");
    expect(text("sleepTimerLabel")).toBe("Turn off timer");
    vi.advanceTimersByTime(1000);
    expect(text("playerState")).toBe("Timer set for 1 minutes");

    // 60 050 ms in all; the fade begins at the first countdown step with 15 s or less left (14 050 ms).
    vi.advanceTimersByTime(44999);
    expect(media.volume).toBe(0.8);
    expect(sleepTimerPhase()).toBe("running");
    vi.advanceTimersByTime(1);
    expect(sleepTimerPhase()).toBe("fading");
    expect(text("timerTime")).toBe("0");
    for (const [after, level] of [
      [140, 0.79],
      [140 * 9, 0.7],
      [140 * 40, 0.3],
    ] as const) {
      vi.advanceTimersByTime(after);
      expect(media.volume).toBeCloseTo(level, 5);
    }
    vi.advanceTimersByTime(1000);
    expect(text("playerState")).toBe("Time's up. Later!");
    // 80 steps: silent 11.2 s after the fade began, still before the end.
    vi.advanceTimersByTime(140 * 30 - 1000);
    expect(media.volume).toBe(0);
    expect(media.src).toBe(STREAM);
    expect(player.intent).toBe(true);

    vi.advanceTimersByTime(60050 - 46000 - 11200);
    expect(sleepTimerPhase()).toBe("expired");
    expect(media.src).toMatch(/assets\/audio\/blank\.mp3$/);
    expect(player.intent).toBe(false);
    // Expired stays set until cancelled, and runs no timer meanwhile.
    expect(text("sleepTimerLabel")).toBe("Turn off timer");
    drain();
    expect(vi.getTimerCount()).toBe(0);
    expect(sleepTimerPhase()).toBe("expired");
  });

  it("its end leaves the player Paused with the play icon, and play opens the station's stream again at the slider's level", async () => {
    Object.assign(currentStation, { id: 7, name: "Test FM", stream: STREAM, streamHQ: "" });
    _playing();
    expect(iconOf(byId("playButton"))).toBe("pause");
    startSleepTimer(1);
    vi.advanceTimersByTime(60050);
    expect(sleepTimerPhase()).toBe("expired");
    expect(media.src).toMatch(/assets\/audio\/blank\.mp3$/);
    // The web view drops the "pause" event of a stream replaced at once: the player must not wait for it.
    expect(mediaState()).toBe(MediaState.Paused);
    expect(iconOf(byId("playButton"))).toBe("play");
    vi.spyOn(media, "play").mockResolvedValue(undefined);
    togglePlayback();
    expect(media.src).toBe(STREAM);
    expect(media.volume).toBeCloseTo(0.8, 5);
    expect(player.intent).toBe(true);
  });

  it.each([
    { from: 0.8, ms: 0, level: 0.8 },
    { from: 0.8, ms: 139, level: 0.8 },
    { from: 0.8, ms: 140 * 79, level: 0.01 },
    { from: 0.8, ms: 140 * 80, level: 0 },
    { from: 0.05, ms: 140 * 80, level: 0 },
  ])("the fade at $ms ms from $from is $level", ({ from, ms, level }) => {
    expect(fadeLevel(from, ms)).toBeCloseTo(level, 5);
  });
});

describe("cancelling", () => {
  // [phase name, ms after starting a one-minute timer]
  it.each([
    ["running", 10000],
    ["fading", 50000],
    ["fading", 58500],
    ["expired", 61000],
  ] as const)("while %s (%i ms in) restores the volume and the look, and leaves no timer", (phase, at) => {
    startSleepTimer(1);
    vi.advanceTimersByTime(at);
    expect(sleepTimerPhase()).toBe(phase);
    cancelSleepTimer();
    expect(media.volume).toBe(0.8);
    expect(byId<HTMLInputElement>("volumeslider").value).toBe("80");
    expect(shown("timerStatus")).toBe(false);
    expect(text("timerTime")).toBe("");
    expect(text("sleepTimerLabel")).toBe("Set timer");
    expect(themeState.nightMode).toBe(false);
    vi.advanceTimersByTime(1000);
    expect(text("playerState")).toBe("Timer off");
    drain();
    expect(vi.getTimerCount()).toBe(0);
    expect(sleepTimerPhase()).toBe("idle");
  });

  it("a new time while fading starts over at the listener's volume", () => {
    startSleepTimer(1);
    vi.advanceTimersByTime(52000);
    expect(media.volume).toBeLessThan(0.8);
    startSleepTimer(5);
    expect(media.volume).toBe(0.8);
    expect(sleepTimerPhase()).toBe("running");
    vi.advanceTimersByTime(60000);
    expect(media.volume).toBe(0.8);
  });
});

describe("the player bar's mark", () => {
  /** The mark as a listener meets it: shown or not, the number on show, and its accessible name. */
  function barTimer() {
    const mark = byId("barTimer");
    const name = mark.getAttribute("aria-labelledby")!.split(" ").map((id) => text(id)).join(" ");
    return { shown: shown("barTimer"), time: text("barTimerTime"), name };
  }

  it("shows the rounded minutes at every step, with the dashboard closed, and reads 0 after the end", () => {
    markDashboard("shown", false);
    expect(barTimer().shown).toBe(false);
    startSleepTimer(3);
    expect(shown("timerStatus")).toBe(false);
    // 180 050 ms in all; [ms since the start, minutes shown, name]
    let at = 0;
    for (const [ms, time, name] of [
      [0, "3", "3 minutes"],
      [1000, "3", "3 minutes"],
      [30000, "3", "3 minutes"],
      [31000, "2", "2 minutes"],
      [91000, "1", "1 minute"],
      [151000, "0", "0 minutes"],
      [170000, "0", "0 minutes"],
      [181000, "0", "0 minutes"],
    ] as const) {
      vi.advanceTimersByTime(ms - at);
      at = ms;
      expect(barTimer(), `${ms} ms in`).toEqual({ shown: true, time, name });
      expect(text("timerTime"), `${ms} ms in`).toBe(time);
    }
    expect(sleepTimerPhase()).toBe("expired");
    drain();
    expect(vi.getTimerCount()).toBe(0);
    expect(barTimer()).toEqual({ shown: true, time: "0", name: "0 minutes" });
  });

  it.each([
    ["running", 10000],
    ["fading", 50000],
    ["expired", 61000],
  ] as const)("is hidden once cancelled while %s, and back at the next timer", (phase, at) => {
    startSleepTimer(1);
    vi.advanceTimersByTime(at);
    expect(sleepTimerPhase()).toBe(phase);
    expect(barTimer().shown).toBe(true);
    cancelSleepTimer();
    expect(barTimer()).toMatchObject({ shown: false, time: "" });
    startSleepTimer(5);
    expect(barTimer()).toEqual({ shown: true, time: "5", name: "5 minutes" });
  });

  it("keeps its unit across a language change", () => {
    startSleepTimer(1);
    const english = JSON.parse(readFileSync(path.join(staticDir, "system/strings/en/resources.resjson"), "utf8"));
    setStringTable({ ...english, "timer.minute": "Minute", "timer.minutes": "Minuten" });
    applyStrings(document.body);
    expect(barTimer().name).toBe("1 Minute");
    vi.advanceTimersByTime(31000);
    expect(barTimer().name).toBe("0 Minuten");
  });
});

describe("night mode", () => {
  it("darkens without storing, and cancelling turns it off again", () => {
    startSleepTimer(5);
    expect(themeState.nightMode).toBe(true);
    expect(readSynced("lightsOff")).toBeNull();
    cancelSleepTimer();
    expect(themeState.nightMode).toBe(false);
    expect(readSynced("lightsOff")).toBeNull();
  });

  it.each([
    { name: "was on before the timer", before: true },
    { name: "was switched on while the timer ran", before: false },
  ])("cancelling turns night mode off also when the listener's own ($name), leaving the stored choice", ({ before }) => {
    if (before) setNightMode(true);
    startSleepTimer(5);
    if (!before) setNightMode(true);
    cancelSleepTimer();
    expect(themeState.nightMode).toBe(false);
    expect(readSynced("lightsOff")).toBe(true);
  });

  it.each([2, 17])("leaves dark scheme %i as it is", (scheme) => {
    themeState.scheme = scheme;
    startSleepTimer(5);
    expect(themeState.nightMode).toBe(false);
    cancelSleepTimer();
    expect(themeState.nightMode).toBe(false);
  });
});

describe("the clock, not the count of ticks", () => {
  it("a suspend that passes the end stops the sound at the first step after waking", () => {
    startSleepTimer(30);
    vi.advanceTimersByTime(5000);
    // Asleep: the wall clock moves 40 minutes, the page's timers do not.
    vi.setSystemTime(Date.now() + 40 * 60000);
    expect(media.src).toBe(STREAM);
    vi.advanceTimersByTime(1000);
    expect(sleepTimerPhase()).toBe("expired");
    expect(media.src).toMatch(/blank\.mp3$/);
    expect(media.volume).toBe(0);
  });

  it("a suspend that wakes inside the fade resumes it at the level the clock says", () => {
    startSleepTimer(10);
    vi.setSystemTime(Date.now() + 10 * 60000 - 5000);
    vi.advanceTimersByTime(1000);
    expect(sleepTimerPhase()).toBe("fading");
    vi.advanceTimersByTime(140);
    // Begun at 0.8 with 4050 ms left; one step later.
    expect(media.volume).toBeCloseTo(0.79, 5);
  });

  it("throttled steps (a hidden page) still end on time", () => {
    startSleepTimer(2);
    // Timers of a hidden page may run a minute late; the clock moves as usual.
    vi.setSystemTime(Date.now() + 125000);
    vi.advanceTimersByTime(1000);
    expect(sleepTimerPhase()).toBe("expired");
  });

  it("a clock set back does not lengthen the timer", () => {
    startSleepTimer(2);
    vi.advanceTimersByTime(30000);
    vi.setSystemTime(Date.now() - 60 * 60000);
    vi.advanceTimersByTime(90050 - 1);
    expect(sleepTimerPhase()).not.toBe("expired");
    vi.advanceTimersByTime(1001);
    expect(sleepTimerPhase()).toBe("expired");
  });
});

describe("the custom entry", () => {
  it.each([
    ["", null],
    ["abc", null],
    ["0", null],
    ["-5", null],
    ["0.5", 0.5],
    ["90", 90],
    [String(MAX_MINUTES), MAX_MINUTES],
    [String(MAX_MINUTES + 1), null],
    ["99999", 99999],
    ["1441", 1441],
  ] as const)("%j minutes → %s", (entry, minutes) => {
    expect(customMinutes(entry)).toBe(minutes);
  });

  function openCustom(value: string): HTMLInputElement {
    prepareTimerMenu();
    byId("timerButtonLi").click();
    expect(shown("timerSelectionMenu")).toBe(true);
    byId('timerSelectionMenu').querySelector<HTMLElement>('[data-minutes="custom"]')!.click();
    expect(shown("personalizedtime")).toBe(true);
    const field = byId<HTMLInputElement>("customtimetext");
    field.value = value;
    return field;
  }

  it("refuses more than 99999 minutes", () => {
    const field = openCustom("100000");
    byId("setcustomtimer").click();
    expect(sleepTimerPhase()).toBe("idle");
    expect(field.getAttribute("aria-invalid")).toBe("true");
    vi.advanceTimersByTime(5000);
    expect(media.src).toBe(STREAM);
  });

  it("99999 minutes run on past the page timer's longest wait, also when more is asked for directly", () => {
    expect(byId<HTMLInputElement>("customtimetext").max).toBe(String(MAX_MINUTES));
    const field = openCustom(String(MAX_MINUTES));
    field.dispatchEvent(new KeyboardEvent("keyup", { keyCode: 13 }));
    expect(sleepTimerPhase()).toBe("running");
    vi.advanceTimersByTime(60 * 60000);
    expect(sleepTimerPhase()).toBe("running");
    expect(text("timerTime")).toBe(String(MAX_MINUTES - 60));
    // Past 2^31 ms (24.8 days) by the clock: still a long way to go.
    vi.setSystemTime(Date.now() + 30 * 24 * 60 * 60000);
    vi.advanceTimersByTime(1000);
    expect(sleepTimerPhase()).toBe("running");
    expect(media.src).toBe(STREAM);
    cancelSleepTimer();
    startSleepTimer(200000);
    expect(text("timerTime")).toBe(String(MAX_MINUTES));
    vi.advanceTimersByTime(60000);
    expect(sleepTimerPhase()).toBe("running");
    expect(media.src).toBe(STREAM);
  });

  it("opens empty each time, so that typing again does not add to the last entry", () => {
    const field = openCustom("0.3");
    byId("setcustomtimer").click();
    expect(sleepTimerPhase()).toBe("running");
    cancelSleepTimer();
    prepareTimerMenu();
    byId("timerButtonLi").click();
    byId("timerSelectionMenu").querySelector<HTMLElement>('[data-minutes="custom"]')!.click();
    expect(field.value).toBe("");
  });

  it("a fraction of a minute is a short timer", () => {
    openCustom("0.5");
    byId("setcustomtimer").click();
    vi.advanceTimersByTime(30049);
    expect(sleepTimerPhase()).toBe("fading");
    vi.advanceTimersByTime(1);
    expect(sleepTimerPhase()).toBe("expired");
  });
});

describe("the menu", () => {
  it("opens at the minutes for keys, or at turning off while a timer is set", async () => {
    const opening = openTimerMenu();
    await vi.advanceTimersByTimeAsync(1000);
    await opening;
    expect(shown("dashboardMoreItems")).toBe(true);
    expect(shown("timerSelectionMenu")).toBe(true);
    expect(document.activeElement).toBe(byId("timerSelectionMenu").querySelector("li"));
    startSleepTimer(5);
    const again = openTimerMenu();
    await vi.advanceTimersByTimeAsync(1000);
    await again;
    expect(document.activeElement).toBe(byId("timerButtonLi"));
  });

  it("in keyboard navigation, choosing the timer entry puts focus on the first time", () => {
    prepareTimerMenu();
    enterKeyboardMode();
    try {
      byId("timerButtonLi").click();
      expect(document.activeElement).toBe(byId("timerSelectionMenu").querySelector("li"));
    } finally {
      leaveKeyboardMode();
    }
  });

  it("offers cancelling while set, and the main menu at each opening", () => {
    prepareTimerMenu();
    expect(text("sleepTimerLabel")).toBe("Set timer");
    byId("timerButtonLi").click();
    byId("timerSelectionMenu").querySelector<HTMLElement>('[data-minutes="15"]')!.click();
    expect(sleepTimerPhase()).toBe("running");
    prepareTimerMenu();
    expect(shown("dashboardMenu")).toBe(true);
    expect(shown("timerSelectionMenu")).toBe(false);
    expect(text("sleepTimerLabel")).toBe("Turn off timer");
    byId("timerButtonLi").click();
    expect(sleepTimerPhase()).toBe("idle");
    expect(text("sleepTimerLabel")).toBe("Set timer");
  });
});
