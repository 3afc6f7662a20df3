import { describe, expect, it } from "vitest";
import {
  emptyStation,
  flagAddress,
  historyEntry,
  historyTime,
  logoAddress,
  outsideListeningArea,
  sameId,
  stationFromAnswer,
} from "../../src/service/stations";

const BASE = "http://127.0.0.1:1/assets/images/radio/";

describe("logo address", () => {
  it.each([
    // ratio, [1x, 2x, 4x], kind, expected file
    [1, [1, 1, 1], "", "7/1x.png?v=3"],
    [1.2, [1, 1, 0], "", "7/2x.png?v=3"],
    [1.5, [1, 0, 1], "", "7/1x.png?v=3"],
    [2.2, [1, 1, 1], "b", "7/b4x.png?v=3"],
    [3, [1, 1, 0], "s", "7/s2x.png?v=3"],
    [3, [0, 0, 1], "", "7/4x.png?v=3"],
    [1.5, [0, 0, 1], "", ""],
    [2, [0, 0, 0], "", ""],
  ] as const)("ratio %s flags %j kind %j → %s", (ratio, flags, kind, file) => {
    expect(logoAddress(7, flags, kind, 3, ratio, BASE)).toBe(file ? BASE + file : "");
  });

  it("square logo of station 123 at 2x, version 4", () => {
    expect(logoAddress("123", [0, 1, 0], "s", 4, 2, BASE)).toBe(`${BASE}123/s2x.png?v=4`);
  });
});

describe("flag address", () => {
  it.each([
    [1, "United States", "assets/images/flags/small/United-States.scale-100.png"],
    [1.25, "Czech Republic", "assets/images/flags/small/Czech-Republic.scale-125.png"],
    [1.5, "Germany", "assets/images/flags/small/Germany.scale-150.png"],
    [2, "Germany", "assets/images/flags/small/Germany.scale-200.png"],
    [3, "Germany", "assets/images/flags/small/Germany.scale-400.png"],
  ])("ratio %s, %s", (ratio, name, expected) => {
    expect(flagAddress(name, ratio)).toBe(expected);
  });
});

describe("station record", () => {
  it("defaults before any station", () => {
    const s = emptyStation();
    expect(s).toMatchObject({ id: 0, name: "", codec: null, codecHQ: null, logoVersion: 1, streamConfirmed: 1, dead: 0, hasNowPlaying: false, listIndex: 0, reportMade: false });
  });

  it("reads an answer member by member; rno null means no now playing", () => {
    const s = stationFromAnswer({ i: "12", n: "Nova", s: "http://x/a.mp3", br: 128, cd: null, shq: "http://x/b.mp3", il: 1, il2x: "0", lv: 5, sa: 0, de: 1, rno: null, a: "Germany,Austria" });
    expect(s).toMatchObject({ id: 12, name: "Nova", bitrate: 128, codec: null, logo1x: 1, logo2x: 0, logoVersion: 5, streamConfirmed: 0, dead: 1, hasNowPlaying: false });
    expect(stationFromAnswer({ rno: 1 }).hasNowPlaying).toBe(true);
    expect(outsideListeningArea(s, "Germany")).toBe(false);
    expect(outsideListeningArea(s, "France")).toBe(true);
    expect(outsideListeningArea({ ...s, areas: "X" }, "France")).toBe(false);
  });

  it("history file entries keep the member order", () => {
    const s = stationFromAnswer({ i: 3, n: "A", il: 1, im: 1, c: "Germany", r: "Bayern", lv: 2, u: "", nen: "Germany" });
    expect(Object.keys(historyEntry(s, 99))).toEqual(["id", "n", "l", "l2x", "l4x", "im", "c", "r", "lv", "u", "nen", "dt"]);
  });
});

describe("ids and dates", () => {
  it.each([
    [12, "12", true],
    [" 12", 12, true],
    [12, 13, false],
    [0, null, false],
  ])("sameId(%j, %j) = %s", (a, b, same) => expect(sameId(a, b)).toBe(same));

  it("a service date with '-' reads as the same local time as with '/'", () => {
    expect(historyTime("2024-03-05 14:30:00").getTime()).toBe(new Date("2024/03/05 14:30:00").getTime());
    expect(historyTime(1_700_000_000_000).getTime()).toBe(1_700_000_000_000);
  });
});
