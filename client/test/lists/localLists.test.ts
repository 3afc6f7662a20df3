// The signed-out list files: the favourites counter follows the file, the
// file goes only when it is really empty, damaged files are kept, and changes
// close together never drop each other's entries.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setBridge } from "../../src/runtime/bridge";
import { useFileBackend } from "../../src/runtime/fileStore";
import { signOutLocally } from "../../src/runtime/session";
import { appState } from "../../src/runtime/state";
import { loadList } from "../../src/service/catalogue";
import { addLocalFavourite, isLocalFavourite, recountLocalFavourites, removeFavourites } from "../../src/service/favourites";
import { clearHistory, recordStationOpened, recountLocalHistory } from "../../src/service/history";
import { installListCache, readSettledListEntries } from "../../src/service/listCache";
import { removeSong, removeSongs, saveSong } from "../../src/service/songs";
import { currentStation, emptyStation, type StationRecord } from "../../src/service/stations";
import { fillDashboard, loadDashboard } from "../../src/playback/dashboard";
import { attachNoticeHandlers, installNotices, showConnectionNotice, showListUnreadable } from "../../src/views/notices";
import { FakeShell } from "../support";
import { json, preparePage, ServiceShell } from "../playback/helpers";

const station = (id: number): StationRecord => ({ ...emptyStation(), id, name: `Station ${id}`, country: "Deutschland", countryFlagName: "Germany" });
const FAVS = "ListCache/favorites.json";
const ids = (key: string) => (JSON.parse(localStorage.getItem(key)!) as { id: number }[]).map((e) => e.id);
const entries = (...list: number[]) => JSON.stringify(list.map((id) => ({ id, n: `Station ${id}` })));
const damagedCopies = (key: string) => Object.keys(localStorage).filter((k) => k.startsWith(`${key}.damaged-`));

let notices: string[];

beforeEach(() => {
  localStorage.clear();
  useFileBackend("local");
  signOutLocally();
  appState.totalFavs = -1;
  appState.totalHistory = -1;
  appState.saveUserHistory = true;
  appState.listRefresh = {};
  notices = [];
  installListCache({ showUnreadable: () => notices.push("listUnreadable"), showNotice: (reason) => notices.push(reason) });
});

describe("favourites counter and file", () => {
  // stored counter, file text before → ids removed → file after (null: gone), counter after
  it.each([
    ["counter not known (−1), one of three removed", -1, entries(1, 2, 3), [2], [1, 3], 2],
    ["counter 0 after a sign-out, file kept", 0, entries(1, 2, 3), [1], [2, 3], 2],
    ["stale counter of 1 with three in the file", 1, entries(1, 2, 3), [3], [1, 2], 2],
    ["counter above the file", 9, entries(1, 2), [1], [2], 1],
    ["the last one removed", 1, entries(7), [7], null, 0],
    ["every one removed at once", 3, entries(1, 2, 3), [1, 2, 3], null, 0],
    ["an id that is not there leaves the file, the counter follows it", 0, entries(1, 2), [5], [1, 2], 2],
    ["an empty list file goes, the counter follows it", 4, "[]", [1], null, 0],
  ] as const)("%s", async (_name, counter, before, removed, after, counterAfter) => {
    appState.totalFavs = counter;
    localStorage.setItem("local.totalfavs", String(counter));
    localStorage.setItem(FAVS, before);
    await removeFavourites(removed);
    if (after === null) expect(localStorage.getItem(FAVS)).toBeNull();
    else expect(ids(FAVS)).toEqual(after);
    expect(appState.totalFavs).toBe(counterAfter);
    expect(localStorage.getItem("local.totalfavs")).toBe(String(counterAfter));
    expect(notices).toEqual([]);
  });

  it("an add counts the file, whatever the counter said", async () => {
    appState.totalFavs = 0;
    localStorage.setItem(FAVS, entries(1, 2, 3));
    await addLocalFavourite(station(4));
    expect(ids(FAVS)).toEqual([1, 2, 3, 4]);
    expect(appState.totalFavs).toBe(4);
    expect(localStorage.getItem("local.totalfavs")).toBe("4");
  });

  it("an unreadable file is kept, never deleted by a removal, and told once", async () => {
    localStorage.setItem(FAVS, '[{"id":1},{"id":2');
    await removeFavourites([1]);
    await removeFavourites([2]);
    expect(localStorage.getItem(FAVS)).toBeNull();
    expect(damagedCopies(FAVS).map((k) => localStorage.getItem(k))).toEqual(['[{"id":1},{"id":2']);
    expect(notices).toEqual(["listUnreadable"]);
    expect(appState.totalFavs).toBe(0);
  });
});

describe("changes close together", () => {
  it("a burst of adds through the shell's store keeps every entry", async () => {
    // A store whose calls take a few turns, as the bridge's do.
    const files = new Map<string, string>();
    const later = <T>(value: T) => new Promise<T>((resolve) => setTimeout(() => resolve(value), Math.random() * 4));
    setBridge(
      new FakeShell()
        .on("files.read", (a) => later(files.get(String(a.name)) ?? null))
        .on("files.write", (a) => later(void files.set(String(a.name), String(a.text))).then(() => null))
        .on("files.remove", (a) => later(void files.delete(String(a.name))).then(() => null)),
    );
    useFileBackend("shell");
    await Promise.all(Array.from({ length: 25 }, (_, i) => addLocalFavourite(station(i + 1))));
    const written = JSON.parse(files.get("ListCache.favorites.json")!) as { id: number }[];
    expect(written.map((e) => e.id).sort((a, b) => a - b)).toEqual(Array.from({ length: 25 }, (_, i) => i + 1));
    expect(appState.totalFavs).toBe(25);
    // A removal queued behind adds sees them.
    await Promise.all([addLocalFavourite(station(40)), removeFavourites([40])]);
    expect((JSON.parse(files.get("ListCache.favorites.json")!) as unknown[]).length).toBe(25);
    // The list shown while an add is still being written waits for it.
    const adding = addLocalFavourite(station(41));
    const shown = (await readSettledListEntries("favorites.json")) as { id: number }[];
    expect(shown.map((e) => e.id)).toContain(41);
    await adding;
  });
});

describe("history file", () => {
  const HIST = "ListCache/history.json";

  it("the same station twice leaves one entry, at the end, with the newer time", async () => {
    await recordStationOpened(station(1), 1000);
    await recordStationOpened(station(2), 2000);
    await recordStationOpened(station(1), 3000);
    const list = JSON.parse(localStorage.getItem(HIST)!) as { id: number; dt: number; nen: string }[];
    expect(list.map((e) => [e.id, e.dt])).toEqual([
      [2, 2000],
      [1, 3000],
    ]);
    expect(list[1]!.nen).toBe("Germany");
    expect(appState.totalHistory).toBeGreaterThan(0);
  });

  it("with recording off nothing is written", async () => {
    localStorage.setItem(HIST, entries(5));
    appState.saveUserHistory = false;
    await recordStationOpened(station(1));
    expect(ids(HIST)).toEqual([5]);
  });

  it("a history file that is not a list is kept aside, told once, and a new list begins", async () => {
    localStorage.setItem(HIST, "{not json");
    await recordStationOpened(station(1), 10);
    await recordStationOpened(station(2), 20);
    expect(ids(HIST)).toEqual([1, 2]);
    expect(damagedCopies(HIST).map((k) => localStorage.getItem(k))).toEqual(["{not json"]);
    expect(notices).toEqual(["listUnreadable"]);
  });

  it("clearing deletes the file and a missing file clears too", async () => {
    await recordStationOpened(station(1));
    await clearHistory();
    expect(localStorage.getItem(HIST)).toBeNull();
    await expect(clearHistory()).resolves.toBeUndefined();
    expect(appState.totalHistory).toBe(0);
  });
});

describe("songs file", () => {
  const SONGS = "ListCache/songs.json";
  const songs = () => (JSON.parse(localStorage.getItem(SONGS)!) as { s: string; a: string; i: number; t: number }[]).map((e) => `${e.s}/${e.a}@${e.t}`);

  it("saving twice keeps one entry at the end; one or several are removed", async () => {
    await saveSong("One", "A", 4, 100);
    await saveSong("Two", "B", 4, 200);
    await saveSong("One", "A", 5, 300);
    expect(songs()).toEqual(["Two/B@200", "One/A@300"]);
    await saveSong("Three", "C", 4, 400);
    await removeSong("One", "A", 0);
    expect(songs()).toEqual(["Two/B@200", "Three/C@400"]);
    await removeSongs([200, "400"]);
    expect(songs()).toEqual([]);
  });
});

describe("a file store that fails", () => {
  // The shell's store by its flat names; a write (or a removal) the shell could not do rejects.
  let files: Map<string, string>;
  let failing: boolean;
  const storeText = (file: string) => files.get(`ListCache.${file}`) ?? null;
  beforeEach(() => {
    files = new Map();
    failing = true;
    setBridge(
      new FakeShell()
        .on("files.read", (a) => files.get(String(a.name)) ?? null)
        .on("files.write", (a) => (failing ? Promise.reject(new Error("No space left on device")) : (files.set(String(a.name), String(a.text)), null)))
        .on("files.remove", () => Promise.reject(new Error("Read-only file system"))),
    );
    useFileBackend("shell");
    Object.assign(appState, { totalFavs: 2, totalHistory: 2, totalSongs: 2 });
    for (const key of ["totalfavs", "totalHistory", "totalSongs"]) localStorage.setItem(`local.${key}`, "2");
  });
  afterEach(() => useFileBackend("local"));

  const counters = () => [appState.totalFavs, appState.totalHistory, appState.totalSongs, ...["totalfavs", "totalHistory", "totalSongs"].map((key) => localStorage.getItem(`local.${key}`))];
  const songsText = JSON.stringify([{ s: "One", a: "A", i: 4, t: 100 }, { s: "Two", a: "B", i: 4, t: 200 }]);

  it.each([
    ["adding a favourite", "favorites.json", entries(1, 2), () => addLocalFavourite(station(3))],
    ["removing a favourite (a write)", "favorites.json", entries(1, 2), () => removeFavourites([1])],
    ["removing the last favourites (a removal)", "favorites.json", entries(1, 2), () => removeFavourites([1, 2])],
    ["saving a song", "songs.json", songsText, () => saveSong("Three", "C", 4, 300)],
    ["removing songs", "songs.json", songsText, () => removeSongs([100])],
    ["clearing the history", "history.json", entries(1, 2), () => clearHistory()],
  ] as const)("%s rejects with its notice and leaves the file and the counters", async (_name, file, before, change) => {
    files.set(`ListCache.${file}`, before);
    await expect(change()).rejects.toMatchObject({ name: "ListChangeFailure", reason: "listNotSaved" });
    expect(notices).toEqual(["listNotSaved"]);
    expect(storeText(file)).toBe(before);
    expect(counters()).toEqual([2, 2, 2, "2", "2", "2"]);
    // The queue on the file goes on: the next change runs (and fails the same way).
    await expect(change()).rejects.toMatchObject({ reason: "listNotSaved" });
    expect(notices).toEqual(["listNotSaved", "listNotSaved"]);
  });

  it("a station start that cannot be recorded is told once, until one is recorded again; nothing is changed", async () => {
    files.set("ListCache.history.json", entries(1, 2));
    await expect(recordStationOpened(station(3))).rejects.toMatchObject({ name: "ListChangeFailure", reason: "listNotSaved" });
    await expect(recordStationOpened(station(4))).rejects.toMatchObject({ reason: "listNotSaved" });
    await expect(recordStationOpened(station(5))).rejects.toMatchObject({ reason: "listNotSaved" });
    expect(notices).toEqual(["listNotSaved"]);
    expect(storeText("history.json")).toBe(entries(1, 2));
    expect(counters()).toEqual([2, 2, 2, "2", "2", "2"]);
    // The store works again, then fails again: that is told again.
    failing = false;
    await recordStationOpened(station(6));
    failing = true;
    await expect(recordStationOpened(station(7))).rejects.toMatchObject({ reason: "listNotSaved" });
    expect(notices).toEqual(["listNotSaved", "listNotSaved"]);
    expect((JSON.parse(storeText("history.json")!) as { id: number }[]).map((e) => e.id)).toEqual([1, 2, 6]);
    expect(appState.totalHistory).toBe(3);
  });
});

describe("reads while a change is on its way", () => {
  // The shell runs each file call in the background: a read sees the file as it is when
  // it is asked, a write lands when it is done, and the answers come back in any order.
  // Here every answer waits until `flush` lets them go, first asked first.
  let files: Map<string, string>;
  let held: (() => void)[];
  const hold = <T>(done: () => T) => new Promise<T>((resolve) => held.push(() => resolve(done())));
  const releaseFirst = async () => {
    held.shift()?.();
    await new Promise((r) => setTimeout(r, 0));
  };
  const flush = async () => {
    while (held.length > 0) await releaseFirst();
  };
  beforeEach(() => {
    files = new Map([
      ["ListCache.favorites.json", entries(1, 2)],
      ["ListCache.history.json", entries(1, 2)],
    ]);
    held = [];
    setBridge(
      new FakeShell()
        .on("files.read", (a) => {
          const text = files.get(String(a.name)) ?? null;
          return hold(() => text);
        })
        .on("files.write", (a) => hold(() => (files.set(String(a.name), String(a.text)), null))),
    );
    useFileBackend("shell");
  });
  afterEach(() => useFileBackend("local"));

  const shownIds = (result: Awaited<ReturnType<typeof loadList>>) => (result ? result.groups.flatMap((g) => g.ch.map((e) => e.id)) : []);

  it.each([
    ["the favourites counter", () => addLocalFavourite(station(3)), async () => (await recountLocalFavourites(), appState.totalFavs), 3],
    ["whether the station is a favourite", () => addLocalFavourite(station(3)), () => isLocalFavourite(3), true],
    ["the history counter", () => recordStationOpened(station(3)), async () => (await recountLocalHistory(), appState.totalHistory), 3],
    ["the history list", () => recordStationOpened(station(3)), async () => shownIds(await loadList(null, "history")), [3, 2, 1]],
  ] as const)("%s has the change", async (_name, change, read, expected) => {
    const changed = change();
    await releaseFirst(); // the change has read the file and is writing it
    const reading = read();
    await flush();
    await changed;
    expect(await reading).toEqual(expected);
  });
});

describe("the dashboard's favourite button over a store that fails", () => {
  afterEach(() => useFileBackend("local"));

  it("keeps its add form, and the notice box says the change was not saved", async () => {
    const shell = new ServiceShell(() => json({ status: 0 }));
    const files = new Map([["ListCache.favorites.json", entries(1)]]);
    shell.on("files.read", (a) => files.get(String(a.name)) ?? null).on("files.write", () => Promise.reject(new Error("No space left on device")));
    preparePage(shell);
    useFileBackend("shell");
    installListCache({ showUnreadable: () => showConnectionNotice("listUnreadable"), showNotice: showConnectionNotice });
    expect(await loadDashboard()).toBe(true);
    Object.assign(currentStation, { id: 42, name: "Forty-two" });
    await fillDashboard({}, false);
    const button = document.getElementById("favoritebutton")!;
    expect(button.dataset.exists).toBe("false");
    button.click();
    for (let i = 0; i < 20 && button.classList.contains("disabledRadioButton"); i++) await new Promise((done) => setTimeout(done, 5));
    expect(button.dataset.exists).toBe("false");
    expect(document.getElementById("notificationsBox")!.style.display).toBe("block");
    expect(document.getElementById("notificationTitle")!.textContent).toBe("Something went wrong!");
    expect(document.getElementById("notificationBody")!.textContent).toBe(
      "The change could not be saved in the app's data folder (files); the list stays as it was.",
    );
    expect(files.get("ListCache.favorites.json")).toBe(entries(1));
  });
});

describe("a damaged list file with an intact earlier copy beside it", () => {
  // The shell's store as files: a write stopped in the middle leaves "<name>~prev".
  let files: Map<string, string>;
  let reloads: number;
  beforeEach(() => {
    files = new Map();
    reloads = 0;
    const shell = new ServiceShell(() => json({ status: 0 }));
    shell
      .on("files.read", (a) => files.get(String(a.name)) ?? null)
      .on("files.readPrevious", (a) => files.get(`${String(a.name)}~prev`) ?? null)
      .on("files.write", (a) => (files.set(String(a.name), String(a.text)), files.delete(`${String(a.name)}~prev`), null))
      .on("files.setAside", (a) => {
        const name = String(a.name);
        const text = files.get(name);
        if (text === undefined) return null;
        files.delete(name);
        files.set(`${name}~damaged-1`, text);
        return `/files/${name}~damaged-1`;
      });
    preparePage(shell);
    installNotices({
      openBox: () => void (document.getElementById("notificationsBox")!.style.display = "block"),
      closeBox: () => void (document.getElementById("notificationsBox")!.style.display = "none"),
      hideLoading: () => {},
      finishListView: () => {},
      currentLocation: () => "favorites",
      reloadCurrentLocation: () => void reloads++,
    });
    attachNoticeHandlers();
    useFileBackend("shell");
    installListCache({ showUnreadable: showListUnreadable, showNotice: showConnectionNotice });
  });
  afterEach(() => useFileBackend("local"));

  const link = () => document.getElementById("notificationLink")!;
  const body = () => document.getElementById("notificationBody")!.textContent;

  it("offers the earlier copy; taking it puts it back and shows the list again", async () => {
    files.set("ListCache.favorites.json", "[{\"id\":1},{\"i");
    files.set("ListCache.favorites.json~prev", entries(1, 2));
    expect(await loadList(null, "favorites")).toBe(false);
    expect(body()).toContain("An intact earlier copy of this list was found.");
    expect(link().style.display).not.toBe("none");
    expect(link().textContent).toBe("Restore the earlier copy");
    link().click();
    for (let i = 0; i < 50 && reloads === 0; i++) await new Promise((done) => setTimeout(done, 2));
    expect(files.get("ListCache.favorites.json")).toBe(entries(1, 2));
    expect(reloads).toBe(1);
    expect(files.get("ListCache.favorites.json~damaged-1")).toBe("[{\"id\":1},{\"i");
  });

  it("the offer lapses once the list was written again; without an earlier copy (or a damaged one) there is none", async () => {
    files.set("ListCache.favorites.json", "{");
    files.set("ListCache.favorites.json~prev", entries(1, 2));
    await loadList(null, "favorites");
    await addLocalFavourite(station(3));
    link().click();
    await new Promise((done) => setTimeout(done, 30));
    expect(JSON.parse(files.get("ListCache.favorites.json")!).map((e: { id: number }) => e.id)).toEqual([3]);
    expect(reloads).toBe(0);

    for (const earlier of [null, "{", ""]) {
      files.clear();
      files.set("ListCache.history.json", "{");
      if (earlier !== null) files.set("ListCache.history.json~prev", earlier);
      await loadList(null, "history");
      expect(body()).not.toContain("earlier copy");
      expect(link().style.display).toBe("none");
    }
  });
});
