// Catalogue loading: a list kind and a key become a service request or a
// list-file read; the answer becomes groups and a title for the view. Also
// the listener's own country, the starting view, and the country and region
// lists of the index menu and the starting-view controls (the genres are the
// genres menu's own, views/genresMenu.ts).
import { localSettings, writeSynced } from "../runtime/settings";
import { appState } from "../runtime/state";
import { countryName, language, lookupString, sortCountries } from "../runtime/strings";
import { callService, clearValidationMark, ServiceFailure, type ServiceAnswer } from "./callService";
import { fieldString, type Field } from "./fields";
import { groupHistory, stationPostSettled } from "./history";
import { lastUpdated, markListFresh, readSettledListEntries } from "./listCache";
import { session } from "../runtime/session";
import {
  type CountryItem,
  type RegionItem,
  type SavedSong,
  type StationEntry,
  type StationGroup,
} from "./stations";

export type CatalogueKind =
  | "country"
  | "region"
  | "genre"
  | "search"
  | "search-suggestions"
  | "favorites"
  | "songs"
  | "history";

/** What a list load yields for the view. */
export interface ListResult {
  groups: StationGroup[];
  /** Saved songs (kind "songs"). */
  songs?: SavedSong[];
  /** Country list: the country name; genre list: the genre; region list: the region or section. */
  title: string;
  /** Country list: the answer's country id; region list: the group's `idc`. */
  countryId?: string | number;
  /** Region list: the section code of the first group ("" for a plain region) and its country. */
  section?: string;
  country?: string;
}

export interface RegionKey {
  country: string | number;
  region: string | number;
}

/** Reads a list of the favourites tab from a list file's text or a service answer. */
export type ListReader = (data: unknown, fromService: boolean) => ListResult | false;

/** What the loader reaches in the views and in modules above it. */
export interface CatalogueParts {
  /** The failure notice for a reason ("cantConnect", "tooMany", …). */
  showNotice(reason: string): void;
  showLoading(): void;
  /** Bytes of one list answer, for the session's data-usage counter. */
  countBytes?: (bytes: number) => void;
  /** Readers of the favourites, history and songs lists; the plain readers below serve the others. */
  readers?: Partial<Record<"favorites" | "history" | "songs", ListReader>>;
}

/** Without parts (the loader's unit tests) failures show no notice. */
let parts: CatalogueParts | null = null;

export function installCatalogue(next: CatalogueParts): void {
  parts = next;
}

const plainReaders: Record<"favorites" | "history" | "songs", ListReader> = {
  favorites: readFavourites,
  history: readHistory,
  songs: readSongs,
};

const readerOf = (kind: "favorites" | "history" | "songs"): ListReader => parts?.readers?.[kind] ?? plainReaders[kind];
const showNotice = (reason: string): void => parts?.showNotice(reason);

// ---------------------------------------------------------------- default readers

function parsed(data: unknown): unknown {
  if (typeof data !== "string") return data;
  try {
    return JSON.parse(data) as unknown;
  } catch {
    return null;
  }
}

const isGroupList = (value: unknown): value is StationGroup[] =>
  Array.isArray(value) && value.every((g) => g && typeof g === "object" && Array.isArray((g as StationGroup).ch));

/** An answer that is an object with `status` instead of a list: the session was refused. */
function refusedSession(value: unknown): boolean {
  if (!hasStatus(value)) return false;
  showNotice("invalidSessionid");
  return true;
}

/**
 * Favourites: the service's groups (the first carries `totalfavs`), or the list file's
 * entries as one group. The counter is set from what was read.
 */
function readFavourites(data: unknown, fromService: boolean): ListResult | false {
  const value = parsed(data);
  if (fromService) {
    if (refusedSession(value) || !isGroupList(value)) return false;
    const total = Number(value[0]?.totalfavs ?? value.reduce((sum, g) => sum + g.ch.length, 0));
    appState.totalFavs = Number.isFinite(total) && total > 0 ? total : 0;
    localSettings.set("totalfavs", appState.totalFavs);
    return { groups: appState.totalFavs > 0 ? value : [], title: "" };
  }
  if (!Array.isArray(value)) return false;
  appState.totalFavs = value.length;
  localSettings.set("totalfavs", value.length);
  return { groups: value.length ? [{ n: " ", rid: "", ch: value as StationEntry[], totalfavs: value.length }] : [], title: "" };
}

/** History: grouped by day; the counter becomes the number of groups. */
function readHistory(data: unknown, fromService: boolean): ListResult | false {
  const value = parsed(data);
  if (fromService && refusedSession(value)) return false;
  if (!Array.isArray(value) || value.length === 0) return false;
  const groups = groupHistory(value, !fromService);
  appState.totalHistory = groups.length;
  localSettings.set("totalHistory", groups.length);
  return { groups, title: "" };
}

function readSongs(data: unknown, fromService: boolean): ListResult | false {
  const value = parsed(data);
  if (fromService && refusedSession(value)) return false;
  return Array.isArray(value) ? { groups: [], songs: value as SavedSong[], title: "" } : false;
}

// ---------------------------------------------------------------- failures

/** The notice reason of a failed list request. */
export function failureReason(error: unknown, kind: CatalogueKind): string {
  const status = error instanceof ServiceFailure ? error.status : 0;
  if (status === 410) return "deadApi";
  if (status === 429) return "tooMany";
  if (status === 401 && (kind === "favorites" || kind === "songs" || kind === "history")) return "invalidSessionid";
  return "cantConnect";
}

const hasStatus = (answer: unknown): boolean =>
  !!answer && typeof answer === "object" && !Array.isArray(answer) && "status" in answer;

// ---------------------------------------------------------------- the list loader

const LIST_FILES = { favorites: "favorites.json", songs: "songs.json", history: "history.json" } as const;

function requestFields(key: unknown, kind: CatalogueKind): string {
  const cid: Field = ["cid", appState.cachedCurrentCountryId];
  const lg: Field = ["lg", language()];
  switch (kind) {
    case "country":
      return fieldString("RC", [cid, ["id", String(key), true], lg]);
    case "genre":
      return fieldString("RG", [cid, ["genre", String(key), true], lg]);
    case "region": {
      const { country, region } = key as RegionKey;
      return fieldString("RR", [cid, ["id_region", String(region), true], ["id_country", String(country), true], lg]);
    }
    case "favorites":
      markListFresh("favorites");
      return fieldString("RF", [cid, ["lastUpdated", String(lastUpdated("favorites")), true]]);
    case "songs":
      markListFresh("songs");
      return fieldString("BS", [cid, ["lastUpdated", String(lastUpdated("songs")), true]]);
    case "history":
      markListFresh("history");
      return fieldString("RH", [cid, ["lastUpdated", String(lastUpdated("history")), true], lg]);
    case "search":
      return fieldString("RS", [cid, ["query", String(key), true], lg]);
    case "search-suggestions":
      return fieldString("RSSG", [cid, ["query", String(key), true], lg]);
  }
}

/**
 * Loads one list. Yields the groups and title, `null` for a search without
 * results, or false when there is nothing to show (failures have raised
 * their notice by then).
 */
export async function loadList(key: unknown, kind: CatalogueKind): Promise<ListResult | null | false> {
  return (await loadListOutcome(key, kind)).result;
}

export interface ListOutcome {
  result: ListResult | null | false;
  /** The request failed or its answer could not be read (its notice is up): not the same as an empty list. */
  failed: boolean;
}

/** As `loadList`, telling a failed load from an empty list. */
export async function loadListOutcome(key: unknown, kind: CatalogueKind): Promise<ListOutcome> {
  clearValidationMark();
  const userList = kind === "favorites" || kind === "songs" || kind === "history";
  if (userList && !session.signedIn) {
    // A file that is not a list is set aside (kept) and the user told there; missing reads as empty.
    const entries = await readSettledListEntries(LIST_FILES[kind]);
    if (entries === null || entries === false) {
      if (kind === "favorites") {
        appState.totalFavs = 0;
        localSettings.set("totalfavs", 0);
      }
      return { result: false, failed: false };
    }
    return { result: readerOf(kind)(entries, false), failed: false };
  }
  if (kind !== "search-suggestions") parts?.showLoading();
  // The account's history shown right after a station start has it, as the file does above.
  if (kind === "history") await stationPostSettled();
  let answer: unknown;
  try {
    const fields = requestFields(key, kind);
    const reply = await (takeEarlyRequest(fields) ?? callService("GET", fields, true, null, true));
    answer = reply.json;
  } catch (error) {
    showNotice(failureReason(error, kind));
    return { result: false, failed: true };
  }
  parts?.countBytes?.(1024);
  // A user list answers a list, or an object with `status`; anything else is a failed load.
  if (userList && !Array.isArray(answer) && !hasStatus(answer)) {
    showNotice("cantConnect");
    return { result: false, failed: true };
  }
  return { result: await readAnswer(answer, key, kind), failed: false };
}

/** The first list's request, sent while start-up still draws its first screen. */
let early: { fields: string; answer: Promise<ServiceAnswer> } | null = null;

/**
 * Start-up: asks for a directory list (country, region, genre) before its view
 * does; the view's own load of the same list takes this answer, or its failure,
 * instead of asking again. The user's lists are read when shown, never early.
 */
export function requestListEarly(key: unknown, kind: "country" | "region" | "genre"): void {
  const fields = requestFields(key, kind);
  const answer = callService("GET", fields, true, null, true);
  answer.catch(() => {}); // the load that takes it shows the failure
  early = { fields, answer };
}

/** The early answer when it is for exactly these fields; it is taken once, and any other load drops it. */
function takeEarlyRequest(fields: string): Promise<ServiceAnswer> | null {
  const taken = early;
  early = null;
  return taken && taken.fields === fields ? taken.answer : null;
}

/** An answer that is neither a list of groups nor a status object cannot be read: a failed load. */
function unreadable(answer: unknown): boolean {
  if (hasStatus(answer) || isGroupList(answer)) return false;
  showNotice("cantConnect");
  return true;
}

async function readAnswer(answer: unknown, key: unknown, kind: CatalogueKind): Promise<ListResult | null | false> {
  if ((kind === "country" || kind === "region" || kind === "genre" || kind === "search") && unreadable(answer)) return false;
  switch (kind) {
    case "country":
      return readCountry(answer, key);
    case "region":
      return readRegion(answer);
    case "genre":
      if (hasStatus(answer) || !isGroupList(answer) || answer.length === 0) return false;
      return { groups: answer, title: String(answer[0]!.g ?? "") };
    case "search":
      if (hasStatus(answer)) {
        showNotice("nosearchresults");
        return null;
      }
      return isGroupList(answer) ? { groups: answer, title: "" } : false;
    case "search-suggestions":
      return !hasStatus(answer) && isGroupList(answer) ? { groups: answer, title: "" } : false;
    default:
      return readerOf(kind)(answer, true);
  }
}

async function readCountry(answer: unknown, key: unknown): Promise<ListResult | false> {
  if (hasStatus(answer) || !isGroupList(answer) || answer.length === 0) return false;
  const first = answer[0]!;
  if (String(key) === "0") {
    appState.cachedCurrentCountry = String(first.c ?? "");
    appState.cachedCurrentCountryId = String(first.cid ?? "");
    localSettings.set("cachedCurrentCountry", appState.cachedCurrentCountry);
    localSettings.set("cachedCurrentCountryId", appState.cachedCurrentCountryId);
  }
  let groups = answer;
  let recentAdded = false;
  if (appState.totalHistory > 0 && appState.cachedCurrentCountry !== "" && appState.cachedCurrentCountry === first.c) {
    const history = await loadList(null, "history");
    if (history && history.groups.length > 0) {
      const recent: StationGroup = { n: "REC", rid: "REC", ch: history.groups.flatMap((g) => g.ch ?? []) };
      groups = [recent, ...answer];
      recentAdded = true;
    }
  }
  const title = recentAdded ? String(first.ch?.[0]?.c ?? first.c ?? "") : String(first.c ?? "");
  return { groups, title, countryId: first.i ?? first.cid ?? "" };
}

function readRegion(answer: unknown): ListResult | false {
  if (hasStatus(answer) || !isGroupList(answer) || answer.length === 0) return false;
  const first = answer[0]!;
  const rid = String(first.rid ?? "");
  const entry = first.ch?.[0];
  const base = { groups: answer };
  if (rid === "ORVML" || rid === "NEAR" || rid === "NEW") return { ...base, title: rid, section: rid, country: String(entry?.c ?? "") };
  if (rid === "GORVML" || rid === "GNEW" || rid === "GALL")
    return { ...base, title: rid, section: rid, countryId: first.idc ?? "", country: "" };
  if (rid === "GCOUNTRY") return { ...base, title: String(entry?.c ?? ""), section: rid, countryId: first.idc ?? "", country: String(entry?.c ?? "") };
  return { ...base, title: String(entry?.r ?? first.n ?? ""), section: "", country: String(entry?.c ?? "") };
}

// ---------------------------------------------------------------- starting view

export type StartLocation =
  | { location: "country"; state: { countryname: string; id: number | string } }
  | { location: "region"; state: { countryname: string; regionname: string; id_region: string; id_country: string } }
  | { location: "genre"; state: { genre: string } }
  | { location: "favorites" | "songs" | "history"; state?: undefined };

const OWN_COUNTRY: StartLocation = { location: "country", state: { countryname: "ask", id: 0 } };

/** The first list at start-up, from the starting-view settings; value 8 is rewritten to 1. */
export function chooseStartingView(
  view = appState.initialView,
  ext = appState.initialViewExt,
  ext2 = appState.initialViewExt2,
  favourites = appState.totalFavs,
): StartLocation {
  const above0 = (value: string) => Number(value) > 0;
  switch (view) {
    case 2:
      return OWN_COUNTRY;
    case 3:
      return { location: "favorites" };
    case 4:
      return above0(ext) ? { location: "country", state: { countryname: "", id: ext } } : OWN_COUNTRY;
    case 5:
      return ext !== "" && ext !== "0" ? { location: "genre", state: { genre: ext } } : OWN_COUNTRY;
    case 6:
      return { location: "songs" };
    case 7:
      return { location: "history" };
    case 8:
      appState.initialView = 1;
      writeSynced("initialView", 1, "applied");
      return OWN_COUNTRY;
    case 9:
      return above0(ext) && above0(ext2)
        ? { location: "region", state: { countryname: "", regionname: "", id_region: ext2, id_country: ext } }
        : OWN_COUNTRY;
    default:
      return favourites >= 4 ? { location: "favorites" } : OWN_COUNTRY;
  }
}

/** Favourites, songs and history open the user tab; the rest open the browse tab. */
export const startTab = (start: StartLocation): 0 | 1 =>
  start.location === "favorites" || start.location === "songs" || start.location === "history" ? 1 : 0;

// ---------------------------------------------------------------- countries, regions, genres

/** A country of the "LC" answer that can be shown and chosen: an id, a name and an English name. */
const isCountryItem = (c: unknown): c is CountryItem => {
  const item = c as Partial<CountryItem> | null;
  return (
    !!item &&
    typeof item === "object" &&
    (typeof item.i === "number" || (typeof item.i === "string" && /^\d+$/.test(item.i))) &&
    typeof item.n === "string" &&
    typeof item.nen === "string"
  );
};

export async function loadCountries(): Promise<CountryItem[]> {
  const reply = await callService("GET", fieldString("LC"), false, null, true);
  if (!Array.isArray(reply.json)) throw new ServiceFailure(200);
  return sortCountries(reply.json.filter(isCountryItem), (c) => c.n);
}

/** Regions of a country; element 0 of the answer is not a region and is left out. */
export async function loadRegions(countryId: string | number): Promise<RegionItem[]> {
  const reply = await callService("GET", fieldString("LR", [["country", String(countryId), true]]), false, null, true);
  if (!Array.isArray(reply.json)) throw new ServiceFailure(200);
  return (reply.json as RegionItem[]).slice(1);
}

function option(text: string, value: string): HTMLOptionElement {
  const item = document.createElement("option");
  item.value = value;
  item.textContent = text;
  return item;
}

// The table writes the option whole, with the brackets its language uses around it.
function pickOption(select: HTMLSelectElement, key: string): void {
  select.add(option(lookupString(key), "0"));
}

export async function fillCountryControl(select: HTMLSelectElement): Promise<void> {
  select.replaceChildren();
  let countries: CountryItem[];
  try {
    countries = await loadCountries();
  } catch (error) {
    showNotice(failureReason(error, "country"));
    return;
  }
  pickOption(select, "settings.initialView.pickCountryOption");
  for (const c of countries) select.add(option(countryName(c.n), String(c.i)));
}

export async function fillRegionControl(select: HTMLSelectElement, countryId: string | number): Promise<void> {
  select.replaceChildren();
  let regions: RegionItem[];
  try {
    regions = await loadRegions(countryId);
  } catch (error) {
    showNotice(failureReason(error, "region"));
    return;
  }
  pickOption(select, "settings.initialView.pickRegionOption");
  for (const r of regions) select.add(option(r.n, String(r.i)));
}
