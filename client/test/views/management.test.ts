// Favourites management on the real skeleton and the real command-button
// template, with scripted list operations.
import { readFileSync } from "node:fs";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi, type Mocked } from "vitest";
import { installViewsWithPlayer } from "../../src/app/viewWiring";
import { session, signIn } from "../../src/runtime/session";
import { lookupString, setStringTable } from "../../src/runtime/strings";
import { setSelectedIndex } from "../../src/views/dom";
import { listState } from "../../src/views/listState";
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
import { setAnimations } from "../../src/views/motion";
import { isPanelOpen } from "../../src/views/panels";
import { setTemplateReader } from "../../src/views/skeleton";
import { json, preparePage, ServiceShell, settle as settlePromises } from "../playback/helpers";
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
    createCategory: vi.fn(async (_name: string) => {}),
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
      const shell = new ServiceShell((action) =>
        action.endsWith("status.php") ? { status: 200, body: "ok" } : action === "LFC" ? { status: 500, body: "" } : json({ status: 0 }),
      );
      preparePage(shell);
      resetManagement();
      installViewsWithPlayer();
      signIn("a".repeat(64));
      setSelectedIndex(1);
      listState.currentListKind = "favorites";
      const [first] = favourites(1, 2);
      contextAction();
      await settle();
      toggleSelected(first!);
      el(command).click();
      await vi.waitFor(() => expect(shell.actions("LFC")).toHaveLength(1));
      for (let i = 0; i < 5; i++) {
        await settlePromises(20);
        await settle();
      }
      expect(el("notificationsBox").style.display).toBe("block");
      expect(el("notificationTitle").textContent).toBe(lookupString("notice.connectionFailed"));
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
