import { beforeEach, describe, expect, it } from "vitest";
import { appState } from "../../src/runtime/state";
import {
  applyAccountDates,
  deleteListFile,
  forgetListsOnSignOut,
  lastUpdated,
  markListChanged,
  markListFresh,
  readListFile,
  startListCaches,
  writeListFile,
} from "../../src/service/listCache";
import { checkListCacheVersion } from "../../src/app/loadSettings";

const L = (k: string) => `local.cache.favorites.${k}`;
const R = (k: string) => `roaming.cache.favorites.${k}`;

beforeEach(() => {
  localStorage.clear();
  appState.listRefresh = {};
  appState.listDates = {};
});

describe("start-up steps (favourites shown; the other lists follow the same rule)", () => {
  // stored items before start → memory flag and local date after start
  it.each([
    ["nothing stored", {}, false, 0],
    ["local refresh true", { [L("refresh")]: "true" }, true, 0],
    ["equal dates keep the local key", { [L("refresh")]: "false", [L("dateUpdated")]: "5", [R("dateUpdated")]: "5", [R("refresh")]: "true" }, false, 5],
    ["roaming date moved on, roaming refresh taken", { [L("refresh")]: "false", [L("dateUpdated")]: "5", [R("dateUpdated")]: "9", [R("refresh")]: "true" }, true, 9],
    ["roaming date moved on, no roaming refresh", { [L("refresh")]: "true", [L("dateUpdated")]: "5", [R("dateUpdated")]: "9" }, true, 9],
    ["roaming date moved on, roaming refresh false", { [L("refresh")]: "true", [L("dateUpdated")]: "5", [R("dateUpdated")]: "9", [R("refresh")]: "false" }, false, 9],
  ])("%s", (_name, stored: Record<string, string>, flag, date) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    startListCaches();
    expect(appState.listRefresh.favorites).toBe(flag);
    expect(localStorage.getItem(L("dateUpdated"))).toBe(String(date));
    expect(localStorage.getItem(R("dateUpdated"))).toBe(String(date));
    expect(localStorage.getItem("local.cache.favcats.dateUpdated")).toBe("0");
  });
});

describe("marking rules", () => {
  it("account dates: later marks for refresh, null or older changes nothing", () => {
    localStorage.setItem(R("dateUpdated"), "100");
    localStorage.setItem("roaming.cache.songs.dateUpdated", "100");
    expect(applyAccountDates({ fdu: 101, sdu: 99, hdu: null })).toEqual(["favorites"]);
    expect(localStorage.getItem(R("dateUpdated"))).toBe("101");
    expect(localStorage.getItem(L("refresh"))).toBe("true");
    expect(localStorage.getItem("local.cache.songs.refresh")).toBeNull();
    expect(localStorage.getItem("local.cache.history.refresh")).toBeNull();
  });

  it("changed, loaded, signed out", () => {
    markListChanged("songs", 1234);
    expect(appState.listRefresh.songs).toBe(true);
    expect(localStorage.getItem("roaming.cache.songs.refresh")).toBe("true");
    expect(lastUpdated("songs")).toBe(1234);
    markListFresh("songs");
    expect(appState.listRefresh.songs).toBe(false);
    expect(localStorage.getItem("local.cache.songs.refresh")).toBe("true");
    markListChanged("history", 5);
    markListFresh("history");
    expect(localStorage.getItem("local.cache.history.refresh")).toBe("false");
    forgetListsOnSignOut();
    expect(appState.listRefresh.favcats).toBe(true);
    expect(localStorage.getItem("roaming.cache.songs.dateUpdated")).toBeNull();
    expect(lastUpdated("songs", 777)).toBe(777);
  });
});

describe("list files", () => {
  it("missing or empty reads false; deleting a missing file succeeds; a version change keeps the files", async () => {
    expect(await readListFile("history.json")).toBe(false);
    await expect(deleteListFile("history.json")).resolves.toBeUndefined();
    await writeListFile("history.json", "[1]");
    await writeListFile("songs.json", "[2]");
    localStorage.setItem("local.apiversion", "4.0");
    await checkListCacheVersion();
    expect(localStorage.getItem("local.apiversion")).toBe("5.1");
    expect(await readListFile("history.json")).toBe("[1]");
    expect(await readListFile("songs.json")).toBe("[2]");
  });
});
