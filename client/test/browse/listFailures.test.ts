// List loads that go wrong: bad entries, answers of the wrong shape, failed
// loads chosen again, and a failed favourites refresh. The real views, the
// real notice box and the real callService over a scripted shell.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installViewsWithPlayer } from "../../src/app/viewWiring";
import { appState } from "../../src/runtime/state";
import { lookupString } from "../../src/runtime/strings";
import { signIn, signOutLocally } from "../../src/runtime/session";
import { resetHistories } from "../../src/views/history";
import { listState } from "../../src/views/listState";
import { setAnimations } from "../../src/views/motion";
import { currentLocation, navigateTo, reloadCurrentLocation, switchTab, tabView } from "../../src/views/navigation";
import { attachNoticeHandlers } from "../../src/views/notices";
import { json, preparePage, ServiceShell, settle, type ActionAnswer } from "../playback/helpers";

const station = (id: number) => ({ id, n: `S${id}`, c: "Deutschland", r: "Region 1", ci: "City", idc: 46, rid: 1 });
const group = (ch: unknown[], extra: Record<string, unknown> = {}) => ({ n: "Region 1", rid: 1, i: 46, cid: 46, c: "Deutschland", g: "jazz", ch, ...extra });

let shell: ServiceShell;
let answer: (action: string, fields: URLSearchParams) => ActionAnswer;

beforeEach(() => {
  answer = () => json({ status: 0 });
  shell = new ServiceShell((action, fields) => (action.endsWith("status.php") ? { status: 200, body: "ok" } : answer(action, fields)));
  preparePage(shell);
  localStorage.clear();
  setAnimations(false);
  Object.defineProperty(window, "innerWidth", { value: 1000, configurable: true });
  resetHistories();
  Object.assign(tabView, { browseKind: "", browseKey: "", favouritesKind: "", lastQuery: "", browseFilled: true });
  Object.assign(listState, { firstLayout: false, savedBrowseScroll: null });
  Object.assign(appState, { cachedCurrentCountry: "", cachedCurrentCountryId: "", totalHistory: 0 });
  installViewsWithPlayer();
  attachNoticeHandlers();
  signOutLocally();
});
afterEach(() => setAnimations(true));

const tileIds = (list: string) => Array.from(document.querySelectorAll<HTMLElement>(`#${list} .tile`)).map((t) => t.dataset.id);
const modeButtonsEnabled = () => !(document.getElementById("regionmode")!.closest("button") as HTMLButtonElement).disabled;
const listShown = () => !document.getElementById("tabbySurface")!.classList.contains("groupToShow");
const boxOpen = () => document.getElementById("notificationsBox")!.style.display === "block";
const retryOffered = () => {
  const link = document.getElementById("notificationLink")!;
  return link.style.display !== "none" && link.textContent === lookupString("notice.retry");
};
/** Lets the reveal and the notice's status check finish. */
const settleAll = async () => {
  for (let i = 0; i < 5; i++) {
    await settle(20);
    await new Promise((done) => setTimeout(done, 0));
  }
};

describe("bad entries in an answer are skipped", () => {
  it.each([
    ["country", { countryname: "ask", id: 0 }, "RC"],
    ["genre", { genre: "jazz" }, "RG"],
    ["search", { query: "radio" }, "RS"],
  ] as const)("%s list with null, number and text entries shows the rest", async (location, state, action) => {
    answer = (a) => (a === action ? json([group([station(1), null, 7, "x", station(2)])]) : json({ status: 0 }));
    await navigateTo(location, state);
    await settleAll();
    const list = location === "search" ? "searchList" : "browseList";
    expect(tileIds(list)).toEqual(["1", "2"]);
    expect(modeButtonsEnabled()).toBe(true);
    expect(listShown()).toBe(true);
  });

  it("a null song in a signed-in songs answer leaves the other songs shown", async () => {
    signIn("session-1");
    answer = (a) => (a === "BS" ? json([null, { s: "Song", a: "Artist", i: 4, t: 0 }, 3]) : json({ status: 0 }));
    await navigateTo("songs");
    await settleAll();
    const rows = document.querySelectorAll("#userList .savedSong");
    expect(rows).toHaveLength(1);
    expect(rows[0]!.querySelector(".songText b, .songText span")!.textContent).toBe("Song");
    expect(modeButtonsEnabled()).toBe(true);
  });
});

describe("an answer of the wrong shape is a failed load", () => {
  it.each([
    ["country", { countryname: "ask", id: 0 }],
    ["region", { countryname: "Deutschland", regionname: "Region 1", id_region: "1", id_country: "46" }],
    ["genre", { genre: "jazz" }],
    ["search", { query: "radio" }],
  ] as const)("%s: {} shows the connection notice with Retry", async (location, state) => {
    answer = () => json({});
    await navigateTo(location, state);
    await settleAll();
    expect(boxOpen()).toBe(true);
    expect(document.getElementById("notificationTitle")!.textContent).toBe(lookupString("notice.connectionFailed"));
    expect(retryOffered()).toBe(true);
    expect(modeButtonsEnabled()).toBe(true);
  });

  it("an answer with status is still no data, not a failure", async () => {
    answer = () => json({ status: 0 });
    await navigateTo("genre", { genre: "jazz" });
    await settleAll();
    expect(boxOpen()).toBe(false);
  });
});

describe("choosing a failed list again loads it again", () => {
  it.each([
    ["country", { countryname: "Deutschland", id: 46 }, "RC"],
    ["genre", { genre: "jazz" }, "RG"],
    ["search", { query: "radio" }, "RS"],
  ] as const)("%s", async (location, state, action) => {
    let fail = true;
    answer = (a) => (a !== action ? json({ status: 0 }) : fail ? { status: 500, body: "" } : json([group([station(5)])]));
    await navigateTo(location, state);
    await settleAll();
    expect(boxOpen()).toBe(true);
    fail = false;
    await navigateTo(location, state);
    await settleAll();
    expect(shell.actions(action)).toHaveLength(2);
    expect(tileIds(location === "search" ? "searchList" : "browseList")).toEqual(["5"]);
  });
});

describe("favourites", () => {
  it("a failed refresh keeps the shown favourites and shows the failure", async () => {
    signIn("session-1");
    let fail = false;
    answer = (a) => (a !== "RF" ? json({ status: 0 }) : fail ? { status: 500, body: "" } : json([group([station(8), station(9)], { n: " " })]));
    await navigateTo("favorites");
    await settleAll();
    expect(tileIds("userList")).toEqual(["8", "9"]);
    fail = true;
    await reloadCurrentLocation();
    await settleAll();
    expect(shell.actions("RF")).toHaveLength(2);
    expect(tileIds("userList")).toEqual(["8", "9"]);
    expect(document.getElementById("userList")!.style.display).not.toBe("none");
    expect(document.getElementById("noticefavorites")!.style.display).not.toBe("block");
    expect(boxOpen()).toBe(true);
    expect(retryOffered()).toBe(true);
  });
});

describe("a failed refresh on entering the favourites tab", () => {
  it("keeps the favourites shown and asks again on the next visit", async () => {
    signIn("session-1");
    let fail = false;
    answer = (a) => (a === "RF" ? (fail ? { status: 500, body: "" } : json([group([station(8), station(9)], { n: " ", totalfavs: 2 })])) : json([group([station(1)])]));
    await navigateTo("favorites");
    await settleAll();
    expect(tileIds("userList")).toEqual(["8", "9"]);
    await navigateTo("country", { countryname: "Deutschland", id: 46 });
    await settleAll();
    appState.listRefresh.favorites = true;
    fail = true;
    await switchTab(1, false);
    await settleAll();
    expect(shell.actions("RF")).toHaveLength(2);
    expect(tileIds("userList")).toEqual(["8", "9"]);
    expect(document.getElementById("noticefavorites")!.style.display).not.toBe("block");
    fail = false;
    await switchTab(0, false);
    await switchTab(1, false);
    await settleAll();
    expect(shell.actions("RF")).toHaveLength(3);
  });
});

describe("a failed load on the favourites tab leaves the list area and its kind as they were", () => {
  const entry = (id: number) => ({ id, n: `S${id}`, c: "Deutschland", r: "Region 1", ci: "City", dt: Date.now() });
  const answers: Record<string, () => ActionAnswer> = {
    RF: () => json([group([station(8), station(9)], { n: " ", totalfavs: 2 })]),
    RH: () => json([entry(21), entry(22)]),
    BS: () => json([{ s: "Song", a: "Artist", i: 4, t: 0 }]),
  };
  const shownIds = () =>
    Array.from(document.querySelectorAll<HTMLElement>("#userList .tile, #userList .savedSong")).map((t) => t.dataset.id);
  const emptyNoticeShown = () => document.getElementById("noticefavorites")!.style.display === "block";

  it.each([
    ["history", "favorites", "RF", ["21", "22"]],
    ["favorites", "history", "RH", ["8", "9"]],
    ["favorites", "songs", "BS", ["8", "9"]],
    ["songs", "history", "RH", ["4"]],
  ] as const)("%s shown, %s fails", async (shownKind, failingKind, failingAction, ids) => {
    signIn("session-1");
    let failing = "";
    answer = (a) => (a === failing ? { status: 500, body: "" } : (answers[a]?.() ?? json({ status: 0 })));
    await navigateTo(shownKind);
    await settleAll();
    expect(shownIds()).toEqual(ids);
    failing = failingAction;
    await navigateTo(failingKind);
    await settleAll();
    expect(boxOpen()).toBe(true);
    // The list, its kind (which the commands and the context menu follow) and the step stay.
    expect(shownIds()).toEqual(ids);
    expect(emptyNoticeShown()).toBe(false);
    expect(listShown()).toBe(true);
    expect(listState.currentListKind).toBe(shownKind);
    expect(currentLocation()).toBe(shownKind);
    expect(modeButtonsEnabled()).toBe(true);
    // Choosing the failed list again asks again, and shows it once answered.
    failing = "";
    await navigateTo(failingKind);
    await settleAll();
    expect(shell.actions(failingAction)).toHaveLength(2);
    expect(listState.currentListKind).toBe(failingKind);
    expect(shownIds().length).toBeGreaterThan(0);
  });
});
