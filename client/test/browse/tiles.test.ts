import { beforeEach, describe, expect, it } from "vitest";
import { setStringTable } from "../../src/runtime/strings";
import type { StationEntry, StationGroup } from "../../src/service/stations";
import { listState, type ListKind } from "../../src/views/listState";
import { currentStation } from "../../src/service/stations";
import { lyricsSearchAddress, lyricsTitle } from "../../src/views/songRows";
import { buildSections, installTiles, loadTileLogos, readSectionTitles } from "../../src/views/tiles";
import { loadSkeleton } from "../support";

function entries(count: number, from = 0, extra: Partial<StationEntry> = {}): StationEntry[] {
  return Array.from({ length: count }, (_, i) => ({
    id: from + i + 1,
    n: `Station ${from + i + 1}`,
    c: "Deutschland",
    r: "Bayern",
    ci: "München",
    nen: "Germany",
    g: "pop,rock",
    l: 1,
    lv: 2,
    idc: 46,
    rid: 7,
    ...extra,
  }));
}

const group = (n: string, size: number, extra: Partial<StationGroup> = {}): StationGroup => ({ n, rid: n, ch: entries(size), i: 46, c: "Deutschland", g: "pop", ...extra });

function setWidth(width: number): void {
  Object.defineProperty(window, "innerWidth", { value: width, configurable: true });
}

async function build(kind: ListKind, groups: StationGroup[], first = 0): Promise<HTMLElement[]> {
  listState.currentListKind = kind;
  const fragment = await buildSections(groups, first);
  return Array.from(fragment.children) as HTMLElement[];
}

const tileCounts = (built: HTMLElement[]) => built.map((g) => g.querySelectorAll(".tile").length);

beforeEach(() => {
  loadSkeleton();
  setStringTable({ "misc.topRadio": "Top Radio", "misc.tryThese": "Suggested", "genres.moreRadio": "More Radio", "misc.showMore": "show more", "c[45]": "Germania" });
  readSectionTitles();
  listState.savedBrowseScroll = null;
  listState.browseTileIndex = 0;
  listState.historyTileIndex = 0;
});

describe("caps by width and kind", () => {
  // width, kind, groups → tiles per built group
  it.each([
    [370, "country", [["ORVML", 20], ["NEW", 20], ["Bayern", 20]], [6, 6, 6]],
    [500, "country", [["ORVML", 20], ["NEW", 20], ["Bayern", 20], ["Berlin", 20]], [9, 9, 9, 9]],
    [700, "country", [["ORVML", 20], ["NEW", 20], ["Bayern", 3]], [6, 6, 3]],
    [700, "genre", [["GORVML", 20], ["GCOUNTRY", 20], ["GALL", 20]], [12, 6, 20]],
    [1000, "genre", [["GORVML", 30], ["GNEW", 12]], [18, 9]],
    [1300, "genre", [["GORVML", 30]], [9]],
    [1000, "region", [["Bayern", 40]], [40]],
    [1000, "search", [["SNAME", 30], ["SCITY", 2]], [30, 2]],
    [1000, "favorites", [["", 25]], [25]],
  ] as const)("%i px %s", async (width, kind, spec, expected) => {
    setWidth(width);
    const built = await build(kind, spec.map(([n, size]) => group(n, size)));
    expect(tileCounts(built)).toEqual(expected);
  });

  it("a genre list at 1000 px has an 18-tile top section as a full-width group", async () => {
    setWidth(1000);
    const [top] = await build("genre", [group("GORVML", 25)]);
    expect(top!.className).toBe("newGroup bigGroup");
    expect(top!.querySelector(".headerTitle")!.textContent).toBe("Top Radio");
    expect(top!.querySelector(".headerIcon use")!.getAttribute("href")).toBe("#topRadio");
  });
});

describe("batches", () => {
  it.each([
    [1000, "country", 20, [8, 16, 20]],
    [370, "country", 7, [3, 6, 7]],
    [1300, "history", 30, [14, 28, 30]],
    [600, "history", 12, [10, 12]],
  ] as const)("%i px %s with %i groups", async (width, kind, count, steps) => {
    setWidth(width);
    const groups = Array.from({ length: count }, (_, i) => group(i === 0 && kind === "country" ? "ORVML" : `G${i}`, 2));
    const paging = kind === "country" ? listState.browsePaging : listState.historyPaging;
    const seen: number[] = [];
    let built = await build(kind, groups, 0);
    seen.push(paging.built);
    while (paging.built < paging.total) {
      built = built.concat(await build(kind, paging.groups, paging.built));
      seen.push(paging.built);
    }
    expect(seen).toEqual(steps);
    expect(built.map((g) => Number(g.dataset.index))).toEqual(groups.map((_, i) => i));
  });

  it("a waiting scroll position builds every group at once", async () => {
    setWidth(1000);
    listState.savedBrowseScroll = 400;
    const built = await build("country", Array.from({ length: 20 }, (_, i) => group(`G${i}`, 1)));
    expect(built).toHaveLength(20);
  });

  it("history tiles are numbered without repetition across batches", async () => {
    setWidth(370);
    const groups = Array.from({ length: 9 }, (_, i) => ({ n: `Day ${i}`, rid: "", ch: entries(3, i * 3) }));
    let tiles = (await build("history", groups)).flatMap((g) => Array.from(g.querySelectorAll<HTMLElement>(".tile")));
    while (listState.historyPaging.built < listState.historyPaging.total) {
      const more = await build("history", groups, listState.historyPaging.built);
      tiles = tiles.concat(more.flatMap((g) => Array.from(g.querySelectorAll<HTMLElement>(".tile"))));
    }
    expect(tiles.map((t) => Number(t.dataset.index))).toEqual(Array.from({ length: 27 }, (_, i) => i));
  });
});

describe("sections and tiles", () => {
  it("empty groups are dropped", async () => {
    setWidth(1000);
    const built = await build("search", [group("SNAME", 0), group("SCITY", 2), { n: "X", rid: "X", ch: undefined as unknown as StationEntry[] }]);
    expect(built.map((g) => g.dataset.index)).toEqual(["1"]);
  });

  it.each([
    ["Nineteen characters", "captiontitle"],
    ["Twenty characters!!", "captiontitle"],
    ["Twenty characters!!!", "captiontitle largeName"],
    // Counted as the reader sees characters: 19 Thai syllable parts, 19 accented letters, 19 flags.
    ["สถานีวิทยุกำลังเล่นเพลงดีดี", "captiontitle"],
    ["e\u0301".repeat(19), "captiontitle"],
    ["🇩🇪".repeat(19), "captiontitle"],
    ["🇩🇪".repeat(20), "captiontitle largeName"],
  ])("name %j → %s", async (name, className) => {
    setWidth(1000);
    const [g] = await build("region", [{ n: "Bayern", rid: 7, ch: [{ ...entries(1)[0]!, n: name }] }]);
    const caption = g!.querySelector(".tile > div:last-of-type, .captiontitle")!;
    expect(g!.querySelector(".captiontitle")!.className).toBe(className);
    expect(caption.textContent).toBe(name);
  });

  it("tile anatomy: data, logo address, unused parts removed, dimmed background", async () => {
    setWidth(1000);
    const plain = entries(1)[0]!;
    const [g] = await build("search", [
      { n: "SNAME", rid: "SNAME", ch: [{ ...plain, shq: true, u: "popup", d: 1, rno: true }, { ...plain, id: 9, l: 0, g: "", nen: "", ci: undefined }] },
    ]);
    const [a, b] = Array.from(g!.querySelectorAll<HTMLElement>(".tile"));
    expect(a!.tagName).toBe("A");
    expect(a!.dataset).toMatchObject({ index: "0", id: "1", rno: "true" });
    expect(a!.getAttribute("aria-label")).toBe("Station 1");
    expect(a!.querySelector(".hqsymbol")).not.toBeNull();
    expect(a!.querySelector(".popupsymbol")).not.toBeNull();
    expect(a!.style.background).toContain("rgba(255");
    expect(a!.querySelector(".rlogo")!.getAttribute("data-image-url")).toMatch(/assets\/images\/radio\/1\/1x\.png\?v=2$/);
    expect(a!.querySelector(".regionNameTile")!.textContent).toBe("München, Bayern, Germania");
    expect((a!.querySelector(".countryflag") as HTMLElement).style.backgroundImage).toContain("flags/small/Germany.scale-100.png");
    expect(a!.querySelector(".genredisplay")!.textContent).toBe("Pop");
    expect(b!.dataset.rno).toBe("false");
    expect(b!.querySelector(".hqsymbol")).toBeNull();
    expect(b!.querySelector(".rlogo span")).toBeNull();
    expect(b!.querySelector(".rlogo")!.hasAttribute("data-image-url")).toBe(false);
    expect(b!.querySelector(".genredisplay")).toBeNull();
    expect(b!.querySelector(".countryflag")).toBeNull();
    expect(b!.querySelector(".regionNameTile")!.textContent).toBe("Bayern, Germania");
  });

  it.each([
    // kind, group code, caption, flag shown
    ["country", "ORVML", "München", false],
    ["country", "REC", "München, Bayern, Germania", true],
    ["region", "Bayern", "München", false],
    ["region", "GALL", "München, Bayern, Germania", true],
    ["genre", "GCOUNTRY", "München, Bayern, Germania", false],
    ["history", "Today", "München, Bayern, Germania", true],
    ["favorites", "", null, false],
  ] as const)("%s %s: location %j, flag %s", async (kind, code, caption, flag) => {
    setWidth(1000);
    const [g] = await build(kind, [group(code, 1)]);
    const tile = g!.querySelector(".tile")!;
    expect(tile.querySelector(".regionNameTile")?.textContent ?? null).toBe(caption);
    expect(tile.querySelector(".countryflag") !== null).toBe(flag);
  });

  it("show more: only country and genre groups above the cap, with their region state", async () => {
    setWidth(1000);
    const built = await build("country", [group("ORVML", 20, { c: undefined }), group("Bayern", 9, { rid: 7 }), group("Berlin", 12, { rid: 8, c: "Deutschland" })]);
    const links = built.map((g) => g.querySelector<HTMLAnchorElement>(".showMoreLabel")!);
    expect(links.map((l) => l.style.display)).toEqual(["", "none", ""]);
    expect(links[2]!.dataset).toMatchObject({ id_region: "8", id_country: "46", regionname: "Bayern", countryname: "Deutschland" });
    expect(links[2]!.getAttribute("href")).toBe("radio/deutschland.46/berlin.8");
    expect(links[0]!.getAttribute("href")).toBe("radio/deutschland.46/orvml");
    expect(built[1]!.querySelector(".headerTitle")!.textContent).toBe("Bayern");
    const region = await build("region", [group("Bayern", 40)]);
    expect(region[0]!.querySelector(".showMoreLabel")!.getAttribute("style")).toContain("none");
    expect(region[0]!.querySelector(".headerTitle")).toBeNull();
  });
});

describe("tile behaviour", () => {
  it("a click starts the station; the station already chosen opens the dashboard instead", async () => {
    const started: number[] = [];
    let nameClicks = 0;
    installTiles({ player: { playStation: (id) => void started.push(id), stationNameClicked: () => void nameClicks++ }, dashboard: { isShown: () => false } });
    setWidth(1000);
    const [g] = await build("search", [group("SNAME", 3)]);
    const tiles = Array.from(g!.querySelectorAll<HTMLElement>(".tile"));
    currentStation.id = 2;
    tiles[0]!.click();
    tiles[1]!.dispatchEvent(new KeyboardEvent("keyup", { key: "Enter" }));
    tiles[2]!.dispatchEvent(new KeyboardEvent("keyup", { key: " " }));
    expect(started).toEqual([1, 3]);
    expect(nameClicks).toBe(1);
    expect(localStorage.getItem("local.listIndexRadio")).toBe("2");
    expect(tiles[0]!.querySelector(".rlogo")!.classList.contains("rlogoStart")).toBe(true);
  });

  it("with the radio-logo setting off no logo request is made", async () => {
    const created: string[] = [];
    const RealImage = window.Image;
    window.Image = class extends RealImage {
      override set src(value: string) {
        created.push(value);
      }
    } as typeof Image;
    try {
      setWidth(1000);
      const list = document.getElementById("browseList")!;
      list.appendChild(await buildSections([group("Bayern", 2)], 0));
      installTiles({ showRadioLogos: () => false });
      loadTileLogos(list, true);
      expect(created).toEqual([]);
      installTiles({ showRadioLogos: () => true });
      loadTileLogos(list, false);
      loadTileLogos(list, false);
      expect(created).toHaveLength(2);
    } finally {
      window.Image = RealImage;
    }
  });
});

describe("saved-song searches", () => {
  it.each([
    ["Song (feat. Someone)", "Song"],
    ["Song feat. Someone", "Song"],
    ["Songfeat", "Song"],
    ["Plain Song", "Plain Song"],
  ])("lyrics title of %j is %j", (title, expected) => {
    expect(lyricsTitle(title)).toBe(expected);
    expect(lyricsSearchAddress(title, " Artist ")).toMatch(new RegExp(`q=${encodeURIComponent(expected)}%20Artist%20lyrics$`));
  });
});
