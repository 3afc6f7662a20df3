// The favourites as a station list for other players, and other players' lists
// brought into the favourites. Entries are matched to the directory with the
// service's own actions: a name search ("RS") gives the candidates, whose
// details ("R") give their stream addresses; an entry is the candidate with its
// address, else the one with its name. The service has no lookup by address.
import { offerDownload, type DownloadEnd } from "../runtime/download";
import { session } from "../runtime/session";
import { appState } from "../runtime/state";
import { language } from "../runtime/strings";
import { cutToCodePoints } from "../runtime/text";
import { callService } from "./callService";
import {
  addFavourites,
  addLocalFavourite,
  CATEGORY_NAME_MAX,
  createCategory,
  deleteCategory,
  listCategories,
  moveFavourites,
  nameLength,
} from "./favourites";
import { fieldString } from "./fields";
import { readSettledListEntries } from "./listCache";
import { ListChangeFailure } from "./listChanges";
import {
  FORMAT_EXTENSIONS,
  FORMAT_TYPES,
  normaliseStreamAddress,
  parseList,
  writeList,
  type ListEntry,
  type ListFormat,
  type ListRefusal,
} from "./stationListFormats";
import { stationFromAnswer, type StationGroup, type StationRecord } from "./stations";

/** What the list lookups need from the service; the tests hand in their own. */
export interface StationLookup {
  /** Station ids a name search finds, best first. */
  search(query: string): Promise<number[]>;
  /** A station's record, or null when the directory has no such station. */
  details(id: number): Promise<StationDetails | null>;
}

export interface StationDetails {
  record: StationRecord;
  /** Played from its stream address (not in a page of its own, not taken from a web page). */
  playable: boolean;
}

/** A list's stations looked up at once; a few at a time keeps the service's load small. */
const AT_ONCE = 4;
const CANDIDATES = 6;

async function eachAtOnce<T>(items: readonly T[], work: (item: T, index: number) => Promise<void>): Promise<void> {
  let next = 0;
  const worker = async (): Promise<void> => {
    while (next < items.length) {
      const index = next++;
      await work(items[index]!, index);
    }
  };
  await Promise.all(Array.from({ length: Math.min(AT_ONCE, items.length) }, worker));
}

const isObject = (value: unknown): value is Record<string, unknown> => !!value && typeof value === "object" && !Array.isArray(value);

/** The lookups through the service: "RS" for names, "R" for a station's addresses. */
export const serviceLookup: StationLookup = {
  async search(query) {
    const fields = fieldString("RS", [
      ["cid", appState.cachedCurrentCountryId],
      ["query", query, true],
      ["lg", language(), true],
    ]);
    const answer = (await callService("GET", fields, true, null, true)).json;
    if (!Array.isArray(answer)) return [];
    const groups = answer as StationGroup[];
    // The stations found by name first, then the other groups' (city, call sign).
    const ordered = [...groups.filter((g) => g?.rid === "SNAME"), ...groups.filter((g) => g?.rid !== "SNAME")];
    const ids = ordered.flatMap((g) => (Array.isArray(g?.ch) ? g.ch.map((e) => Number(e?.id)) : []));
    return [...new Set(ids.filter((id) => Number.isInteger(id) && id > 0))];
  },
  async details(id) {
    const fields = fieldString("R", [
      ["id", id],
      ["demoMode", 0],
      ["lg", language(), true],
    ]);
    const answer = (await callService("GET", fields, true, null, true)).json;
    if (!isObject(answer) || "status" in answer || answer.i === undefined) return null;
    const record = stationFromAnswer(answer);
    return { record, playable: record.playMode === "" && answer.u2 !== "page" && record.stream !== "" };
  },
};

// ---------------------------------------------------------------- export

export interface ExportOutcome {
  end: DownloadEnd | "cantConnect" | "empty";
  /** Stations written, and favourites left out (no stream of their own, or gone from the directory). */
  written: number;
  left: number;
}

interface Favourite {
  id: number;
  group: string;
}

async function favouritesWithGroups(): Promise<Favourite[]> {
  if (!session.signedIn) {
    const entries = await readSettledListEntries("favorites.json");
    if (!entries) return [];
    return entries.map((e) => ({ id: Number((e as { id?: unknown })?.id), group: "" })).filter((f) => Number.isInteger(f.id) && f.id > 0);
  }
  const fields = fieldString("RF", [
    ["cid", appState.cachedCurrentCountryId],
    ["lastUpdated", "INIT", true],
  ]);
  const answer = (await callService("GET", fields, true, null, true)).json;
  if (!Array.isArray(answer)) return [];
  // The group of favourites without a category is titled " ".
  return (answer as StationGroup[]).flatMap((g) =>
    Array.isArray(g?.ch) ? g.ch.map((e) => ({ id: Number(e?.id), group: String(g.n ?? "").trim() })) : [],
  );
}

/** The favourites as list entries, in their groups' order; the stations without a stream address are counted. */
export async function favouritesAsList(lookup: StationLookup = serviceLookup, progress?: (done: number, all: number) => void): Promise<{ entries: ListEntry[]; left: number }> {
  const favourites = await favouritesWithGroups();
  const found: (ListEntry | null)[] = new Array(favourites.length).fill(null);
  let done = 0;
  await eachAtOnce(favourites, async (f, i) => {
    const details = await lookup.details(f.id);
    if (details?.playable) found[i] = { name: details.record.name, url: details.record.stream, group: f.group };
    progress?.(++done, favourites.length);
  });
  const entries = found.filter((e): e is ListEntry => e !== null);
  return { entries, left: favourites.length - entries.length };
}

/** Saves the favourites as `format` through the shell's save dialog, under `fileTitle` and the format's extension. */
export async function exportFavourites(format: ListFormat, fileTitle: string, progress?: (done: number, all: number) => void): Promise<ExportOutcome> {
  let list: { entries: ListEntry[]; left: number };
  try {
    list = await favouritesAsList(serviceLookup, progress);
  } catch {
    return { end: "cantConnect", written: 0, left: 0 };
  }
  if (list.entries.length === 0) return { end: "empty", written: 0, left: list.left };
  const text = writeList(format, list.entries, fileTitle);
  const end = await offerDownload(`${fileTitle}${FORMAT_EXTENSIONS[format]}`, text, FORMAT_TYPES[format]);
  return { end, written: list.entries.length, left: list.left };
}

// ---------------------------------------------------------------- import

/** Lower case, no accents, punctuation and runs of spaces as one space. */
export const foldName = (name: string): string =>
  name
    .normalize("NFKD")
    .replace(/\p{M}/gu, "")
    .toLowerCase()
    .replace(/[^\p{L}\p{N}]+/gu, " ")
    .trim();

/**
 * The searches for an entry: its name, the name without what players add to it
 * ("(128k)", "[AAC]", " - the slogan"), and its first word, whose finds count only
 * by their stream address (a name another player shortened or lengthened).
 */
function queriesFor(name: string): { query: string; byName: boolean }[] {
  const plain = name.replace(/\([^)]*\)|\[[^\]]*\]/g, " ").split(/\s[-|–]\s/)[0]!.replace(/\s+/g, " ").trim();
  const word = plain.split(" ").find((w) => foldName(w).length >= 3) ?? "";
  const out: { query: string; byName: boolean }[] = [];
  for (const [query, byName] of [[name.trim(), true], [plain, true], [word, false]] as const) {
    if (query !== "" && !out.some((q) => q.query.toLowerCase() === query.toLowerCase())) out.push({ query, byName });
  }
  return out;
}

export interface Match {
  entry: ListEntry;
  station: StationRecord;
  by: "address" | "name";
}

export interface MatchResult {
  matched: Match[];
  unmatched: ListEntry[];
}

/** Each entry matched to one station of the directory, by stream address first, then by name. */
export async function matchEntries(entries: readonly ListEntry[], lookup: StationLookup, progress?: (done: number, all: number) => void): Promise<MatchResult> {
  const details = new Map<number, Promise<StationDetails | null>>();
  const detailsOf = (id: number): Promise<StationDetails | null> => {
    let known = details.get(id);
    if (!known) details.set(id, (known = lookup.details(id)));
    return known;
  };
  const results: (Match | null)[] = new Array(entries.length).fill(null);
  let done = 0;
  await eachAtOnce(entries, async (entry, i) => {
    const address = normaliseStreamAddress(entry.url);
    const name = foldName(entry.name);
    if (name !== "") {
      let byName: StationRecord | null = null;
      for (const { query, byName: nameCounts } of queriesFor(entry.name)) {
        const ids = (await lookup.search(query)).slice(0, CANDIDATES);
        const candidates = await Promise.all(ids.map(detailsOf));
        const byAddress = candidates.find(
          (c) => c && [c.record.stream, c.record.streamHQ].some((s) => s !== "" && normaliseStreamAddress(s) === address),
        );
        if (byAddress) {
          results[i] = { entry, station: byAddress.record, by: "address" };
          break;
        }
        if (nameCounts) byName ??= candidates.find((c) => c && foldName(c.record.name) === name)?.record ?? null;
      }
      if (!results[i] && byName) results[i] = { entry, station: byName, by: "name" };
    }
    progress?.(++done, entries.length);
  });
  const matched: Match[] = [];
  const unmatched: ListEntry[] = [];
  results.forEach((m, i) => (m ? matched.push(m) : unmatched.push(entries[i]!)));
  return { matched, unmatched };
}

/** The category's name: the file's name without its extension, at most the categories' length, not yet taken. */
export function categoryNameFor(fileName: string, taken: readonly string[]): string {
  const fit = (text: string, limit: number): string => cutToCodePoints(text, limit).trim();
  const base = fit(fileName.replace(/\.(m3u8?|pls|xspf)$/i, "").replace(/\s+/g, " ").trim() || "Import", CATEGORY_NAME_MAX);
  const used = new Set(taken.map((t) => t.trim().toLowerCase()));
  if (!used.has(base.toLowerCase())) return base;
  for (let n = 2; ; n++) {
    const suffix = ` (${n})`;
    const name = fit(base, CATEGORY_NAME_MAX - nameLength(suffix)) + suffix;
    if (!used.has(name.toLowerCase())) return name;
  }
}

export interface ImportReport extends MatchResult {
  /** The new category (signed in), or null (signed out: favourites have no categories then). */
  category: string | null;
  /** Stations added, and matched stations that were favourites already. */
  added: number;
  already: number;
}

export type ImportOutcome =
  | { end: "imported"; report: ImportReport }
  | { end: "noneFound"; report: ImportReport }
  | { end: ListRefusal | "cantConnect" | "notSaved" };

async function favouriteIds(): Promise<Set<number>> {
  return new Set((await favouritesWithGroups()).map((f) => f.id));
}

/** Adds the stations; signed in into a new category named after the file. Rejects (notice shown) when the list did not change. */
async function addMatched(stations: StationRecord[], fileName: string): Promise<string | null> {
  if (!session.signedIn) {
    // One change at a time: each is one write of the list file.
    for (const station of stations) await addLocalFavourite(station);
    return null;
  }
  const name = categoryNameFor(fileName, (await listCategories()).map((c) => c.c));
  await createCategory(name);
  const category = (await listCategories()).find((c) => c.c.trim() === name);
  if (!category) throw new ListChangeFailure("settingFailed", "the new category is not listed");
  const ids = stations.map((s) => s.id);
  try {
    await addFavourites(ids);
  } catch (error) {
    // Nothing was added: the empty category goes again.
    await deleteCategory(category.i).catch(() => {});
    throw error;
  }
  await moveFavourites(ids, category.i);
  return name;
}

/** Reads, matches and adds a chosen list. A file that is not a list changes nothing. */
export async function importStationList(fileName: string, text: string, lookup: StationLookup = serviceLookup, progress?: (done: number, all: number) => void): Promise<ImportOutcome> {
  const parsed = parseList(fileName, text);
  if (!parsed.ok) return { end: parsed.reason };
  let result: MatchResult;
  let known: Set<number>;
  try {
    result = await matchEntries(parsed.entries, lookup, progress);
    known = await favouriteIds();
  } catch {
    return { end: "cantConnect" };
  }
  const fresh = new Map<number, StationRecord>();
  const seen = new Set<number>();
  let already = 0;
  for (const m of result.matched) {
    if (seen.has(m.station.id)) continue;
    seen.add(m.station.id);
    if (known.has(m.station.id)) already += 1;
    else fresh.set(m.station.id, m.station);
  }
  const report: ImportReport = { ...result, category: null, added: 0, already };
  if (result.matched.length === 0) return { end: "noneFound", report };
  if (fresh.size === 0) return { end: "imported", report };
  try {
    report.category = await addMatched([...fresh.values()], fileName);
  } catch (error) {
    if (error instanceof ListChangeFailure) return { end: "notSaved" };
    return { end: "cantConnect" };
  }
  report.added = fresh.size;
  return { end: "imported", report };
}
