// Favourites management on the real skeleton and the real command-button
// template, with scripted list operations.
import { readFileSync } from "node:fs";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi, type Mocked } from "vitest";
import { installViewsWithPlayer } from "../../src/app/viewWiring";
import { session, signIn } from "../../src/runtime/session";
import { appState } from "../../src/runtime/state";
import { lookupString, setStringTable } from "../../src/runtime/strings";
import { setSelectedIndex } from "../../src/views/dom";
import { listState, type ListKind } from "../../src/views/listState";
import {
  attachManagementHandlers,
  contextAction,
  installManagement,
  managementOn,
  resetManagement,
  startManagement,
  stopManagement,
  toggleSelected,
  type ListOperations,
  type ManagementKind,
} from "../../src/views/management";
import { resetHistories } from "../../src/views/history";
import { setAnimations } from "../../src/views/motion";
import { navigateTo, reloadCurrentLocation, switchTab, tabView } from "../../src/views/navigation";
import { isPanelOpen } from "../../src/views/panels";
import { setTemplateReader } from "../../src/views/skeleton";
import { buildSections } from "../../src/views/tiles";
import { json, preparePage, ServiceShell, settle as settlePromises, type ActionAnswer } from "../playback/helpers";
import { loadSkeleton } from "./page";

const staticDir = path.resolve(__dirname, "../../static");

let lists: Mocked<Required<ListOperations>>;
let answers: boolean[];
let asked: string[];

const settle = () => new Promise((done) => setTimeout(done, 0));
const el = (id: string) => document.getElementById(id) as HTMLElement;
const shownCommands = () =>
  Array.from(el("listCommands").querySelectorAll<HTMLButtonElement>("button"))
    .filter((b) => b.style.display !== "none")
    .map((b) => `${b.id}${b.disabled ? " (disabled)" : ""}`);

function favourites(...ids: number[]): HTMLElement[] {
  const list = el("userList");
  return ids.map((id) => {
    const tile = document.createElement("div");
    tile.className = "tile";
    tile.dataset.id = String(id);
    list.appendChild(tile);
    return tile;
  });
}

/** Rows of saved songs in the favourites tab, with the service's song ids. */
function songRows(...ids: number[]): HTMLElement[] {
  const list = el("userList");
  return ids.map((id) => {
    const row = document.createElement("div");
    row.className = "savedSong";
    row.dataset.id = String(id);
    list.appendChild(row);
    return row;
  });
}

/** Tiles of a browse or search list. */
function tilesIn(listId: string, ...ids: number[]): HTMLElement[] {
  return ids.map((id) => {
    const tile = document.createElement("div");
    tile.className = "tile";
    tile.dataset.id = String(id);
    el(listId).appendChild(tile);
    return tile;
  });
}

/**
 * The app's own list operations and notices over a scripted service (the status
 * endpoint answers, so a notice stays up), signed in; `answer` gets each action code.
 */
function withRealOperations(answer: (action: string) => ActionAnswer): ServiceShell {
  const shell = new ServiceShell((action) => (action.endsWith("status.php") ? { status: 200, body: "ok" } : answer(action)));
  preparePage(shell);
  resetManagement();
  installViewsWithPlayer();
  signIn("a".repeat(64));
  return shell;
}

/** Lets the request, its notice and the notice's status check finish. */
async function settleRequests(): Promise<void> {
  for (let i = 0; i < 5; i++) {
    await settlePromises(20);
    await settle();
  }
}

const noticeTitle = () => (el("notificationsBox").style.display === "block" ? el("notificationTitle").textContent : null);
const checked = (items: HTMLElement[]) => items.map((item) => item.classList.contains("checkedTiles"));
/** The add command's grow-and-shrink of the selected tiles (100 ms + 100 ms) is over. */
const animationOver = () => new Promise((done) => setTimeout(done, 250));

const english = JSON.parse(readFileSync(path.join(staticDir, "system/strings/en/resources.resjson"), "utf8"));

beforeEach(() => {
  setStringTable(english);
  loadSkeleton();
  setAnimations(false);
  resetManagement();
  setTemplateReader(async (file) => readFileSync(path.join(staticDir, file), "utf8"));
  session.signedIn = true;
  setSelectedIndex(1);
  listState.currentListKind = "favorites";
  answers = [];
  asked = [];
  lists = {
    addFavourites: vi.fn(async (_ids: readonly number[]) => {}),
    removeFavourites: vi.fn(async (_ids: readonly number[]) => {}),
    moveFavourites: vi.fn(async (_ids: readonly number[], _category: string) => {}),
    createCategory: vi.fn(async (_name: string) => "created" as const),
    deleteCategory: vi.fn(async (_id: string) => {}),
    listCategories: vi.fn(async () => [
      { i: 4, c: "Jazz" },
      { i: 9, c: '<img src=x onerror="alert(1)">' },
    ]),
    removeSongs: vi.fn(async (_ids: readonly string[]) => {}),
    clearHistory: vi.fn(async () => {}),
  };
  installManagement({
    lists,
    confirm: async (text) => {
      asked.push(text);
      return answers.shift() ?? false;
    },
  });
  attachManagementHandlers(() => {});
});
afterEach(() => {
  stopManagement();
  session.signedIn = false;
});

describe("entering", () => {
  it.each([
    ["", true, ["addnewcategorybutton", "managecategoriesbutton", "movefavoritebutton (disabled)", "removefavoritebutton (disabled)"]],
    ["rem", false, ["removefavoritebutton (disabled)"]],
    ["add", true, ["addfavoritebutton (disabled)"]],
    ["addHistory", true, ["addfavoritebutton (disabled)", "clearAllHistory"]],
    ["addHistory", false, ["clearAllHistory"]],
    ["delOnly", true, ["removesongbutton (disabled)"]],
  ] as [ManagementKind, boolean, string[]][])("kind %j, signed in %s: %j", async (kind, signedIn, expected) => {
    session.signedIn = signedIn;
    await startManagement(kind);
    expect(managementOn()).toBe(true);
    expect(shownCommands()).toEqual(expected);
    expect(el("playerBar").classList.contains("managePanelOpen")).toBe(true);
    expect(["leftpanel", "listeningpanel", "rightpanel"].map((id) => el(id).style.display)).toEqual(["none", "none", "none"]);
    // Texts come from the string table, by key.
    expect(el("removefavoritebutton").getAttribute("aria-label")).toBe(lookupString("user.delFavorite"));
  });

  it("leaving brings the player bar back and takes the buttons away", async () => {
    const [tile] = favourites(1);
    contextAction();
    await settle();
    expect(tile!.classList.contains("tileChecks")).toBe(true);
    stopManagement();
    expect(managementOn()).toBe(false);
    expect(el("listCommands").childElementCount).toBe(0);
    expect(tile!.classList.contains("tileChecks")).toBe(false);
    expect(["leftpanel", "listeningpanel", "rightpanel"].map((id) => el(id).style.display)).toEqual(["", "", ""]);
  });

  it("the context action on a country list enters and, a second time, leaves", async () => {
    setSelectedIndex(0);
    listState.currentListKind = "country";
    const tile = document.createElement("div");
    tile.className = "tile";
    el("browseList").appendChild(tile);
    el("tabby").dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }));
    await settle();
    expect(shownCommands()).toEqual(["addfavoritebutton (disabled)"]);
    el("tabby").dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }));
    expect(managementOn()).toBe(false);
  });
});

describe("selection and removal", () => {
  it("selecting enables the commands, deselecting disables them again", async () => {
    const [a] = favourites(1, 2);
    contextAction();
    await settle();
    toggleSelected(a!);
    expect(shownCommands()).toContain("removefavoritebutton");
    expect(shownCommands()).toContain("movefavoritebutton");
    toggleSelected(a!);
    expect(shownCommands()).toContain("removefavoritebutton (disabled)");
  });

  async function selectAndRemove(...selected: number[]): Promise<HTMLElement[]> {
    const tiles = favourites(1, 2, 3);
    contextAction();
    await settle();
    for (const tile of tiles) if (selected.includes(Number(tile.dataset.id))) toggleSelected(tile);
    el("removefavoritebutton").click();
    await settle();
    await settle();
    return tiles;
  }

  it("a failed removal puts the tiles back and keeps the selection", async () => {
    answers = [true];
    let fail!: (e: Error) => void;
    lists.removeFavourites.mockImplementationOnce(() => new Promise((_, reject) => (fail = reject)));
    const tiles = await selectAndRemove(1, 3);
    expect(lists.removeFavourites).toHaveBeenCalledWith([1, 3]);
    // Gone from view while the answer is awaited …
    expect(tiles.map((t) => t.style.display)).toEqual(["none", "", "none"]);
    fail(new Error("settingFailed"));
    await settle();
    // … and back when it fails.
    expect(tiles.map((t) => t.isConnected && t.style.display)).toEqual(["", "", ""]);
    expect(managementOn()).toBe(true);
    expect(shownCommands()).toContain("removefavoritebutton");
  });

  it("a confirmed removal takes the tiles out; the last one leaves the empty notice", async () => {
    answers = [true];
    const tiles = await selectAndRemove(1, 2, 3);
    expect(asked).toEqual([lookupString("dashboard.removeFavSure")]);
    expect(tiles.some((t) => t.isConnected)).toBe(false);
    expect(el("noticefavorites").style.display).not.toBe("none");
    expect(managementOn()).toBe(false);
  });

  it("declining the question changes nothing", async () => {
    answers = [false];
    const tiles = await selectAndRemove(2);
    expect(lists.removeFavourites).not.toHaveBeenCalled();
    expect(tiles.every((t) => t.isConnected && t.style.display === "")).toBe(true);
  });
});

describe("category panels", () => {
  beforeEach(async () => {
    const [first] = favourites(1, 2);
    contextAction();
    await settle();
    toggleSelected(first!);
  });

  it("manage lists names as text with delete marks; move switches the open list over and moves the selection", async () => {
    el("managecategoriesbutton").click();
    await vi.waitFor(() => expect(el("favoriteCategoryList").querySelectorAll(".catRemButton").length).toBe(2));
    const list = el("favoriteCategoryList");
    expect(list.querySelector("img")).toBeNull();
    expect(list.textContent).toContain('<img src=x onerror="alert(1)">');
    el("movefavoritebutton").click();
    await vi.waitFor(() => expect(list.querySelector('li[data-id="null"]')).not.toBeNull());
    expect(isPanelOpen("categories")).toBe(true);
    list.querySelector<HTMLElement>('li[data-id="4"]')!.click();
    await settle();
    expect(lists.moveFavourites).toHaveBeenCalledWith([1], "4");
  });

  it("deleting a category asks first and says the stations stay", async () => {
    el("managecategoriesbutton").click();
    await vi.waitFor(() => expect(el("favoriteCategoryList").querySelector(".catRemButton")).not.toBeNull());
    const mark = () => el("favoriteCategoryList").querySelector<HTMLElement>('li[data-id="4"] .catRemButton');
    answers = [false];
    mark()!.click();
    await settle();
    expect(asked).toEqual([lookupString("user.deleteCategorySure")]);
    expect(lookupString("user.deleteCategorySure")).toMatch(/stay/);
    expect(lists.deleteCategory).not.toHaveBeenCalled();
    answers = [true];
    mark()!.click();
    await vi.waitFor(() => expect(lists.deleteCategory).toHaveBeenCalledWith("4"));
    await settle();
    expect(mark()).toBeNull();
  });

  it("an empty category name is not sent; a name is, trimmed", async () => {
    el("addnewcategorybutton").click();
    await settle();
    const input = el("categoryNameInput") as HTMLInputElement;
    input.value = "   ";
    el("addCategoryBtn").click();
    await settle();
    expect(lists.createCategory).not.toHaveBeenCalled();
    input.value = " Talk ";
    el("addCategoryBtn").click();
    await settle();
    expect(lists.createCategory).toHaveBeenCalledWith("Talk");
  });

  it("a name is limited in characters; a refused or failed one keeps the panel open with the name, and says why", async () => {
    const input = el("categoryNameInput") as HTMLInputElement;
    const message = () => (el("categoryNameMessage").style.display === "none" ? "" : el("categoryNameMessage").textContent);
    const open = () => isPanelOpen("category");
    el("addnewcategorybutton").click();
    await vi.waitFor(() => expect(open()).toBe(true));
    // 101 characters typed (Japanese: three bytes each, "𝄞" two UTF-16 units): the input keeps 100.
    input.value = "ア".repeat(99) + "𝄞" + "ア";
    input.dispatchEvent(new Event("input"));
    expect(Array.from(input.value)).toHaveLength(100);
    expect(message()).toBe(lookupString("user.categoryNameTooLong"));
    input.value = "ア".repeat(36);
    input.dispatchEvent(new Event("input"));
    expect(message()).toBe("");

    lists.createCategory.mockResolvedValueOnce("exists");
    el("addCategoryBtn").click();
    await vi.waitFor(() => expect(message()).toBe(lookupString("user.categoryExists")));
    expect(lists.createCategory).toHaveBeenLastCalledWith("ア".repeat(36));
    expect([open(), input.value]).toEqual([true, "ア".repeat(36)]);

    lists.createCategory.mockRejectedValueOnce(new Error("settingFailed"));
    el("addCategoryBtn").click();
    await vi.waitFor(() => expect(lists.createCategory).toHaveBeenCalledTimes(2));
    await settle();
    expect([open(), input.value]).toEqual([true, "ア".repeat(36)]);

    el("addCategoryBtn").click();
    await vi.waitFor(() => expect(open()).toBe(false));
    expect(lists.createCategory).toHaveBeenCalledTimes(3);
  });

  it("no categories: manage mode says so", async () => {
    lists.listCategories.mockResolvedValueOnce([]);
    el("managecategoriesbutton").click();
    await vi.waitFor(() => expect(el("favoriteCategoryList").textContent).toBe(lookupString("user.noCategories")));
  });
});

describe("a category list that cannot be fetched", () => {
  const categoriesOpen = () => isPanelOpen("categories");

  it.each(["managecategoriesbutton", "movefavoritebutton"])(
    "%s: the connection notice shows and no empty list opens (the real operation over a failing service)",
    async (command) => {
      const shell = withRealOperations((action) => (action === "LFC" ? { status: 500, body: "" } : json({ status: 0 })));
      setSelectedIndex(1);
      listState.currentListKind = "favorites";
      const [first] = favourites(1, 2);
      contextAction();
      await settle();
      toggleSelected(first!);
      el(command).click();
      await vi.waitFor(() => expect(shell.actions("LFC")).toHaveLength(1));
      await settleRequests();
      expect(noticeTitle()).toBe(lookupString("notice.connectionFailed"));
      expect(categoriesOpen()).toBe(false);
      expect(el("favoriteCategoryList").childElementCount).toBe(0);
      // Management stays on with its selection, for another try.
      expect(managementOn()).toBe(true);
      expect(shownCommands()).toContain("movefavoritebutton");
    },
  );

  it("a list open in manage mode closes when the move list cannot be fetched, and opens again once it can", async () => {
    const [first] = favourites(1, 2);
    contextAction();
    await settle();
    toggleSelected(first!);
    el("managecategoriesbutton").click();
    await vi.waitFor(() => expect(el("favoriteCategoryList").querySelector(".catRemButton")).not.toBeNull());
    lists.listCategories.mockRejectedValueOnce(new Error("settingFailed"));
    el("movefavoritebutton").click();
    await vi.waitFor(() => expect(categoriesOpen()).toBe(false));
    el("movefavoritebutton").click();
    await vi.waitFor(() => expect(el("favoriteCategoryList").querySelector('li[data-id="null"]')).not.toBeNull());
    expect(categoriesOpen()).toBe(true);
  });
});

describe("adding to favourites from browse and search lists", () => {
  const LISTS = [
    ["browse", 0, "country", "browseList"],
    ["search", 3, "search", "searchList"],
  ] as const;

  function onList(tab: 0 | 3, kind: ListKind, listId: string, ...ids: number[]): HTMLElement[] {
    setSelectedIndex(tab);
    listState.currentListKind = kind;
    return tilesIn(listId, ...ids);
  }

  async function selectAndAdd(tiles: HTMLElement[], ...selected: number[]): Promise<void> {
    contextAction();
    await settle();
    for (const tile of tiles) if (selected.includes(Number(tile.dataset.id))) toggleSelected(tile);
    el("addfavoritebutton").click();
  }

  it.each(LISTS)("signed out, the %s list's context action offers no adding", async (_name, tab, kind, listId) => {
    session.signedIn = false;
    const [tile] = onList(tab, kind, listId, 1);
    contextAction();
    await settle();
    expect(managementOn()).toBe(false);
    expect(tile!.classList.contains("tileChecks")).toBe(false);
  });

  it.each(LISTS)("%s list, signed in: a failed add shows its notice and keeps the selection for another try", async (_name, tab, kind, listId) => {
    const shell = withRealOperations((action) => (action === "AF" ? { status: 500, body: "" } : json({ status: 0 })));
    const tiles = onList(tab, kind, listId, 1, 2, 3);
    await selectAndAdd(tiles, 1, 3);
    await vi.waitFor(() => expect(shell.actions("AF")).toHaveLength(1));
    expect(shell.actions("AF")[0]!.fields.get("stringids")).toBe("1,3");
    await settleRequests();
    await animationOver();
    expect(noticeTitle()).toBe(lookupString("settings.failed"));
    expect(checked(tiles)).toEqual([true, false, true]);
    expect(managementOn()).toBe(true);
    expect(shownCommands()).toEqual(["addfavoritebutton"]);
  });

  it("an add that fails after the tiles' animation has ended brings the selection back", async () => {
    let fail!: (e: Error) => void;
    lists.addFavourites.mockImplementationOnce(() => new Promise((_, reject) => (fail = reject)));
    const tiles = onList(0, "country", "browseList", 1, 2);
    await selectAndAdd(tiles, 2);
    await animationOver();
    expect(checked(tiles)).toEqual([false, false]);
    expect(shownCommands()).toEqual(["addfavoritebutton (disabled)"]);
    fail(new Error("settingFailed"));
    await settle();
    expect(checked(tiles)).toEqual([false, true]);
    expect(shownCommands()).toEqual(["addfavoritebutton"]);
  });

  it("a session that ended while the list was marked: nothing is sent and the selection stays", async () => {
    const shell = withRealOperations(() => json({ status: 1, ts: 5 }));
    const tiles = onList(3, "search", "searchList", 7, 8);
    contextAction();
    await settle();
    toggleSelected(tiles[1]!);
    session.signedIn = false;
    el("addfavoritebutton").click();
    await settleRequests();
    await animationOver();
    expect(shell.actions("AF")).toHaveLength(0);
    expect(checked(tiles)).toEqual([false, true]);
  });

  it("a done add clears the selection once the tiles have grown and shrunk back; management stays on", async () => {
    const tiles = onList(0, "country", "browseList", 1, 2);
    await selectAndAdd(tiles, 1, 2);
    await animationOver();
    expect(lists.addFavourites).toHaveBeenCalledWith([1, 2]);
    expect(checked(tiles)).toEqual([false, false]);
    expect(tiles.map((t) => t.style.transform)).toEqual(["", ""]);
    expect(managementOn()).toBe(true);
  });
});

describe("removing saved songs", () => {
  beforeEach(() => {
    listState.currentListKind = "songs";
  });

  it("signed out, the songs' context action does not mark them (each row has its own remove button)", async () => {
    session.signedIn = false;
    const [row] = songRows(1);
    contextAction();
    await settle();
    expect(managementOn()).toBe(false);
    expect(row!.classList.contains("tileChecks")).toBe(false);
  });

  it("signed in, a failed removal shows its notice and puts the rows back, still selected", async () => {
    const shell = withRealOperations((action) => (action === "RSS" ? { status: 500, body: "" } : json({ status: 0 })));
    setSelectedIndex(1);
    listState.currentListKind = "songs";
    const rows = songRows(11, 12, 13);
    contextAction();
    await settle();
    expect(shownCommands()).toEqual(["removesongbutton (disabled)"]);
    toggleSelected(rows[0]!);
    toggleSelected(rows[2]!);
    el("removesongbutton").click();
    // Gone from view while the answer is awaited …
    expect(rows.map((r) => r.style.display)).toEqual(["none", "", "none"]);
    await vi.waitFor(() => expect(shell.actions("RSS")).toHaveLength(1));
    expect(shell.actions("RSS")[0]!.fields.get("stringids")).toBe("11,13");
    await settleRequests();
    // … and back, selected, when it fails.
    expect(noticeTitle()).toBe(lookupString("settings.failed"));
    expect(rows.map((r) => r.isConnected && r.style.display)).toEqual(["", "", ""]);
    expect(checked(rows)).toEqual([true, false, true]);
    expect(managementOn()).toBe(true);
    expect(shownCommands()).toEqual(["removesongbutton"]);
  });

  it("a done removal takes the rows out and ends management", async () => {
    const rows = songRows(11, 12);
    contextAction();
    await settle();
    toggleSelected(rows[1]!);
    el("removesongbutton").click();
    await settle();
    expect(lists.removeSongs).toHaveBeenCalledWith(["12"]);
    expect(rows.map((r) => r.isConnected)).toEqual([true, false]);
    expect(managementOn()).toBe(false);
  });
});

describe("asked for while the favourites list is on its way", () => {
  const station = (id: number) => ({ id, n: `S${id}`, c: "Deutschland", r: "Region 1", ci: "City", idc: 46, rid: 1 });
  const group = (...ids: number[]) => json([{ n: " ", rid: 1, i: 46, cid: 46, c: "Deutschland", ch: ids.map(station) }]);
  const tiles = () => Array.from(el("userList").querySelectorAll<HTMLElement>(".tile"));

  /** Signed in with the real views; each favourites answer waits for `release` and lists `ids`. */
  function slowFavourites() {
    const gate = {
      ids: [8, 9],
      waiting: [] as (() => void)[],
      /** Answers the favourites request once it has been sent. */
      release: () => vi.waitFor(() => expect(gate.waiting.length).toBeGreaterThan(0)).then(() => gate.waiting.shift()!()),
    };
    withRealOperations((action) => {
      if (action === "RH") return json([]);
      if (action !== "RF") return json({ status: 0 });
      return new Promise((done) => gate.waiting.push(() => done(group(...gate.ids))));
    });
    resetHistories();
    Object.assign(tabView, { browseKind: "", browseKey: "", favouritesKind: "", lastQuery: "", browseFilled: true, favouritesFilled: false });
    Object.assign(listState, { firstLayout: false, savedBrowseScroll: null });
    attachManagementHandlers(() => void navigateTo("favorites", { manageFavs: true }));
    return gate;
  }

  const edit = () => el("editCategoriesButton").click();
  const rightClick = () => el("tabby").dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }));

  /** How the favourites list comes: first shown, shown again (the Retry), or refreshed on coming back to the tab. */
  async function loadFavourites(gate: ReturnType<typeof slowFavourites>, how: "first" | "reload" | "switch"): Promise<() => Promise<void>> {
    if (how === "first") return () => navigateTo("favorites");
    const first = navigateTo("favorites");
    await gate.release();
    await first;
    await settleRequests();
    expect(tiles().map((t) => t.dataset.id)).toEqual(["8", "9"]);
    gate.ids = [8, 9, 10];
    if (how === "reload") return () => reloadCurrentLocation();
    await switchTab(0, false);
    // Changed meanwhile (another device): the tab fetches it again when chosen.
    appState.listRefresh.favorites = true;
    return () => switchTab(1, false);
  }

  it.each([
    ["the edit button", "first", edit],
    ["the edit button", "reload", edit],
    ["the edit button", "switch", edit],
    ["the list's context action", "first", rightClick],
    ["the list's context action", "reload", rightClick],
  ] as const)("%s while the list loads (%s): management starts on the list that arrives", async (_name, how, ask) => {
    const gate = slowFavourites();
    const loading = (await loadFavourites(gate, how))();
    await settle();
    expect(listState.currentListKind).toBe("favorites");
    ask();
    await settle();
    await gate.release();
    await loading;
    await settleRequests();
    expect(tiles().map((t) => t.dataset.id)).toEqual(how === "first" ? ["8", "9"] : ["8", "9", "10"]);
    expect(managementOn()).toBe(true);
    expect(el("playerBar").classList.contains("managePanelOpen")).toBe(true);
    expect(tiles().every((t) => t.classList.contains("tileChecks"))).toBe(true);
    expect(shownCommands()).toContain("removefavoritebutton (disabled)");
  });

  it("a request the user left behind (another list chosen meanwhile) is dropped", async () => {
    const gate = slowFavourites();
    const loading = navigateTo("favorites");
    await settle();
    edit();
    await settle();
    const history = navigateTo("history");
    await gate.release();
    await Promise.all([loading, history]);
    await settleRequests();
    const again = navigateTo("favorites");
    await gate.release();
    await again;
    await settleRequests();
    expect(tiles().map((t) => t.dataset.id)).toEqual(["8", "9"]);
    expect(managementOn()).toBe(false);
  });
});

describe("a long favourites list, built a page at a time", () => {
  const entry = (id: number) => ({ id, n: `S${id}`, c: "Deutschland", r: "R" });
  const category = (n: string, from: number, size: number) => ({ n, rid: n, ch: Array.from({ length: size }, (_, i) => entry(from + i)) });
  const tiles = () => Array.from(el("userList").querySelectorAll<HTMLElement>(".tile"));

  async function showFavourites(): Promise<void> {
    listState.historyTileIndex = 0;
    listState.savedBrowseScroll = null;
    el("userList").appendChild(await buildSections([category(" ", 1, 150), category("Jazz", 1001, 50)], 0));
  }

  it("management reaches every favourite: all selected and removed leaves none, and the empty notice", async () => {
    await showFavourites();
    expect(tiles().length).toBeLessThan(200);
    contextAction();
    await vi.waitFor(() => expect(managementOn()).toBe(true));
    expect(tiles()).toHaveLength(200);
    expect(tiles().every((t) => t.classList.contains("tileChecks"))).toBe(true);
    // Selected by clicks, as the user selects them.
    for (const tile of tiles()) tile.click();
    answers = [true];
    el("removefavoritebutton").click();
    await vi.waitFor(() => expect(managementOn()).toBe(false));
    expect(lists.removeFavourites.mock.calls[0]![0]).toHaveLength(200);
    expect(tiles()).toHaveLength(0);
    expect(el("noticefavorites").style.display).toBe("block");
  });

  it("removing the favourites first shown leaves the rest shown", async () => {
    await showFavourites();
    const firstShown = tiles().map((t) => Number(t.dataset.id));
    el("editCategoriesButton").click();
    await vi.waitFor(() => expect(managementOn()).toBe(true));
    for (const tile of tiles()) if (firstShown.includes(Number(tile.dataset.id))) tile.click();
    answers = [true];
    el("removefavoritebutton").click();
    await vi.waitFor(() => expect(managementOn()).toBe(false));
    expect(tiles()).toHaveLength(200 - firstShown.length);
    expect(el("noticefavorites").style.display).not.toBe("block");
  });
});

describe("the context menu's own press", () => {
  it("starts management with nothing selected, even when it ends in a click on a tile; the next press selects", async () => {
    listState.historyTileIndex = 0;
    el("userList").appendChild(await buildSections([{ n: " ", rid: "", ch: [{ id: 1, n: "One" }, { id: 2, n: "Two" }] }], 0));
    const [a, b] = Array.from(el("userList").querySelectorAll<HTMLElement>(".tile"));
    a!.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 2 }));
    a!.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2 }));
    await vi.waitFor(() => expect(managementOn()).toBe(true));
    // The press that opened the menu, released as a click (a long press, or a button released as the left one).
    a!.click();
    expect(checked([a!, b!])).toEqual([false, false]);
    expect(shownCommands()).toContain("removefavoritebutton (disabled)");
    a!.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0 }));
    a!.click();
    expect(checked([a!, b!])).toEqual([true, false]);
    expect(shownCommands()).toContain("removefavoritebutton");
  });
});
