// Signed-in list changes against a scripted service: a change that did not
// happen rejects with its notice and leaves the counter, the marks, the song
// button and the tiles as they were.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { signIn, signOutLocally } from "../../src/runtime/session";
import { appState } from "../../src/runtime/state";
import { loadList } from "../../src/service/catalogue";
import { recordStationOpened, STATION_POST_WAIT_MS } from "../../src/service/history";
import { installListCache } from "../../src/service/listCache";
import {
  addFavourite,
  addFavourites,
  clearHistory,
  createCategory,
  deleteCategory,
  listCategories,
  moveFavourites,
  removeFavourites,
  removeSongs,
  renameCategory,
  saveSong,
} from "../../src/service/lists";
import { emptyStation, currentStation } from "../../src/service/stations";
import { toggleSavedSong } from "../../src/playback/userLists";
import { isFavouriteNow } from "../../src/playback/favourites";
import { fillDashboard, loadDashboard } from "../../src/playback/dashboard";
import { markDashboard } from "../../src/playback/dashboardFlags";
import { iconOf } from "../../src/views/icons";
import { json, preparePage, ServiceShell, settle, type ActionAnswer } from "../playback/helpers";

let shell: ServiceShell;
let answer: (action: string, fields: URLSearchParams) => ActionAnswer;
let notices: string[];

beforeEach(async () => {
  answer = () => json({ status: 0 });
  shell = new ServiceShell((action, fields) => answer(action, fields));
  preparePage(shell);
  localStorage.clear();
  notices = [];
  installListCache({ showUnreadable: () => notices.push("listUnreadable"), showNotice: (reason) => notices.push(reason) });
  signOutLocally();
  signIn("a".repeat(64));
  // The lists follow the session change (a recount from the signed-out files) before the case sets its own.
  await new Promise((done) => setTimeout(done, 10));
  localStorage.clear();
  appState.totalFavs = 5;
  localStorage.setItem("local.totalfavs", "5");
  appState.listRefresh = {};
});

const station = { ...emptyStation(), id: 42, name: "Forty-two" };
const failures: [string, ActionAnswer, string][] = [
  ["HTTP 500", { status: 500, body: "" }, "settingFailed"],
  ["an unreadable answer", { status: 200, body: "<html>" }, "settingFailed"],
  ["an answer without status", json({}), "settingFailed"],
  ["an invalid session", json({ status: 3 }), "invalidSessionid"],
];

describe("a failed change rejects and changes nothing here", () => {
  it.each(failures)("add, %s", async (_name, reply, reason) => {
    answer = () => reply;
    await expect(addFavourite(station)).rejects.toMatchObject({ name: "ListChangeFailure", reason });
    expect(notices).toEqual([reason]);
    expect(appState.totalFavs).toBe(5);
    expect(localStorage.getItem("local.totalfavs")).toBe("5");
    expect(appState.listRefresh.favorites).toBeUndefined();
    expect(localStorage.getItem("roaming.cache.favorites.dateUpdated")).toBeNull();
  });

  it.each(failures)("remove, move, categories, songs and history, %s", async (_name, reply, reason) => {
    answer = () => reply;
    for (const change of [
      () => removeFavourites([42]),
      () => moveFavourites([42], 3),
      () => createCategory("Jazz"),
      () => deleteCategory(3),
      () => renameCategory(3, "Late"),
      () => saveSong("Song", "Artist", 42),
      () => removeSongs([7]),
      () => clearHistory(),
    ]) {
      await expect(change()).rejects.toMatchObject({ reason });
    }
    expect(notices).toEqual(Array(8).fill(reason));
    expect(appState.totalFavs).toBe(5);
    expect(Object.keys(localStorage).filter((k) => k.includes("cache."))).toEqual([]);
  });
});

describe("what each change sends and marks", () => {
  it("comma lists of ids go as they are, commas and all", async () => {
    answer = () => json({ status: 1, ts: 5 });
    await addFavourites([42, 43, 44]);
    await removeFavourites([42, 43]);
    await moveFavourites([42, 43], 7);
    await removeSongs([11, 12]);
    const sent = (code: string) => shell.actions(code)[0]!.raw;
    expect(sent("AF")).toMatch(/&stringids=42,43,44$/);
    expect(sent("RFV")).toMatch(/&stringids=42,43$/);
    expect(sent("MF")).toMatch(/&stringids=42,43&idcategory=7$/);
    expect(sent("RSS")).toMatch(/&stringids=11,12$/);
    // An id that is not one cannot add a field of its own.
    await removeFavourites(["1&a=CH"]);
    expect(shell.actions("RFV")[1]!.raw).toMatch(/&stringids=1%26a%3DCH$/);
  });

  it("clearing the account's history deletes this computer's history files as well", async () => {
    localStorage.setItem("ListCache/history.json", JSON.stringify([{ id: 1, n: "One", dt: 1 }]));
    localStorage.setItem("ListCache/history.ttl", "1");
    answer = () => json({ status: 1, ts: 77 });
    await clearHistory();
    expect(shell.actions("CH")).toHaveLength(1);
    expect([localStorage.getItem("ListCache/history.json"), localStorage.getItem("ListCache/history.ttl")]).toEqual([null, null]);
    expect(localStorage.getItem("roaming.cache.history.dateUpdated")).toBe("77");
  });

  it("a category name is counted in characters: 100 Japanese ones are sent, 101 are not; a name already there says so", async () => {
    answer = () => json({ status: 1, ts: 5 });
    await expect(createCategory("ア".repeat(100))).resolves.toBe("created");
    expect(shell.actions("CFC")[0]!.fields.get("categoryName")).toBe("ア".repeat(100));
    await expect(createCategory("ア".repeat(101))).rejects.toThrow(RangeError);
    expect(shell.actions("CFC")).toHaveLength(1);
    answer = () => json({ status: 0 });
    await expect(createCategory("Jazz")).resolves.toBe("exists");
  });

  it("the favourite button's check asks for the favourites with the listener's country", async () => {
    appState.cachedCurrentCountryId = "82";
    answer = () => json([{ n: " ", totalfavs: 1, ch: [{ id: 42 }] }]);
    expect(await isFavouriteNow(station)).toBe(true);
    expect(shell.actions("RF")[0]!.raw).toMatch(/&a=RF&cid=82&lastUpdated=INIT$/);
  });

  it("add and remove count and mark with the answer's date; nothing to do changes nothing", async () => {
    answer = () => json({ status: 1, ts: 1700 });
    await addFavourite(station);
    expect(shell.actions("AF")[0]!.fields.get("stringids")).toBe("42");
    expect(appState.totalFavs).toBe(6);
    expect(localStorage.getItem("roaming.cache.favorites.dateUpdated")).toBe("1700");
    expect(localStorage.getItem("local.cache.favorites.refresh")).toBe("true");
    await removeFavourites([42, 43]);
    expect(shell.actions("RFV")[0]!.fields.get("stringids")).toBe("42,43");
    expect(appState.totalFavs).toBe(4);
    answer = () => json({ status: 0 });
    await addFavourite(station);
    expect(appState.totalFavs).toBe(4);
  });

  it("move to no category sends null; an empty category name sends nothing; categories start from INIT", async () => {
    answer = (a) => (a === "LFC" ? json([{ i: 3, c: "Jazz" }, null]) : json({ status: 1, ts: 9 }));
    await moveFavourites(["42"], null);
    expect(shell.actions("MF")[0]!.fields.get("idcategory")).toBe("null");
    await createCategory("   ");
    expect(shell.actions("CFC")).toHaveLength(0);
    await createCategory(" Jazz & Blues ");
    expect(shell.actions("CFC")[0]!.fields.get("categoryName")).toBe("Jazz & Blues");
    expect(localStorage.getItem("roaming.cache.favcats.dateUpdated")).toBe("9");
    localStorage.removeItem("roaming.cache.favcats.dateUpdated");
    expect(await listCategories()).toEqual([{ i: 3, c: "Jazz" }]);
    expect(shell.actions("LFC")[0]!.fields.get("lastUpdated")).toBe("INIT");
  });

  it("a station start is posted with the last-radio switch, and a newer start cancels the older post", async () => {
    const pending: ((reply: { status: number; body: string }) => void)[] = [];
    answer = () => new Promise((resolve) => pending.push(resolve));
    localStorage.setItem("local.userSyncLastRadio", "0");
    const first = recordStationOpened({ ...station, id: 1 });
    await settle();
    const second = recordStationOpened({ ...station, id: 2, name: "Zwei & Drei" });
    await settle();
    expect(shell.named("http.cancel")).toHaveLength(1);
    pending[1]!(json({ status: 1, ts: 55 }));
    await Promise.all([first, second]);
    const posts = shell.actions("SRU");
    expect(posts.map((p) => [p.fields.get("id"), p.fields.get("name"), p.fields.get("sync")])).toEqual([
      ["1", "Forty-two", "0"],
      ["2", "Zwei & Drei", "0"],
    ]);
    expect(localStorage.getItem("roaming.cache.history.dateUpdated")).toBe("55");
    expect(notices).toEqual([]);
  });
});

describe("the song button changes only on success", () => {
  beforeEach(() => {
    Object.assign(currentStation, { id: 42, song: "Song", artist: "Artist" });
    const yt = document.getElementById("ytSearchButton")!;
    yt.dataset.song = "Song";
    yt.dataset.artist = "Artist";
  });
  const button = () => document.getElementById("saveSongButton")!;

  it("a failed save keeps the save form; a save turns it into the remove form, a remove back", async () => {
    answer = () => ({ status: 500, body: "" });
    await toggleSavedSong();
    await new Promise((done) => setTimeout(done, 250));
    expect(iconOf(button())).toBe("addSong");
    expect(notices).toEqual(["settingFailed"]);
    answer = () => json({ status: 1, ts: 3 });
    await toggleSavedSong();
    await new Promise((done) => setTimeout(done, 250));
    expect(iconOf(button())).toBe("removeSong");
    expect(button().getAttribute("data-win-res")).toContain("user.delSong");
    expect(shell.actions("AS")[1]!.fields.get("idradio")).toBe("42");
    answer = () => json({ status: 3 });
    await toggleSavedSong();
    expect(iconOf(button())).toBe("removeSong");
    answer = () => json({ status: 1, ts: 4 });
    await toggleSavedSong();
    expect(iconOf(button())).toBe("addSong");
    expect(shell.actions("RSO")).toHaveLength(2);
  });
});

describe("the dashboard's favourite button", () => {
  it("keeps its form when an add or a remove fails, and changes when they succeed", async () => {
    expect(await loadDashboard()).toBe(true);
    Object.assign(currentStation, { id: 42, name: "Forty-two" });
    await fillDashboard({ fe: 0 }, false);
    const button = document.getElementById("favoritebutton")!;
    const press = async () => {
      button.click();
      for (let i = 0; i < 20 && button.classList.contains("disabledRadioButton"); i++) await new Promise((done) => setTimeout(done, 5));
      return button.dataset.exists;
    };
    window.confirm = () => true;
    answer = () => ({ status: 500, body: "" });
    expect(await press()).toBe("false");
    answer = () => json({ status: 1, ts: 2 });
    expect(await press()).toBe("true");
    answer = () => json({ status: 3 });
    expect(await press()).toBe("true");
    expect(notices).toEqual(["settingFailed", "invalidSessionid"]);
    expect(shell.actions("AF")).toHaveLength(2);
    expect(shell.actions("RFV")).toHaveLength(1);
  });

  it("a station chosen while the removal is on its way is neither removed nor restyled", async () => {
    markDashboard("loaded", false); // the page was made afresh for this case
    expect(await loadDashboard()).toBe(true);
    Object.assign(currentStation, { id: 42, name: "Forty-two" });
    await fillDashboard({ fe: 1 }, false);
    const button = document.getElementById("favoritebutton")!;
    window.confirm = () => {
      Object.assign(currentStation, { id: 43, name: "Forty-three" });
      return true;
    };
    answer = () => json({ status: 1, ts: 3 });
    button.click();
    for (let i = 0; i < 20 && button.classList.contains("disabledRadioButton"); i++) await new Promise((done) => setTimeout(done, 5));
    const sent = shell.actions("RFV").map((a) => [...a.fields.values()].join(" "));
    expect(sent).toHaveLength(1);
    expect(sent[0]).toContain("42");
    expect(sent[0]).not.toContain("43");
    expect(button.dataset.exists).toBe("true");
  });
});

describe("the account's history right after a station start", () => {
  afterEach(() => vi.useRealTimers());
  const shownIds = (result: Awaited<ReturnType<typeof loadList>>) => (result ? result.groups.flatMap((g) => g.ch.map((e) => e.id)) : []);

  it("waits for the start's post, and for no longer than its limit", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    // The service's history has what its posts have recorded so far.
    const history: number[] = [];
    const posts: (() => void)[] = [];
    answer = (action, fields) => {
      if (action === "SRU") {
        return new Promise((resolve) =>
          posts.push(() => {
            history.unshift(Number(fields.get("id")));
            resolve(json({ status: 1, ts: 70 }));
          }),
        );
      }
      if (action === "RH") return json(history.map((id) => ({ id, n: `Station ${id}`, dt: "2024-05-01 10:00:00" })));
      return json({ status: 0 });
    };
    const started = recordStationOpened({ ...station, id: 7 });
    const shown = loadList(null, "history");
    await settle();
    expect(shell.actions("RH")).toHaveLength(0);
    posts[0]!();
    expect(shownIds(await shown)).toEqual([7]);
    await started;
    // A newer start while the list waits cancels the older post: the list waits for the newer one.
    const older = recordStationOpened({ ...station, id: 9 });
    const waiting = loadList(null, "history");
    await settle();
    const newer = recordStationOpened({ ...station, id: 10 });
    await older;
    await settle();
    expect(shell.actions("RH")).toHaveLength(1);
    posts[2]!();
    expect(shownIds(await waiting)).toEqual([10, 7]);
    await newer;
    // A post that is never answered holds the list for the limit, then the list comes without it.
    const hanging = recordStationOpened({ ...station, id: 8 });
    const late = loadList(null, "history");
    await vi.advanceTimersByTimeAsync(STATION_POST_WAIT_MS - 1);
    expect(shell.actions("RH")).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(shownIds(await late)).toEqual([10, 7]);
    expect(vi.getTimerCount()).toBe(0);
    // Once it is answered nothing is being posted: the list is asked for at once, with no timer.
    posts[3]!();
    await hanging;
    const now = loadList(null, "history");
    expect(vi.getTimerCount()).toBe(0);
    expect(shownIds(await now)).toEqual([8, 10, 7]);
  });
});
