// The listening history: recording each station start (the list file
// "history.json" signed out, action "SRU" signed in), clearing it, and grouping
// a history by day for display.
import { session } from "../runtime/session";
import { localSettings, syncSwitch } from "../runtime/settings";
import { appState } from "../runtime/state";
import { formatDateTime, lookupString } from "../runtime/strings";
import { callService, FORM_CONTENT_TYPE } from "./callService";
import { fieldString } from "./fields";
import { deleteListFile, deleteListFiles, markListChanged, readListEntries, readSettledListEntries, showListNotice, writeListFile } from "./listCache";
import { changeLocalList, postListChange } from "./listChanges";
import { historyEntry, historyTime, sameId, type StationEntry, type StationGroup, type StationRecord } from "./stations";

const FILE = "history.json";

function setHistoryCount(count: number): void {
  appState.totalHistory = count;
  localSettings.set("totalHistory", count);
}

/**
 * Whether the last station start could not be recorded. A failing store is told at the
 * first start it fails, not at every start after it (zapping starts one every few
 * seconds, and the notice comes with a sound); a start that is recorded again ends it.
 */
let recordFailing = false;

/** Signed out: the station moves to the end of the file with the time now (one entry per station). */
async function recordLocally(station: StationRecord, now: number): Promise<void> {
  const record = async () => {
    // A file that is not a list was set aside (kept, and the user told): the entry starts a new one.
    const read = await readListEntries(FILE);
    const entries = read === null || read === false ? [] : read;
    const kept = entries.filter((entry) => !(entry && typeof entry === "object" && sameId((entry as StationEntry).id, station.id)));
    kept.push(historyEntry(station, now));
    await writeListFile(FILE, JSON.stringify(kept));
    setHistoryCount(kept.length);
  };
  try {
    await changeLocalList(FILE, record, true);
    recordFailing = false;
  } catch (error) {
    if (!recordFailing) showListNotice("listNotSaved");
    recordFailing = true;
    throw error;
  }
}

/** The station start being posted to the service (a newer start cancels it) and its end. */
let pendingPost: { request: AbortController; ended: Promise<void> } | null = null;

function postStationOpened(station: StationRecord): Promise<void> {
  pendingPost?.request.abort();
  const request = new AbortController();
  const ended = sendStationOpened(station, request.signal).finally(() => {
    if (pendingPost?.request === request) pendingPost = null;
  });
  pendingPost = { request, ended };
  return ended;
}

async function sendStationOpened(station: StationRecord, signal: AbortSignal): Promise<void> {
  const fields = fieldString("SRU", [
    ["id", station.id],
    ["name", station.name, true],
    ["sync", syncSwitch("savedradioid")],
  ]);
  try {
    const reply = await callService("POST", fields, true, FORM_CONTENT_TYPE, true, signal);
    const answer = reply.json as { status?: unknown; ts?: unknown } | null;
    if (Number(answer?.status) !== 1) return;
    const ts = answer?.ts;
    markListChanged("history", typeof ts === "number" || typeof ts === "string" ? ts : Date.now());
    setHistoryCount(Math.max(appState.totalHistory, 0) + 1);
  } catch {
    // A lost history post shows nothing: the station plays all the same.
  }
}

/**
 * How long the account's history waits for a station start still being posted. The shell
 * gives a request up only after 30 s; a post that slow must not hold the list that long,
 * which then comes without the station.
 */
export const STATION_POST_WAIT_MS = 3000;

/**
 * Resolves once the station start being posted has been answered (the history shown
 * right after a start then has it), or after `limitMs`. Resolves at once, with no timer,
 * when nothing is being posted.
 */
export async function stationPostSettled(limitMs = STATION_POST_WAIT_MS): Promise<void> {
  if (!pendingPost) return;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<"limit">((reached) => (timer = setTimeout(() => reached("limit"), limitMs)));
  try {
    // A newer start cancels the post waited for and is waited for in its place.
    while (pendingPost) {
      if ((await Promise.race([pendingPost.ended, limit])) === "limit") return;
    }
  } finally {
    clearTimeout(timer);
  }
}

/**
 * A station's details arrived and its stream is being opened. Signed out and with
 * recording on, the local file gets the entry; signed in, the service is told in
 * every case (it applies the account's own history switch).
 */
export async function recordStationOpened(station: StationRecord, now = Date.now()): Promise<void> {
  if (!(station.id > 0)) return;
  if (session.signedIn) return postStationOpened(station);
  if (!appState.saveUserHistory) return;
  return recordLocally(station, now);
}

/** Clears the history of the current mode. Signed in, the file of the signed-out history stays. */
export async function clearHistory(): Promise<void> {
  if (session.signedIn) {
    const answer = await postListChange("CH", []);
    if (answer.changed) markListChanged("history", answer.ts ?? Date.now());
    setHistoryCount(0);
    // The history of this computer goes as well: it would come back at sign-out.
    await changeLocalList(FILE, () => deleteListFiles(FILE, "history.ttl"));
    return;
  }
  await changeLocalList(FILE, () => deleteListFile(FILE));
  appState.listRefresh.history = true;
  setHistoryCount(0);
}

/**
 * Sets the counter from the signed-out file (after sign-out the stored one is gone), once
 * the records on their way are written: the store answers out of order, and an older
 * read landing after a record's own count would set the counter back.
 */
export async function recountLocalHistory(): Promise<void> {
  const read = await readSettledListEntries(FILE).catch(() => null);
  setHistoryCount(Array.isArray(read) ? read.length : 0);
}

// ---------------------------------------------------------------- day groups

/** Days from the entry's calendar date to today's, in local time (negative for a date still to come). */
export function daysAgo(date: Date, today: Date): number {
  const day = (d: Date) => Date.UTC(d.getFullYear(), d.getMonth(), d.getDate());
  return Math.round((day(today) - day(date)) / 86_400_000);
}

/** A record with a station id (a positive whole number, or its digits). */
function isStationEntry(item: unknown): item is StationEntry {
  if (!item || typeof item !== "object" || Array.isArray(item)) return false;
  const { id } = item as { id?: unknown };
  return (typeof id === "number" && Number.isInteger(id) && id > 0) || (typeof id === "string" && /^[1-9][0-9]*$/.test(id.trim()));
}

/** Entries this many days old or older go to "Some time ago". */
export const OLDEST_DAYS = 180;

export type HistoryGroup = StationGroup & { titleKey?: string };

/**
 * Groups a history by day, newest group first: "Today" (which also takes dates still
 * to come: a clock set back, or a date read in another zone, would otherwise fit no
 * group and vanish), "Yesterday", one group per day up to 179 days back, then "Some
 * time ago" (as does a date that cannot be read). A local file lists oldest first, so
 * its groups are turned round to list the newest first; the service's order stays.
 */
export function groupHistory(entries: readonly unknown[], local: boolean, today = new Date()): HistoryGroup[] {
  const buckets = new Map<number, { time: number; entry: StationEntry }[]>();
  for (const item of entries) {
    // A hand-damaged file can hold anything: only an entry naming a station makes a tile.
    if (!isStationEntry(item)) continue;
    const entry = item;
    const date = historyTime(entry.dt as number | string | undefined);
    const time = date.getTime();
    let days = Number.isNaN(time) ? OLDEST_DAYS : daysAgo(date, today);
    if (days < 0) days = 0;
    if (days > OLDEST_DAYS) days = OLDEST_DAYS;
    let bucket = buckets.get(days);
    if (!bucket) buckets.set(days, (bucket = []));
    bucket.push({ time: Number.isNaN(time) ? -Infinity : time, entry });
  }
  const groups: HistoryGroup[] = [];
  for (const days of [...buckets.keys()].sort((a, b) => a - b)) {
    const bucket = buckets.get(days)!;
    // Newest first; entries of the same time keep the file's order turned round.
    const ordered = local ? bucket.map((b, i) => ({ ...b, i })).sort((a, b) => b.time - a.time || b.i - a.i) : bucket;
    const ch = ordered.map((b) => b.entry);
    const group: HistoryGroup = { n: "", rid: "", g: "History", ch };
    if (days === 0) Object.assign(group, { n: lookupString("twitter.today"), titleKey: "twitter.today" });
    else if (days === 1) Object.assign(group, { n: lookupString("twitter.yesterday"), titleKey: "twitter.yesterday" });
    else if (days >= OLDEST_DAYS) Object.assign(group, { n: lookupString("history.someTimeAgo"), titleKey: "history.someTimeAgo" });
    else {
      const day = new Date(today.getFullYear(), today.getMonth(), today.getDate() - days);
      group.n = formatDateTime(day, { dateStyle: "short" });
    }
    groups.push(group);
  }
  return groups;
}
