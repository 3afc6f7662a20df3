import { describe, expect, it } from "vitest";
import { categoryNameFor, foldName, matchEntries, type StationDetails, type StationLookup } from "../../src/service/stationLists";
import { emptyStation } from "../../src/service/stations";
import type { ListEntry } from "../../src/service/stationListFormats";

interface Fake {
  id: number;
  name: string;
  stream: string;
  streamHQ?: string;
}

/** A directory of a few stations; search finds names containing the query, as the service does. */
function directory(stations: Fake[]): StationLookup & { asked: string[]; detailed: number[] } {
  const asked: string[] = [];
  const detailed: number[] = [];
  return {
    asked,
    detailed,
    async search(query) {
      asked.push(query);
      return stations.filter((s) => foldName(s.name).includes(foldName(query))).map((s) => s.id);
    },
    async details(id): Promise<StationDetails | null> {
      detailed.push(id);
      const s = stations.find((x) => x.id === id);
      if (!s) return null;
      return { record: { ...emptyStation(), id, name: s.name, stream: s.stream, streamHQ: s.streamHQ ?? s.stream }, playable: true };
    },
  };
}

const entry = (name: string, url: string): ListEntry => ({ name, url, group: "" });

describe("matching a list to the directory", () => {
  const stations: Fake[] = [
    { id: 1, name: "Jazz FM", stream: "http://other.example/jazz" },
    { id: 2, name: "Jazz FM London", stream: "http://jazz.example:8000/stream", streamHQ: "https://jazz.example/hq.aac" },
    { id: 3, name: "Radio Café", stream: "http://cafe.example/live" },
    { id: 4, name: "News 24", stream: "http://news.example/24" },
  ];

  it("by stream address first, even when another station has the name; then by name; the rest is not found", async () => {
    const lookup = directory(stations);
    const result = await matchEntries(
      [
        entry("Jazz FM", "HTTP://JAZZ.example:8000/stream/"), // the address is station 2's, the name station 1's
        entry("jazz fm london (128k)", "https://JAZZ.example:443/hq.aac"), // the high-quality address, a player's name
        entry("RADIO CAFE", "http://moved.example/new"), // the name alone, accents and case aside
        entry("Unknown", "http://nowhere.example/"),
        entry("News", "http://other.example/news"), // the first word finds "News 24", but neither address nor name is its
        entry("", "http://news.example/24"), // no name to look for
      ],
      lookup,
    );
    expect(result.matched.map((m) => [m.entry.name, m.station.id, m.by])).toEqual([
      ["Jazz FM", 2, "address"],
      ["jazz fm london (128k)", 2, "address"],
      ["RADIO CAFE", 3, "name"],
    ]);
    expect(result.unmatched.map((e) => e.name || e.url)).toEqual(["Unknown", "News", "http://news.example/24"]);
    // The player's addition to the name was tried without it.
    expect(lookup.asked).toContain("jazz fm london");
  });

  it("asks each station's details once, however many entries find it", async () => {
    const lookup = directory(stations);
    await matchEntries([entry("Jazz", "http://a.example/"), entry("Jazz", "http://b.example/"), entry("Jazz FM", "http://c.example/")], lookup);
    expect([...lookup.detailed].sort()).toEqual([1, 2]);
  });

  it("a failing service fails the whole lookup (nothing is added from half an answer)", async () => {
    const lookup = directory(stations);
    lookup.details = async () => {
      throw new Error("service answered 500");
    };
    await expect(matchEntries([entry("Jazz FM", "http://x.example/")], lookup)).rejects.toThrow("500");
  });
});

describe("the new category's name", () => {
  it.each<[string, string[], string]>([
    ["Radio list.m3u", [], "Radio list"],
    ["My  stations.XSPF", [], "My stations"],
    ["jazz.pls", ["Jazz"], "jazz (2)"],
    ["jazz.pls", ["jazz", "JAZZ (2)"], "jazz (3)"],
    [".m3u", [], "Import"],
  ])("%s with %j taken is %s", (file, taken, name) => {
    expect(categoryNameFor(file, taken)).toBe(name);
  });

  it("fits the categories' 100 characters, with its number when the name is taken", () => {
    const name = categoryNameFor(`${"ü".repeat(120)}.m3u`, []);
    expect(name).toBe("ü".repeat(100));
    const second = categoryNameFor(`${"ü".repeat(120)}.m3u`, [name]);
    expect(second).toBe(`${"ü".repeat(96)} (2)`);
  });
});

describe("an import signed out", () => {
  const FAVS = "ListCache/favorites.json";
  const stations: Fake[] = [
    { id: 7, name: "Seven", stream: "http://seven.example/s" },
    { id: 8, name: "Eight", stream: "http://eight.example/s" },
  ];

  it("adds the stations found to the favourites file, once each; a malformed file changes nothing", async () => {
    const { useFileBackend } = await import("../../src/runtime/fileStore");
    const { signOutLocally } = await import("../../src/runtime/session");
    const { installListCache } = await import("../../src/service/listCache");
    const { importStationList } = await import("../../src/service/stationLists");
    localStorage.clear();
    useFileBackend("local");
    signOutLocally();
    installListCache({ showUnreadable: () => {}, showNotice: () => {} });
    localStorage.setItem(FAVS, JSON.stringify([{ id: 8, n: "Eight" }]));

    const bad = await importStationList("broken.pls", "File1=http://seven.example/s\n", directory(stations));
    expect(bad).toEqual({ end: "malformed" });
    expect(JSON.parse(localStorage.getItem(FAVS)!)).toEqual([{ id: 8, n: "Eight" }]);

    const text = "#EXTM3U\n#EXTINF:-1,Seven\nhttp://seven.example/s\n#EXTINF:-1,Seven again\nhttp://seven.example/s/\n#EXTINF:-1,Eight\nhttp://eight.example/s\n#EXTINF:-1,Nine\nhttp://nine.example/\n";
    const outcome = await importStationList("mine.m3u", text, directory(stations));
    expect(outcome.end).toBe("imported");
    if (outcome.end !== "imported") return;
    // "Seven again" is found by its first word and its address (the trailing slash aside).
    expect(outcome.report).toMatchObject({ category: null, added: 1, already: 1 });
    expect(outcome.report.matched.map((m) => [m.entry.name, m.station.id, m.by])).toEqual([
      ["Seven", 7, "address"],
      ["Seven again", 7, "address"],
      ["Eight", 8, "address"],
    ]);
    expect(outcome.report.unmatched.map((e) => e.name)).toEqual(["Nine"]);
    expect((JSON.parse(localStorage.getItem(FAVS)!) as { id: number }[]).map((e) => e.id)).toEqual([8, 7]);
  });
});

describe("an export signed out", () => {
  it("writes the local favourites with their stream addresses and counts those without one", async () => {
    const { useFileBackend } = await import("../../src/runtime/fileStore");
    const { signOutLocally } = await import("../../src/runtime/session");
    const { installListCache } = await import("../../src/service/listCache");
    const { favouritesAsList } = await import("../../src/service/stationLists");
    localStorage.clear();
    useFileBackend("local");
    signOutLocally();
    installListCache({ showUnreadable: () => {}, showNotice: () => {} });
    localStorage.setItem("ListCache/favorites.json", JSON.stringify([{ id: 2, n: "Two" }, { id: 9, n: "Gone" }, { id: 1, n: "One" }, { id: 3, n: "Popup" }]));
    const lookup = directory([
      { id: 1, name: "One", stream: "http://one.example/s" },
      { id: 2, name: "Two", stream: "http://two.example/s" },
      { id: 3, name: "Popup", stream: "http://popup.example/page" },
    ]);
    const details = lookup.details.bind(lookup);
    lookup.details = async (id) => {
      const d = await details(id);
      return d && id === 3 ? { ...d, playable: false } : d;
    };
    const progress: number[] = [];
    const list = await favouritesAsList(lookup, (done) => progress.push(done));
    expect(list).toEqual({
      entries: [
        { name: "Two", url: "http://two.example/s", group: "" },
        { name: "One", url: "http://one.example/s", group: "" },
      ],
      left: 2,
    });
    expect(progress.sort()).toEqual([1, 2, 3, 4]);
  });
});
