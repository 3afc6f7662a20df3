// The signed-out favourites file behind the dashboard's favourite button.
import { beforeEach, describe, expect, it } from "vitest";
import { appState } from "../../src/runtime/state";
import { installListCache } from "../../src/service/listCache";
import { addLocalFavourite, isLocalFavourite, removeLocalFavourites } from "../../src/service/favourites";
import { emptyStation, type StationRecord } from "../../src/service/stations";

const station = (id: number): StationRecord => ({ ...emptyStation(), id, name: `Station ${id}`, logo1x: 1, country: "Deutschland" });
const file = () => localStorage.getItem("ListCache/favorites.json");

beforeEach(() => {
  localStorage.clear();
  appState.totalFavs = -1;
  appState.listRefresh = {};
});

describe("signed-out favourites", () => {
  it("adds a station once, with the list-file members, and counts it", async () => {
    await addLocalFavourite(station(4));
    await addLocalFavourite(station(4));
    await addLocalFavourite(station(9));
    expect(JSON.parse(file()!)).toEqual([
      { id: 4, n: "Station 4", l: 1, l2x: 0, l4x: 0, im: 0, c: "Deutschland", r: "", lv: 1, u: "" },
      { id: 9, n: "Station 9", l: 1, l2x: 0, l4x: 0, im: 0, c: "Deutschland", r: "", lv: 1, u: "" },
    ]);
    expect(appState.totalFavs).toBe(2);
    expect(localStorage.getItem("local.totalfavs")).toBe("2");
    expect(localStorage.getItem("local.cache.favorites.refresh")).toBe("true");
    expect([await isLocalFavourite(4), await isLocalFavourite(5)]).toEqual([true, false]);
  });

  it("removing the last one deletes the file and leaves the counter at 0", async () => {
    await addLocalFavourite(station(4));
    await addLocalFavourite(station(9));
    await removeLocalFavourites([4]);
    expect(JSON.parse(file()!).map((e: { id: number }) => e.id)).toEqual([9]);
    await removeLocalFavourites([9]);
    expect(file()).toBe(null);
    expect(appState.totalFavs).toBe(0);
  });

  it("an unreadable file is no favourite and asks for a refresh", async () => {
    localStorage.setItem("ListCache/favorites.json", "{broken");
    expect(await isLocalFavourite(4)).toBe(false);
    expect(appState.listRefresh.favorites).toBe(true);
  });
});

describe("a damaged favourites file", () => {
  it("is set aside, never deleted, the user is told, and adding starts a new list", async () => {
    const notices: string[] = [];
    installListCache({ showUnreadable: () => notices.push("listUnreadable") });
    localStorage.setItem("ListCache/favorites.json", '[{"id":4,"n":"Sta');
    await addLocalFavourite(station(9));
    expect(notices).toEqual(["listUnreadable"]);
    expect(JSON.parse(file()!).map((e: { id: number }) => e.id)).toEqual([9]);
    const kept = Object.keys(localStorage).filter((key) => key.startsWith("ListCache/favorites.json.damaged-"));
    expect(kept.map((key) => localStorage.getItem(key))).toEqual(['[{"id":4,"n":"Sta']);
    // Read again: the new list is whole, no second notice.
    expect(await isLocalFavourite(9)).toBe(true);
    expect(notices).toHaveLength(1);
  });
});
