// The local list caches: the signed-out user's list files in the file store,
// and for each service-held list a refresh flag and its last modification
// date, so that a list is fetched again only when it has changed.
import { LIST_NAMES } from "../runtime/keys";
import { OSapi } from "../runtime/osapi";
import { localSettings, roamingSettings, type SettingValue } from "../runtime/settings";
import { appState } from "../runtime/state";

export const LIST_FOLDER = "ListCache";

export type CachedList = (typeof LIST_NAMES)[number];
export type ListFile = "favorites.json" | "history.json" | "songs.json";

export const refreshKey = (list: CachedList): string => `cache.${list}.refresh`;
export const dateKey = (list: CachedList): string => `cache.${list}.dateUpdated`;

// ---------------------------------------------------------------- files

/** The text of a list file, or false when it is missing or empty. */
export async function readListFile(file: string): Promise<string | false> {
  const textRead = await OSapi.readFile(`${LIST_FOLDER}/${file}`);
  return textRead === "" ? false : textRead;
}

export interface ListCacheParts {
  /**
   * Tells the user that a list file could not be read and was set aside; `restore`, when
   * given, puts back an intact earlier copy (true when it did: the list is to be shown again).
   */
  showUnreadable(restore?: () => Promise<boolean>): void;
  /** The connection notice of a failed list change ("settingFailed", "invalidSessionid", "cantConnect"). */
  showNotice?(reason: string): void;
}

let parts: ListCacheParts | null = null;

export function installListCache(next: ListCacheParts): void {
  parts = next;
}

/** Shows the notice of a failed list change, when the views are installed. */
export function showListNotice(reason: string): void {
  parts?.showNotice?.(reason);
}

/** Writes and deletions per list file, so an offer to restore an earlier copy lapses once the file moved on. */
const fileChanges = new Map<string, number>();
const changedFile = (file: string): void => void fileChanges.set(file, (fileChanges.get(file) ?? 0) + 1);

const parsesAsList = (text: string): boolean => {
  try {
    return Array.isArray(JSON.parse(text));
  } catch {
    return false;
  }
};

/**
 * A list file that could not be read as a list: it is set aside (kept beside the store's
 * files), the user is told, and the next entry starts a new list. When a write stopped in
 * the middle left an intact earlier copy, the user is offered to put that one back, as
 * long as nothing has been written to the file since.
 */
export async function listFileUnreadable(file: string): Promise<void> {
  const path = `${LIST_FOLDER}/${file}`;
  const earlier = await OSapi.readPreviousFile(path).catch(() => false as const);
  const kept = await OSapi.setFileAside(path);
  // Several readers can meet the same damaged file: the one that moved it tells.
  if (kept === null) return;
  if (earlier === false || earlier === "" || !parsesAsList(earlier)) {
    parts?.showUnreadable();
    return;
  }
  const offered = fileChanges.get(file) ?? 0;
  parts?.showUnreadable(() =>
    changeListFile(file, async () => {
      if ((fileChanges.get(file) ?? 0) !== offered) return false;
      await writeListFile(file, earlier);
      return true;
    }),
  );
}

/** The entries of a list file: null when it is missing, false when it could not be read (then set aside, see above). */
export async function readListEntries(file: string): Promise<unknown[] | null | false> {
  const text = await readListFile(file);
  if (text === false) return null;
  try {
    const parsed: unknown = JSON.parse(text);
    if (Array.isArray(parsed)) return parsed;
  } catch {
    // falls through: not a list
  }
  await listFileUnreadable(file);
  return false;
}

/** The last change queued on each list file; the next one starts after it has ended. */
const pendingChanges = new Map<string, Promise<unknown>>();

/** Reads a list file once every change queued on it has ended: a list shown right after a change has it. */
export async function readSettledListEntries(file: string): Promise<unknown[] | null | false> {
  await pendingChanges.get(file);
  return readListEntries(file);
}

/**
 * Runs one read-change-write of a list file after every earlier one on the same file has
 * ended, so that two changes close together (a burst of adds) never read the same old
 * text and the later write drops the earlier entry.
 */
export function changeListFile<T>(file: string, change: () => Promise<T>): Promise<T> {
  const before = pendingChanges.get(file) ?? Promise.resolve();
  const run = before.then(change, change);
  const settled = run.then(
    () => {},
    () => {},
  );
  pendingChanges.set(file, settled);
  void settled.then(() => {
    if (pendingChanges.get(file) === settled) pendingChanges.delete(file);
  });
  return run;
}

export async function writeListFile(file: string, textToWrite: string): Promise<void> {
  changedFile(file);
  await OSapi.writeFile(`${LIST_FOLDER}/${file}`, textToWrite, "replaceExisting");
}

export async function deleteListFile(file: string): Promise<void> {
  changedFile(file);
  await OSapi.deleteFileIn(LIST_FOLDER, file);
}

/** Deletes a list file together with its companion (the ".ttl" names are only ever deleted). */
export async function deleteListFiles(file: string, companion: string): Promise<void> {
  changedFile(file);
  await OSapi.deleteFiles(LIST_FOLDER, file, companion);
}

const announcementFile = (id: string | number): string => `devnews${id}.json`;

export async function markAnnouncementDismissed(id: string | number): Promise<void> {
  await writeListFile(announcementFile(id), String(id));
}

export async function isAnnouncementDismissed(id: string | number): Promise<boolean> {
  return (await readListFile(announcementFile(id))) !== false;
}

// ---------------------------------------------------------------- flags and dates

export function needsRefresh(list: CachedList): boolean {
  return appState.listRefresh[list] === true;
}

/** The date sent as `lastUpdated`: the roaming date, or now when none is stored. */
export function lastUpdated(list: CachedList, now = Date.now()): SettingValue {
  const stored = roamingSettings.get(dateKey(list));
  return stored === null ? now : stored;
}

/** Start-up, before the first list is shown: memory flags and date copies from the two stores. */
export function startListCaches(): void {
  for (const list of LIST_NAMES) {
    const refresh = refreshKey(list);
    const date = dateKey(list);
    appState.listRefresh[list] ??= false;
    if (localSettings.has(refresh)) appState.listRefresh[list] = localSettings.get(refresh) === true;
    if (!localSettings.has(date)) localSettings.set(date, 0);
    if (!roamingSettings.has(date)) roamingSettings.set(date, 0);
    const roamingDate = roamingSettings.get(date);
    if (roamingDate !== localSettings.get(date)) {
      localSettings.set(date, roamingDate);
      if (roamingSettings.has(refresh)) appState.listRefresh[list] = roamingSettings.get(refresh) === true;
    }
    appState.listDates[list] = localSettings.get(date) ?? 0;
  }
}

/** Dates are opaque: compared as numbers when both read as numbers, else as texts. */
function isLater(next: SettingValue, stored: SettingValue | null): boolean {
  if (stored === null) return true;
  const a = Number(next);
  const b = Number(stored);
  if (String(next).trim() !== "" && String(stored).trim() !== "" && Number.isFinite(a) && Number.isFinite(b)) return a > b;
  return String(next) > String(stored);
}

/** The account record's list dates, by list. */
export interface AccountListDates {
  fdu?: SettingValue | null;
  sdu?: SettingValue | null;
  hdu?: SettingValue | null;
  fcdu?: SettingValue | null;
}

const RECORD_DATES: readonly [keyof AccountListDates, CachedList][] = [
  ["fdu", "favorites"],
  ["sdu", "songs"],
  ["hdu", "history"],
  ["fcdu", "favcats"],
];

/**
 * The account record arrived: each list whose date moved on is marked for
 * refresh. Returns the lists that changed, so the caller can show again the
 * one on screen when reloading is allowed.
 */
export function applyAccountDates(record: AccountListDates): CachedList[] {
  const changed: CachedList[] = [];
  for (const [member, list] of RECORD_DATES) {
    const next = record[member];
    if (next === null || next === undefined) continue;
    if (!isLater(next, roamingSettings.get(dateKey(list)))) continue;
    roamingSettings.set(dateKey(list), next);
    localSettings.set(refreshKey(list), true);
    changed.push(list);
  }
  return changed;
}

/** A list changed at the service (answer `ts`): fetch it again next time. */
export function markListChanged(list: CachedList, ts: SettingValue): void {
  appState.listRefresh[list] = true;
  localSettings.set(refreshKey(list), true);
  roamingSettings.set(refreshKey(list), true);
  roamingSettings.set(dateKey(list), ts);
}

export function markAllChangedOnSignIn(): void {
  for (const list of LIST_NAMES) {
    appState.listRefresh[list] = true;
    localSettings.set(refreshKey(list), true);
    roamingSettings.set(refreshKey(list), true);
  }
}

export function forgetListsOnSignOut(): void {
  for (const list of LIST_NAMES) {
    appState.listRefresh[list] = true;
    for (const store of [localSettings, roamingSettings]) {
      store.remove(refreshKey(list));
      store.remove(dateKey(list));
    }
  }
}

export function markAllChangedOnImport(): void {
  for (const list of LIST_NAMES) {
    appState.listRefresh[list] = true;
    localSettings.set(refreshKey(list), true);
  }
}

/** A list was just loaded from the service: songs keep their stored key. */
export function markListFresh(list: "favorites" | "songs" | "history"): void {
  appState.listRefresh[list] = false;
  if (list !== "songs") localSettings.set(refreshKey(list), false);
}

/** The user tab reloaded favourites marked for refresh: clear the mark everywhere. */
export function clearFavouritesRefresh(): void {
  appState.listRefresh.favorites = false;
  localSettings.set(refreshKey("favorites"), false);
  roamingSettings.set(refreshKey("favorites"), false);
}
