// Favourites and their categories. Signed out they are the list file
// "favorites.json" (no categories); signed in they live at the service. Every
// operation resolves when the change is done (or there was nothing to do)
// and rejects when it did not happen, with its notice already shown.
import { session } from "../runtime/session";
import { localSettings, roamingSettings } from "../runtime/settings";
import { appState } from "../runtime/state";
import { callService, ServiceFailure } from "./callService";
import { fieldString, idList } from "./fields";
import {
  dateKey,
  deleteListFile,
  markListChanged,
  readListEntries,
  readSettledListEntries,
  showListNotice,
  writeListFile,
} from "./listCache";
import { changeLocalList, ListChangeFailure, needsAccount, postListChange } from "./listChanges";
import { favouriteEntry, sameId, type CategoryItem, type StationRecord } from "./stations";

const FILE = "favorites.json";

const idOf = (entry: unknown): unknown =>
  entry && typeof entry === "object" ? (entry as { id?: unknown }).id : undefined;

/**
 * The file's entries; null when the file is missing or could not be read. An unreadable
 * file is set aside and the user told (the next entry starts a new list), and asks for a
 * refresh; a failing store raises. `settled` waits for the changes queued on the file
 * (never from inside one of them: it would wait for itself).
 */
async function readEntries(settled = false): Promise<unknown[] | null> {
  const entries = await (settled ? readSettledListEntries : readListEntries)(FILE);
  if (entries === false) {
    appState.listRefresh.favorites = true;
    localSettings.set("cache.favorites.refresh", true);
    return null;
  }
  return entries;
}

/** The counter follows the file itself: a stored counter can be stale (sign-out, another version). */
function countLocal(count: number): void {
  appState.totalFavs = count;
  localSettings.set("totalfavs", count);
  appState.listRefresh.favorites = true;
  localSettings.set("cache.favorites.refresh", true);
}

/**
 * Whether the station is among the signed-out favourites, once the changes on their way
 * are written (the button must not offer to add a station just added); a store that
 * cannot be read asks for a refresh.
 */
export async function isLocalFavourite(id: number): Promise<boolean> {
  try {
    return (await readEntries(true))?.some((entry) => sameId(idOf(entry), id)) ?? false;
  } catch {
    appState.listRefresh.favorites = true;
    localSettings.set("cache.favorites.refresh", true);
    return false;
  }
}

/** Adds the station: one write of the file. One already listed changes nothing. */
export function addLocalFavourite(station: StationRecord): Promise<void> {
  return changeLocalList(FILE, async () => {
    const entries = (await readEntries()) ?? [];
    if (entries.some((entry) => sameId(idOf(entry), station.id))) {
      if (appState.totalFavs !== entries.length) countLocal(entries.length);
      return;
    }
    entries.push(favouriteEntry(station));
    await writeListFile(FILE, JSON.stringify(entries));
    countLocal(entries.length);
  });
}

/**
 * Removes the stations; the file goes only when no entry is left in it (a file holding an
 * empty list goes too). When none of them was listed the counter still follows the file.
 */
export function removeLocalFavourites(ids: readonly (number | string)[]): Promise<void> {
  return changeLocalList(FILE, async () => {
    const entries = await readEntries();
    if (entries === null) {
      countLocal(0);
      return;
    }
    const kept = entries.filter((entry) => !ids.some((id) => sameId(idOf(entry), id)));
    if (kept.length === entries.length && kept.length > 0) {
      if (appState.totalFavs !== kept.length) countLocal(kept.length);
      return;
    }
    if (kept.length === 0) await deleteListFile(FILE);
    else await writeListFile(FILE, JSON.stringify(kept));
    countLocal(kept.length);
  });
}

/**
 * Sets the counter from the signed-out file (after sign-out the stored one is gone or
 * stale), once the changes on their way are written: an older read landing after a
 * change's own count would set the counter back.
 */
export async function recountLocalFavourites(): Promise<void> {
  const entries = await readEntries(true).catch(() => null);
  appState.totalFavs = entries?.length ?? 0;
  localSettings.set("totalfavs", appState.totalFavs);
}

// ---------------------------------------------------------------- signed in

function addToCounter(delta: number): void {
  if (appState.totalFavs < 0) appState.totalFavs = 0;
  appState.totalFavs = Math.max(0, appState.totalFavs + delta);
  localSettings.set("totalfavs", appState.totalFavs);
}


/** Adds several stations to the account's favourites (the selection of a list). */
export async function addFavourites(ids: readonly (number | string)[]): Promise<void> {
  if (!session.signedIn) return needsAccount("add several favourites");
  if (ids.length === 0) return;
  const answer = await postListChange("AF", [["stringids", idList(ids)]]);
  if (!answer.changed) return;
  markListChanged("favorites", answer.ts ?? Date.now());
  addToCounter(ids.length);
}

async function removeAccountFavourites(ids: readonly (number | string)[]): Promise<void> {
  const answer = await postListChange("RFV", [["stringids", idList(ids)]]);
  if (!answer.changed) return;
  addToCounter(-ids.length);
  markListChanged("favorites", answer.ts ?? Date.now());
}

// ---------------------------------------------------------------- both modes

/** Adds a station (the dashboard's button; signed out only the current station can be added). */
export async function addFavourite(station: StationRecord): Promise<void> {
  if (session.signedIn) return addFavourites([station.id]);
  return addLocalFavourite(station);
}

export async function removeFavourites(ids: readonly (number | string)[]): Promise<void> {
  if (ids.length === 0) return;
  if (session.signedIn) return removeAccountFavourites(ids);
  return removeLocalFavourites(ids);
}

/** Moves favourites into a category, or out of every category with null. */
export async function moveFavourites(ids: readonly (number | string)[], categoryId: number | string | null): Promise<void> {
  if (!session.signedIn) return needsAccount("move favourites");
  if (ids.length === 0) return;
  const target = categoryId === null || String(categoryId) === "null" ? "null" : String(categoryId);
  const answer = await postListChange("MF", [
    ["stringids", idList(ids)],
    ["idcategory", target === "null" ? target : idList([target])],
  ]);
  if (answer.changed) markListChanged("favorites", answer.ts ?? Date.now());
}

function categoriesChanged(ts: number | string | boolean | null): void {
  const date = ts ?? Date.now();
  markListChanged("favcats", date);
  markListChanged("favorites", date);
}

/** The longest category name, in characters (as the user counts them, in any script). */
export const CATEGORY_NAME_MAX = 100;
export const nameLength = (name: string): number => Array.from(name).length;

/** How a new category ended: made, refused because another one has the name, or an empty name (nothing sent). */
export type CategoryOutcome = "created" | "exists" | "empty";

/**
 * Creates a category; an empty name sends nothing, and a name longer than
 * CATEGORY_NAME_MAX characters is refused here (the service would refuse it too).
 * A name already there changes nothing and ends with "exists".
 */
export async function createCategory(name: string): Promise<CategoryOutcome> {
  if (!session.signedIn) return needsAccount("create a category");
  const trimmed = name.trim();
  if (trimmed === "") return "empty";
  if (nameLength(trimmed) > CATEGORY_NAME_MAX) throw new RangeError(`a category name has at most ${CATEGORY_NAME_MAX} characters`);
  const answer = await postListChange("CFC", [["categoryName", trimmed, true]]);
  if (!answer.changed) return "exists";
  categoriesChanged(answer.ts);
  return "created";
}

/** Deletes a category; its favourites stay, without a category. */
export async function deleteCategory(id: number | string): Promise<void> {
  if (!session.signedIn) return needsAccount("delete a category");
  const answer = await postListChange("RFC", [["id", String(id), true]]);
  if (answer.changed) categoriesChanged(answer.ts);
}

/** Renames a category: its favourites and its place in the list stay. */
export async function renameCategory(id: number | string, name: string): Promise<void> {
  if (!session.signedIn) return needsAccount("rename a category");
  const trimmed = name.trim();
  if (trimmed === "") return;
  const answer = await postListChange("UFC", [
    ["id", String(id), true],
    ["categoryName", trimmed, true],
  ]);
  if (answer.changed) categoriesChanged(answer.ts);
}

const isCategory = (value: unknown): value is CategoryItem =>
  !!value && typeof value === "object" && "i" in value && "c" in value;

/** The account's categories; signed out there are none. A failed request shows "cantConnect" and rejects. */
export async function listCategories(): Promise<CategoryItem[]> {
  if (!session.signedIn) return [];
  const stored = roamingSettings.get(dateKey("favcats"));
  const since = stored === null ? "INIT" : String(stored);
  let answer: unknown;
  try {
    answer = (await callService("GET", fieldString("LFC", [["lastUpdated", since, true]]), true, null, true)).json;
  } catch (error) {
    const reason = error instanceof ServiceFailure && error.status === 401 ? "invalidSessionid" : "cantConnect";
    showListNotice(reason);
    throw new ListChangeFailure(reason === "invalidSessionid" ? "invalidSessionid" : "settingFailed", `LFC: ${String(error)}`);
  }
  if (!Array.isArray(answer)) {
    showListNotice("cantConnect");
    throw new ListChangeFailure("settingFailed", "LFC: unreadable answer");
  }
  return answer.filter(isCategory);
}
