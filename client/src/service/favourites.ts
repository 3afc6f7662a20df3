// Favourites of a signed-out listener: the list file "favorites.json" and the
// counter. (Signed-in favourites live at the service and join this module
// with the account.)
import { localSettings } from "../runtime/settings";
import { appState } from "../runtime/state";
import { deleteListFile, readListEntries, writeListFile } from "./listCache";
import { favouriteEntry, sameId, type FavouriteFileEntry, type StationRecord } from "./stations";

const FILE = "favorites.json";

/**
 * The file's entries; null when the file is missing or could not be read. An unreadable
 * file is set aside and the user told (the next entry starts a new list), and asks for a
 * refresh; a failing store raises.
 */
async function readEntries(): Promise<FavouriteFileEntry[] | null> {
  const entries = await readListEntries(FILE);
  if (entries === false) {
    appState.listRefresh.favorites = true;
    localSettings.set("cache.favorites.refresh", true);
    return null;
  }
  return entries as FavouriteFileEntry[] | null;
}

function markChanged(): void {
  localSettings.set("totalfavs", appState.totalFavs);
  appState.listRefresh.favorites = true;
  localSettings.set("cache.favorites.refresh", true);
}

/** Whether the station is among the signed-out favourites; a store that cannot be read asks for a refresh. */
export async function isLocalFavourite(id: number): Promise<boolean> {
  try {
    return (await readEntries())?.some((entry) => sameId(entry.id, id)) ?? false;
  } catch {
    appState.listRefresh.favorites = true;
    localSettings.set("cache.favorites.refresh", true);
    return false;
  }
}

/** Adds the station; one already listed changes nothing. */
export async function addLocalFavourite(station: StationRecord): Promise<void> {
  if (appState.totalFavs === -1) appState.totalFavs = 0;
  const entries = (await readEntries()) ?? [];
  if (entries.some((entry) => sameId(entry.id, station.id))) return;
  entries.push(favouriteEntry(station));
  await writeListFile(FILE, JSON.stringify(entries));
  appState.totalFavs += 1;
  markChanged();
}

/** Removes the stations; the last one gone takes the file with it. */
export async function removeLocalFavourites(ids: readonly number[]): Promise<void> {
  const entries = await readEntries();
  if (entries === null) return;
  await writeListFile(FILE, JSON.stringify(entries.filter((entry) => !ids.some((id) => sameId(entry.id, id)))));
  appState.totalFavs = Math.max(0, appState.totalFavs - 1);
  markChanged();
  if (appState.totalFavs === 0) await deleteListFile(FILE);
}
