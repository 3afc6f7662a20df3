// Favourites management: the tiles (or song rows) of the list become
// selectable, the player bar's controls give way to command buttons, and the
// chosen command acts on the selection. Two small panels above the bar create
// categories and list them for moving or deleting. The list operations
// themselves belong to the lists module and arrive through `installManagement`.
import { OSapi } from "../runtime/osapi";
import { session } from "../runtime/session";
import { applyStrings, lookupString, putStrings } from "../runtime/strings";
import { cutToCodePoints } from "../runtime/text";
import { CATEGORY_NAME_MAX, nameLength, type CategoryOutcome } from "../service/favourites";
import { byId, clearChildren, currentList, selectedIndex, setDisplay } from "./dom";
import { listState } from "./listState";
import { completeFavourites, favouritesIncomplete, hideLoading, showListNotice } from "./listView";
import { currentLocation, manageFavouritesWhenBuilt, reloadCurrentLocation } from "./navigation";
import { closePanel, isPanelOpen, openPanel } from "./panels";
import type { InputMode, SelectionMode } from "./parts";
import { readTemplate } from "./skeleton";

export interface Category {
  i: number | string;
  c: string;
}

/**
 * The list operations, for signed-in and signed-out lists alike; each
 * resolves when done and rejects on failure (having told the user). An
 * absent operation leaves its command out.
 */
export interface ListOperations {
  addFavourites?(ids: readonly number[]): Promise<void>;
  removeFavourites?(ids: readonly number[]): Promise<void>;
  /** `categoryId` "null" moves them out of every category. */
  moveFavourites?(ids: readonly number[], categoryId: string): Promise<void>;
  /** "exists" when another category has the name (nothing made). */
  createCategory?(name: string): Promise<CategoryOutcome>;
  deleteCategory?(id: string): Promise<void>;
  listCategories?(): Promise<Category[]>;
  removeSongs?(ids: readonly string[]): Promise<void>;
  clearHistory?(): Promise<void>;
}

export interface ManagementParts {
  lists?: ListOperations;
  input?: Pick<InputMode, "keyboardMode" | "setTyping">;
  /** Asks a yes-or-no question; resolves true for yes. */
  confirm?: (text: string) => Promise<boolean>;
}

let parts: ManagementParts = {};

export function installManagement(next: ManagementParts): void {
  parts = next;
}

const ask = (key: string): Promise<boolean> =>
  parts.confirm ? parts.confirm(lookupString(key)) : OSapi.confirm(lookupString(key)).then(() => true, () => false);

export type ManagementKind = "" | "rem" | "add" | "addHistory" | "delOnly";

const COMMANDS = [
  "addfavoritebutton",
  "addnewcategorybutton",
  "managecategoriesbutton",
  "movefavoritebutton",
  "removefavoritebutton",
  "removesongbutton",
  "clearAllHistory",
] as const;
type CommandId = (typeof COMMANDS)[number];

const button = (id: CommandId): HTMLButtonElement | null => byId<HTMLButtonElement>(id);

/** The mode is on exactly while its command buttons are in the page. */
export const managementOn = (): boolean => byId("addfavoritebutton") !== null;

function setEnabled(id: CommandId, on: boolean): void {
  const el = button(id);
  if (!el) return;
  el.disabled = !on;
  el.classList.toggle("disabledCommandButton", !on);
}

function show(id: CommandId, on = true): void {
  const el = button(id);
  if (el) el.style.display = on ? "inline-flex" : "none";
}

/** Which commands a kind shows, and which of them wait for a selection. */
function commandsFor(kind: ManagementKind, signedIn: boolean, lists: ListOperations): [CommandId, boolean][] {
  switch (kind) {
    case "delOnly":
      return lists.removeSongs ? [["removesongbutton", true]] : [];
    case "add":
      return lists.addFavourites ? [["addfavoritebutton", true]] : [];
    case "addHistory":
      return [
        ...(signedIn && lists.addFavourites ? ([["addfavoritebutton", true]] as [CommandId, boolean][]) : []),
        ...(lists.clearHistory ? ([["clearAllHistory", false]] as [CommandId, boolean][]) : []),
      ];
    default: {
      const shown: [CommandId, boolean][] = [];
      if (lists.removeFavourites) shown.push(["removefavoritebutton", true]);
      if (signedIn) {
        if (lists.createCategory) shown.push(["addnewcategorybutton", false]);
        if (lists.moveFavourites && lists.listCategories) shown.push(["movefavoritebutton", true]);
        if (lists.listCategories && lists.deleteCategory) shown.push(["managecategoriesbutton", false]);
      }
      return shown;
    }
  }
}

// ---------------------------------------------------------------- marks and selection

const selectableIn = (list: HTMLElement): HTMLElement[] => Array.from(list.querySelectorAll<HTMLElement>(".tile, .savedSong"));

/** Marks every tile (or song row) of `list` selectable; false when they already were. */
export function markSelectable(list: HTMLElement | null): boolean {
  if (!list) return false;
  const items = selectableIn(list);
  if (items.length === 0 || items.some((el) => el.classList.contains("tileChecks"))) return false;
  for (const el of items) el.classList.add("tileChecks");
  return true;
}

export function unmarkSelectable(list: HTMLElement | null): void {
  if (!list) return;
  for (const el of selectableIn(list)) el.classList.remove("tileChecks", "checkedTiles");
}

const selectedIn = (list: HTMLElement | null): HTMLElement[] =>
  list ? Array.from(list.querySelectorAll<HTMLElement>(".checkedTiles")).filter((el) => el.style.display !== "none") : [];

const stationIds = (items: readonly HTMLElement[]): number[] => items.map((el) => Number(el.dataset.id));

function selectionChanged(): void {
  const any = selectedIn(currentList()).length > 0;
  for (const id of ["removefavoritebutton", "movefavoritebutton", "addfavoritebutton", "removesongbutton"] as const) setEnabled(id, any);
}

export function toggleSelected(item: HTMLElement): void {
  item.classList.toggle("checkedTiles");
  selectionChanged();
}

// ---------------------------------------------------------------- entering and leaving

let template: Promise<string | null> | null = null;

/** Read once and kept; signed-in start-up asks for it ahead. */
export function prefetchCommandButtons(): void {
  template ??= readTemplate("commandButtons.html");
}

async function insertCommandButtons(): Promise<boolean> {
  const slot = byId("listCommands");
  if (!slot) return false;
  if (managementOn()) return true;
  prefetchCommandButtons();
  const markup = await template!;
  if (!markup) {
    template = null;
    return false;
  }
  if (managementOn()) return true;
  slot.innerHTML = markup;
  applyStrings(slot);
  for (const id of COMMANDS) show(id, false);
  wireCommands();
  return true;
}

const PLAYER_PANELS = ["leftpanel", "listeningpanel", "rightpanel"];
let entering = 0;

export async function startManagement(kind: ManagementKind): Promise<void> {
  const ticket = ++entering;
  setDisplay(byId("progressbarbuffering"), "none");
  closePanel("user");
  if (!(await insertCommandButtons()) || ticket !== entering) return;
  for (const id of PLAYER_PANELS) setDisplay(byId(id), "none");
  for (const id of COMMANDS) show(id, false);
  for (const [id, waits] of commandsFor(kind, session.signedIn, parts.lists ?? {})) {
    show(id);
    setEnabled(id, !waits);
  }
  byId("playerBar")?.classList.add("managePanelOpen");
  setTimeout(() => {
    if (!parts.input?.keyboardMode() || !managementOn()) return;
    const first = COMMANDS.map(button).find((el) => el && el.style.display !== "none");
    (button("addnewcategorybutton")?.style.display !== "none" ? button("addnewcategorybutton") : first)?.focus();
  }, 200);
}

export function stopManagement(): void {
  entering++;
  marking++;
  if (!managementOn()) return;
  for (const id of ["browseList", "userList", "searchList"]) unmarkSelectable(byId(id));
  closePanel("categories", true);
  closePanel("category", true);
  byId("playerBar")?.classList.remove("managePanelOpen");
  for (const id of PLAYER_PANELS) setDisplay(byId(id), "");
  clearChildren(byId("listCommands"));
}

/** Marks the list and enters, or, when it was already marked, leaves. */
function markAndToggle(list: HTMLElement | null, kind: ManagementKind): void {
  if (managementOn() || !markSelectable(list)) {
    stopManagement();
    return;
  }
  void startManagement(kind);
}

/** Each marking of the whole favourites list takes a ticket; leaving management voids it. */
let marking = 0;

/**
 * Marks every favourite selectable, the pages not yet built included (they are built
 * now), and enters management; false when the tiles were already marked.
 */
async function manageWholeFavourites(kind: ManagementKind): Promise<boolean> {
  const list = byId("userList");
  if (list?.querySelector(".tileChecks")) return false;
  if (favouritesIncomplete(list)) {
    const ticket = ++marking;
    await completeFavourites(list);
    // Left meanwhile (another view, a second right click): nothing to mark.
    if (ticket !== marking || listState.currentListKind !== "favorites") return true;
  }
  if (!markSelectable(list)) return false;
  await startManagement(kind);
  return true;
}

/** The current tab's context action (right click, long press, the gamepad's context button). */
export function contextAction(): void {
  const tab = selectedIndex();
  const list = currentList();
  const kind = listState.currentListKind;
  if (tab === 0) {
    if (session.signedIn && (kind === "genre" || kind === "country" || kind === "region")) markAndToggle(list, "add");
    return;
  }
  if (tab === 3) {
    if (session.signedIn) markAndToggle(list, "add");
    return;
  }
  if (managementOn()) {
    stopManagement();
    return;
  }
  if (kind === "favorites") {
    // A list on its way gets management once shown (the tiles now in the list are about to go).
    if (!manageFavouritesWhenBuilt()) void manageWholeFavourites("").then((entered) => entered || stopManagement());
  } else if (kind === "songs" && session.signedIn) markAndToggle(list, "delOnly");
  else if (kind === "history") {
    if (session.signedIn) markSelectable(list);
    void startManagement("addHistory");
  }
}

/** The user menu's edit button. */
export function editFavourites(navigateToManaged: () => void): void {
  if (listState.currentListKind !== "favorites") {
    navigateToManaged();
    return;
  }
  if (manageFavouritesWhenBuilt()) return;
  void manageWholeFavourites("rem").then((entered) => entered || stopManagement());
}

export const selectionMode: SelectionMode = {
  leave: stopManagement,
  enter: (forRemoval) => {
    if (listState.currentListKind === "favorites") void manageWholeFavourites(forRemoval ? "rem" : "");
    else if (markSelectable(byId("userList"))) void startManagement(forRemoval ? "rem" : "");
  },
  toggleTile: toggleSelected,
  toggleSong: toggleSelected,
};

// ---------------------------------------------------------------- commands

const favouritesShown = (): boolean => selectedIndex() === 1 && currentLocation() === "favorites";

function reloadFavouritesIfShown(): Promise<void> {
  return favouritesShown() ? reloadCurrentLocation().catch(() => {}) : Promise.resolve();
}

async function removeSelectedFavourites(): Promise<void> {
  const remove = parts.lists?.removeFavourites;
  const list = byId("userList");
  const tiles = selectedIn(list);
  if (!remove || tiles.length === 0) return;
  if (!(await ask("dashboard.removeFavSure"))) return;
  // The tiles go at once; a failed removal brings them back as they were.
  for (const tile of tiles) setDisplay(tile, "none");
  try {
    await remove(stationIds(tiles));
  } catch {
    for (const tile of tiles) setDisplay(tile, "");
    selectionChanged();
    return;
  }
  for (const tile of tiles) tile.remove();
  hideLoading();
  if (list && list.querySelectorAll(".tile").length === 0) {
    setDisplay(list, "none");
    showListNotice("noticefavorites", "notice.noFavs");
  }
  stopManagement();
}

async function addSelectedFavourites(): Promise<void> {
  const add = parts.lists?.addFavourites;
  const tiles = selectedIn(currentList());
  if (!add || tiles.length === 0) return;
  let failed = false;
  for (const tile of tiles) {
    tile.style.transition = "transform 0.1s ease-in-out";
    tile.style.transform = "scale(1.4)";
    setTimeout(() => {
      tile.style.transform = "";
      setTimeout(() => {
        tile.style.removeProperty("transition");
        if (!failed) tile.classList.remove("checkedTiles");
        selectionChanged();
      }, 100);
    }, 100);
  }
  try {
    await add(stationIds(tiles));
  } catch {
    // Not added: the selection comes back (unless management ended meanwhile), ready for another try.
    failed = true;
    for (const tile of tiles) if (tile.classList.contains("tileChecks")) tile.classList.add("checkedTiles");
    selectionChanged();
    return;
  }
  await reloadFavouritesIfShown();
}

async function removeSelectedSongs(): Promise<void> {
  const remove = parts.lists?.removeSongs;
  const rows = selectedIn(byId("userList"));
  if (!remove || rows.length === 0) return;
  // As with favourites: the rows go at once, and a failed removal brings them back, still selected.
  for (const row of rows) setDisplay(row, "none");
  try {
    await remove(rows.map((row) => row.dataset.id ?? ""));
  } catch {
    for (const row of rows) setDisplay(row, "");
    selectionChanged();
    return;
  }
  for (const row of rows) row.remove();
  stopManagement();
  if (currentLocation() === "songs") await reloadCurrentLocation().catch(() => {});
}

async function clearAllHistory(): Promise<void> {
  const clear = parts.lists?.clearHistory;
  if (!clear || !(await ask("message.clearHistory"))) return;
  try {
    await clear();
  } catch {
    return;
  }
  stopManagement();
  if (currentLocation() === "history") await reloadCurrentLocation().catch(() => {});
}

// ---------------------------------------------------------------- category panels

export type CategoryListMode = "toMove" | "toManage";
let listMode: CategoryListMode | null = null;

const categoryList = () => byId("favoriteCategoryList");

function entry(text: string, key?: string): HTMLLIElement {
  const li = document.createElement("li");
  li.textContent = text;
  if (key) putStrings(li, { textContent: key });
  return li;
}

function onActivate(el: HTMLElement, act: () => void): void {
  el.addEventListener("click", (event) => {
    event.stopPropagation();
    act();
  });
  el.addEventListener("keyup", (event) => {
    if (event.key === "Enter" || event.key === " ") act();
  });
}

/** Fills the category list for moving the selection or for deleting categories. Names go in as text. */
export function buildCategoryList(answer: { mode: CategoryListMode; json: readonly Category[] }): void {
  const list = categoryList();
  if (!list) return;
  clearChildren(list);
  listMode = answer.mode;
  if (answer.mode === "toMove") {
    const none = entry(lookupString("user.noCategory"), "user.noCategory");
    none.dataset.id = "null";
    none.tabIndex = 20;
    onActivate(none, () => void moveSelected("null"));
    list.appendChild(none);
  }
  for (const category of answer.json) {
    const li = entry(String(category.c));
    li.dataset.id = String(category.i);
    if (answer.mode === "toMove") {
      li.tabIndex = 20;
      onActivate(li, () => void moveSelected(String(category.i)));
    } else {
      const mark = document.createElement("span");
      mark.className = "catRemButton";
      mark.textContent = "✘";
      mark.tabIndex = 20;
      mark.setAttribute("role", "button");
      putStrings(mark, { "aria-label": "settings.delete" });
      mark.setAttribute("aria-label", lookupString("settings.delete"));
      onActivate(mark, () => void deleteCategory(String(category.i)));
      li.appendChild(mark);
    }
    list.appendChild(li);
  }
  if (answer.mode === "toManage" && answer.json.length === 0) list.appendChild(entry(lookupString("user.noCategories"), "user.noCategories"));
}

async function showCategories(mode: CategoryListMode): Promise<void> {
  const listCategories = parts.lists?.listCategories;
  if (!listCategories) return;
  const wasOpen = isPanelOpen("categories");
  const openMode = listMode;
  // The same button again closes the list; the other button switches the open list over.
  if (wasOpen && openMode === mode) {
    closePanel("categories");
    return;
  }
  let categories: Category[];
  try {
    categories = await listCategories();
  } catch {
    // The request has shown its connection notice; an empty list beside it would
    // read as "no categories". A list open in the other mode goes as well.
    closePanel("categories");
    return;
  }
  if (!wasOpen) await openPanel("categories");
  buildCategoryList({ mode, json: categories });
  if (parts.input?.keyboardMode()) categoryList()?.querySelector<HTMLElement>("[tabindex]")?.focus();
}

async function moveSelected(categoryId: string): Promise<void> {
  const move = parts.lists?.moveFavourites;
  const tiles = selectedIn(byId("userList"));
  if (!move || tiles.length === 0) return;
  closePanel("categories");
  try {
    await move(stationIds(tiles), categoryId);
  } catch {
    return;
  }
  if (favouritesShown()) {
    await reloadCurrentLocation().catch(() => {});
    await manageWholeFavourites("rem");
  }
}

async function deleteCategory(id: string): Promise<void> {
  const remove = parts.lists?.deleteCategory;
  if (!remove) return;
  // Deleting is not undone by a second click: ask, and say where the stations go.
  if (!(await ask("user.deleteCategorySure"))) return;
  try {
    await remove(id);
  } catch {
    return;
  }
  categoryList()?.querySelector(`li[data-id="${CSS.escape(id)}"]`)?.remove();
  const list = categoryList();
  if (list && list.childElementCount === 0) list.appendChild(entry(lookupString("user.noCategories"), "user.noCategories"));
  if (favouritesShown()) {
    await reloadCurrentLocation().catch(() => {});
    await manageWholeFavourites("rem");
  }
}

type NameRefusal = "long" | "exists";
const REFUSAL_KEYS: Record<NameRefusal, string> = { long: "user.categoryNameTooLong", exists: "user.categoryExists" };
let refusal: NameRefusal | null = null;

/** The category-name panel's own line: why a name was not taken (null: none). */
function nameMessage(next: NameRefusal | null): void {
  refusal = next;
  const line = byId("categoryNameMessage");
  if (!line) return;
  if (next) putStrings(line, { textContent: REFUSAL_KEYS[next] });
  else line.textContent = "";
  setDisplay(line, next ? "" : "none");
}

/** Keeps the typed name within the limit, counted in characters; says so when it cut. */
function limitName(input: HTMLInputElement): void {
  if (nameLength(input.value) <= CATEGORY_NAME_MAX) {
    if (refusal) nameMessage(null);
    return;
  }
  // Cut between characters as the reader sees them: a mark stays with its letter.
  input.value = cutToCodePoints(input.value, CATEGORY_NAME_MAX);
  nameMessage("long");
}

let creating = false;

async function createCategory(): Promise<void> {
  const create = parts.lists?.createCategory;
  const input = byId<HTMLInputElement>("categoryNameInput");
  const name = input?.value.trim() ?? "";
  if (!create || name === "" || creating) return;
  if (nameLength(name) > CATEGORY_NAME_MAX) {
    nameMessage("long");
    return;
  }
  // The panel stays open, with the typed name, until the category is made: a name the
  // service did not take can be changed and sent again.
  creating = true;
  let outcome: CategoryOutcome;
  try {
    outcome = await create(name);
  } catch {
    return;
  } finally {
    creating = false;
  }
  if (outcome === "exists") {
    nameMessage("exists");
    return;
  }
  // A new category holds no station, so the list stays as it is, and so does the
  // selection the user is about to move into it.
  closePanel("category");
}

function toggleCategoryName(): void {
  if (isPanelOpen("category")) closePanel("category");
  else {
    nameMessage(null);
    void openPanel("category");
  }
}

function wireCommands(): void {
  const on = (id: CommandId, act: () => void) => button(id)?.addEventListener("click", act);
  on("removefavoritebutton", () => void removeSelectedFavourites());
  on("addfavoritebutton", () => void addSelectedFavourites());
  on("removesongbutton", () => void removeSelectedSongs());
  on("clearAllHistory", () => void clearAllHistory());
  on("movefavoritebutton", () => void showCategories("toMove"));
  on("managecategoriesbutton", () => void showCategories("toManage"));
  on("addnewcategorybutton", toggleCategoryName);
}

let attached = false;

/** The fixed controls: the category-name panel and the context menu of the list area. */
export function attachManagementHandlers(navigateToManaged: () => void): void {
  if (attached) return;
  attached = true;
  byId("addCategoryBtn")?.addEventListener("click", () => void createCategory());
  byId("closeCategoryName")?.addEventListener("click", () => closePanel("category"));
  const input = byId<HTMLInputElement>("categoryNameInput");
  input?.addEventListener("focus", () => parts.input?.setTyping(true));
  input?.addEventListener("blur", () => parts.input?.setTyping(false));
  input?.addEventListener("keyup", (event) => {
    if (event.key === "Enter") void createCategory();
  });
  input?.addEventListener("input", () => limitName(input));
  byId("editCategoriesButton")?.addEventListener("click", (event) => {
    event.stopPropagation();
    closePanel("user");
    editFavourites(navigateToManaged);
  });
  const tabs = byId("tabby");
  // The context menu starts management with nothing selected. The press that opened it
  // can still end in a click on the tile under the pointer (a long press on a touch
  // screen, a button released as the left one): that click selects nothing. The next
  // press is the user's own again.
  let pressOpenedMenu = false;
  tabs?.addEventListener("contextmenu", (event) => {
    event.preventDefault();
    pressOpenedMenu = true;
    contextAction();
  });
  tabs?.addEventListener("pointerdown", () => (pressOpenedMenu = false), true);
  tabs?.addEventListener(
    "click",
    (event) => {
      if (!pressOpenedMenu) return;
      pressOpenedMenu = false;
      if (!(event.target as Element | null)?.closest?.(".tileChecks")) return;
      event.preventDefault();
      event.stopPropagation();
    },
    true,
  );
}

/** Test support. */
export function resetManagement(): void {
  stopManagement();
  listMode = null;
  attached = false;
  template = null;
  creating = false;
  refusal = null;
}
