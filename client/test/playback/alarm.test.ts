// The alarm's schedule by the wall clock, with fake clocks: days, times, the
// changes to and from summer time, a suspend that passes the time, and a
// clock the user sets; and what a ring does when the station fails.
process.env.TZ = "Europe/Berlin";

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../../src/views/notices", () => ({ showAlarmNotice: vi.fn(), closeAlarmNotice: vi.fn() }));

import { setBridge, webkitBridge } from "../../src/runtime/bridge";
import { alarmArmed, alarmFallbackRinging, alarmRinging, CHECK_MS, installAlarm, nextAlarmAt, setAlarm, snoozeAlarm, stopAlarm, STATION_WAIT_MS } from "../../src/playback/alarm";
import { DEFAULT_ALARM, nextRing, parseAlarm, SNOOZE_MS, type AlarmChoice } from "../../src/playback/alarmSchedule";
import { playerEvents } from "../../src/playback/events";

const local = (text: string): number => new Date(text).getTime();
const at = (ms: number | null): string | null => {
  if (ms === null) return null;
  const d = new Date(ms);
  const p = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}`;
};
const alarm = (over: Partial<AlarmChoice>): AlarmChoice => ({ ...DEFAULT_ALARM, on: true, ...over });

describe("nextRing", () => {
  // 2027-01-04 is a Monday.
  const cases: [string, Partial<AlarmChoice>, string, string | null][] = [
    ["off", { on: false }, "2027-01-04T06:00", null],
    ["later today", { hour: 7, minute: 0, days: [1] }, "2027-01-04T06:00", "2027-01-04T07:00"],
    ["the minute itself has passed", { hour: 7, minute: 0, days: [1] }, "2027-01-04T07:00", "2027-01-11T07:00"],
    ["weekdays from a Friday evening", { hour: 7, minute: 0, days: [1, 2, 3, 4, 5] }, "2027-01-08T20:00", "2027-01-11T07:00"],
    ["weekend only, from a Monday", { hour: 9, minute: 30, days: [0, 6] }, "2027-01-04T06:00", "2027-01-09T09:30"],
    ["once (no day) later today", { hour: 23, minute: 59, days: [] }, "2027-01-04T06:00", "2027-01-04T23:59"],
    ["once (no day) tomorrow", { hour: 5, minute: 0, days: [] }, "2027-01-04T06:00", "2027-01-05T05:00"],
    ["the year's end", { hour: 0, minute: 0, days: [5] }, "2027-12-30T12:00", "2027-12-31T00:00"],
    // Summer time begins 2027-03-28 at 02:00 (to 03:00) in Berlin.
    ["a time summer time skips", { hour: 2, minute: 30, days: [0] }, "2027-03-27T12:00", "2027-03-28T03:30"],
    ["a time after the change", { hour: 7, minute: 0, days: [0, 1] }, "2027-03-28T01:00", "2027-03-28T07:00"],
  ];
  it.each(cases)("%s", (_name, over, now, expected) => {
    expect(at(nextRing(alarm(over), local(now)))).toBe(expected);
  });

  it("the change to summer time leaves seven hours of sleep to 07:00, not eight", () => {
    const ring = nextRing(alarm({ hour: 7, minute: 0, days: [0] }), local("2027-03-27T23:00"))!;
    expect(ring - local("2027-03-27T23:00")).toBe(7 * 3600000);
  });

  it("the doubled hour of the change back rings once", () => {
    // 2027-10-31: 03:00 summer time goes back to 02:00; 02:30 happens twice.
    const choice = alarm({ hour: 2, minute: 30, days: [0] });
    const first = nextRing(choice, local("2027-10-31T00:00"))!;
    expect(new Date(first).getTimezoneOffset()).toBe(-120);
    expect(at(nextRing(choice, first))).toBe("2027-11-07T02:30");
  });

  it("reads a damaged or partial stored choice as the defaults", () => {
    expect(parseAlarm("{oops")).toEqual(DEFAULT_ALARM);
    expect(parseAlarm(JSON.stringify({ on: true, hour: 25, minute: -1, days: [9, 2, 2, "x"], fadeSeconds: 7 }))).toEqual({
      ...DEFAULT_ALARM,
      on: true,
      days: [2],
    });
  });
});

describe("the alarm's clock", () => {
  const played: number[] = [];
  const parts = { playStation: (id: number) => void played.push(id), dropStream: vi.fn(), lastStationId: () => 42 };

  // The embedded file, read with fetch: the web view's media player cannot read the app's scheme.
  const fetched: string[] = [];

  beforeEach(() => {
    fetched.length = 0;
    vi.spyOn(globalThis, "fetch").mockImplementation(async (input) => {
      fetched.push(String(input));
      return new Response(new Blob([new Uint8Array([0xff, 0xfb])], { type: "audio/mpeg" }));
    });
    vi.useFakeTimers();
    vi.setSystemTime(local("2027-01-04T06:58"));
    localStorage.clear();
    played.length = 0;
    setBridge({ invoke: async <T>() => null as T });
    installAlarm(parts);
  });
  afterEach(() => {
    installAlarm(null);
    setBridge(webkitBridge);
    vi.useRealTimers();
  });

  it("runs no timer while no alarm is set, and one while one is", () => {
    expect(vi.getTimerCount()).toBe(0);
    setAlarm(alarm({ hour: 7, minute: 0, days: [1] }));
    expect(vi.getTimerCount()).toBe(1);
    setAlarm(alarm({ on: false }));
    expect(vi.getTimerCount()).toBe(0);
    expect(alarmArmed()).toBe(false);
  });

  it("rings on time, with the last station when none was chosen", () => {
    setAlarm(alarm({ hour: 7, minute: 0, days: [1] }));
    vi.advanceTimersByTime(2 * 60000 - 1);
    expect(played).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(played).toEqual([42]);
    expect(alarmRinging()).toBe(true);
  });

  it("a suspend that passes the time rings at wake-up, within the coarse check", () => {
    setAlarm(alarm({ hour: 7, minute: 0, days: [1], stationId: 7 }));
    // The page's timers count running time only: the machine sleeps from 06:58 to 07:40.
    vi.setSystemTime(local("2027-01-04T07:40"));
    expect(played).toEqual([]);
    vi.advanceTimersByTime(CHECK_MS);
    expect(played).toEqual([7]);
  });

  it("the shell's word that the machine woke up rings at once", () => {
    setAlarm(alarm({ hour: 7, minute: 0, days: [1], stationId: 7 }));
    vi.setSystemTime(local("2027-01-04T07:40"));
    window.dispatchEvent(new CustomEvent("orvella:resumed"));
    expect(played).toEqual([7]);
    // Without an alarm the word changes nothing and arms nothing.
    stopAlarm();
    setAlarm(alarm({ on: false }));
    window.dispatchEvent(new CustomEvent("orvella:resumed"));
    expect(vi.getTimerCount()).toBe(0);
  });

  it("a ring missed by hours (a machine asleep over the weekend) is let go", () => {
    setAlarm(alarm({ hour: 7, minute: 0, days: [1] }));
    vi.setSystemTime(local("2027-01-04T12:00"));
    vi.advanceTimersByTime(CHECK_MS);
    expect(played).toEqual([]);
    expect(at(nextAlarmAt())).toBe("2027-01-11T07:00");
  });

  it("follows a clock the user sets: forward past the time rings, back rings again at the time", () => {
    setAlarm(alarm({ hour: 7, minute: 0, days: [1, 2] }));
    vi.setSystemTime(local("2027-01-04T07:05"));
    vi.advanceTimersByTime(CHECK_MS);
    expect(played).toEqual([42]);
    stopAlarm();
    // Set back to 06:30 of the same day: 07:00 comes again by the new clock.
    vi.setSystemTime(local("2027-01-04T06:30"));
    vi.advanceTimersByTime(CHECK_MS);
    expect(played).toEqual([42]);
    vi.advanceTimersByTime(30 * 60000);
    expect(played).toEqual([42, 42]);
  });

  it("a clock set back a day does not skip the day's alarm", () => {
    vi.setSystemTime(local("2027-01-05T06:50"));
    setAlarm(alarm({ hour: 7, minute: 0, days: [1, 2] }));
    vi.setSystemTime(local("2027-01-04T06:50"));
    vi.advanceTimersByTime(CHECK_MS);
    expect(at(nextAlarmAt())).toBe("2027-01-04T07:00");
    vi.advanceTimersByTime(10 * 60000);
    expect(played).toEqual([42]);
  });

  it("snooze rings again ten minutes later; a once alarm turns itself off", () => {
    setAlarm(alarm({ hour: 7, minute: 0, days: [] }));
    vi.advanceTimersByTime(2 * 60000);
    expect(played).toEqual([42]);
    expect(parts.dropStream).not.toHaveBeenCalled();
    snoozeAlarm();
    expect(parts.dropStream).toHaveBeenCalledTimes(1);
    expect(alarmRinging()).toBe(false);
    expect(at(nextAlarmAt())).toBe("2027-01-04T07:10");
    vi.advanceTimersByTime(SNOOZE_MS);
    expect(played).toEqual([42, 42]);
    stopAlarm();
    expect(nextAlarmAt()).toBeNull();
    expect(vi.getTimerCount()).toBe(0);
    expect(JSON.parse(localStorage.getItem("local.alarm")!).on).toBe(false);
  });

  it("a station that fails, or stays silent, rings the alarm's own sound until it plays", async () => {

    const sounds: HTMLAudioElement[] = [];
    const play = vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(function (this: HTMLAudioElement) {
      sounds.push(this);
      return Promise.resolve();
    });
    setAlarm(alarm({ hour: 7, minute: 0, days: [1] }));
    vi.advanceTimersByTime(2 * 60000);
    expect(alarmFallbackRinging()).toBe(false);
    playerEvents.emit("failed", {});
    expect(alarmFallbackRinging()).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(sounds.length).toBe(1);
    expect(sounds[0]!.src).toMatch(/^blob:/);
    expect(sounds[0]!.loop).toBe(true);
    // The station comes back: its sound replaces the alarm's.
    playerEvents.emit("playing", {});
    expect(alarmFallbackRinging()).toBe(false);
    stopAlarm();

    // Silent without a failure: the own sound after the wait.
    setAlarm(alarm({ hour: 7, minute: 30, days: [1] }));
    vi.advanceTimersByTime(30 * 60000);
    expect(alarmRinging()).toBe(true);
    vi.advanceTimersByTime(STATION_WAIT_MS - 1);
    expect(alarmFallbackRinging()).toBe(false);
    vi.advanceTimersByTime(1);
    expect(alarmFallbackRinging()).toBe(true);
    expect(fetched).toEqual(["assets/audio/alarm.mp3", "assets/audio/alarm.mp3"]);
    play.mockRestore();
  });
});
