// Grouping a history by calendar day, in the listener's own time zone.
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { readFileSync } from "node:fs";
import path from "node:path";
import { setStringTable } from "../../src/runtime/strings";
import { daysAgo, groupHistory } from "../../src/service/history";
import { staticDir } from "../support";

const zoneBefore = process.env.TZ;
beforeAll(() => setStringTable(JSON.parse(readFileSync(path.join(staticDir, "system/strings/en/resources.resjson"), "utf8"))));
afterEach(() => {
  process.env.TZ = zoneBefore;
});

const at = (text: string) => new Date(text.replaceAll("-", "/"));
const titles = (groups: { n: string; ch: { id: number | string }[] }[]) => groups.map((g) => `${g.n}:${g.ch.map((e) => e.id).join(",")}`);

describe("day buckets", () => {
  // Dates are read as local dates of the zone; "now" is a local time of that zone too.
  it.each([
    // zone, now, entry date (text as the service sends it), bucket
    ["Europe/Berlin", "2026-03-29 00:05:00", "2026-03-28 23:55:00", 1], // across midnight, on the spring change
    ["Europe/Berlin", "2026-03-29 00:05:00", "2026-03-29 00:01:00", 0],
    ["America/New_York", "2026-11-01 23:59:00", "2026-11-01 00:00:01", 0], // a 25-hour day
    ["America/New_York", "2026-11-02 00:00:00", "2026-11-01 23:59:59", 1],
    ["Pacific/Auckland", "2027-01-01 00:30:00", "2026-12-31 23:30:00", 1], // across the year
    ["Asia/Kolkata", "2026-06-10 12:00:00", "2026-06-08 12:00:00", 2],
    ["UTC", "2026-06-10 12:00:00", "2026-06-11 09:00:00", -1], // later than today
  ])("%s: at %s, %s is %i days back", (zone, now, entry, days) => {
    process.env.TZ = zone;
    expect(daysAgo(at(entry), at(now))).toBe(days);
  });

  it("every entry has one group: a date later than today is shown under Today, an unreadable one at the end", () => {
    process.env.TZ = "Europe/Berlin";
    const today = at("2026-06-10 08:00:00");
    const day = (id: number, dt: string | number) => ({ id, n: `S${id}`, dt });
    const groups = groupHistory(
      [
        day(1, "2025-12-12 10:00:00"), // 180 days back: "Some time ago"
        day(2, "2025-12-13 10:00:00"), // 179 days back: a dated group of its own
        day(3, "2026-06-09 23:59:00"),
        day(4, at("2026-06-10 00:00:01").getTime()),
        day(5, "2026-06-11 03:00:00"), // tomorrow: a clock set back, or a date read in another zone
        day(6, "not a date"),
        day(7, at("2026-06-10 07:00:00").getTime()),
      ],
      true,
      today,
    );
    const dated = new Date(2025, 11, 13).toLocaleDateString(undefined, { dateStyle: "short" });
    expect(titles(groups)).toEqual(["Today:5,7,4", "Yesterday:3", `${dated}:2`, "Some time ago:1,6"]);
    expect(groups.map((g) => (g as { titleKey?: string }).titleKey)).toEqual(["twitter.today", "twitter.yesterday", undefined, "history.someTimeAgo"]);
    expect(groups.every((g) => g.g === "History")).toBe(true);
  });

  it("the service's order stays inside a day; a local file is shown newest first", () => {
    process.env.TZ = "UTC";
    const today = at("2026-06-10 20:00:00");
    const list = [
      { id: 1, dt: "2026-06-10 09:00:00" },
      { id: 2, dt: "2026-06-10 10:00:00" },
    ];
    expect(titles(groupHistory(list, false, today))).toEqual(["Today:1,2"]);
    expect(titles(groupHistory(list, true, today))).toEqual(["Today:2,1"]);
    expect(titles(groupHistory([{ id: 1, dt: "2026-06-09 09:00:00" }], false, today))).toEqual(["Yesterday:1"]);
  });

  it("entries of a hand-damaged file that name no station make no tile", () => {
    process.env.TZ = "UTC";
    const today = at("2026-06-10 20:00:00");
    const dt = "2026-06-10 09:00:00";
    const junk = [{}, { dt }, { id: null, dt }, { id: 0, dt }, { id: "x", dt }, { id: [3], dt }, 7, "text", null, [{ id: 4 }]];
    expect(titles(groupHistory([...junk, { id: 1, n: "One", dt }, { id: "2", n: "Two", dt }], true, today))).toEqual(["Today:2,1"]);
    expect(groupHistory(junk, true, today)).toEqual([]);
  });
});
