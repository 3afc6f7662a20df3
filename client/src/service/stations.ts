// Station data: the record of the station being played (`currentStation`),
// the group and entry forms of list answers and list files, the small
// catalogue lists, and how logo and flag addresses are formed.
import { shellConfig } from "../runtime/config";
import { imageScaleFor } from "../runtime/platform";

export type Flag = 0 | 1;

/** Everything the client knows about one station (the "R" answer, read member by member). */
export interface StationRecord {
  id: number;
  name: string;
  stream: string;
  bitrate: number;
  codec: string | null;
  streamHQ: string;
  bitrateHQ: number;
  codecHQ: string | null;
  playMode: string;
  logo1x: Flag;
  logo2x: Flag;
  logo4x: Flag;
  bigLogo1x: Flag;
  bigLogo2x: Flag;
  bigLogo4x: Flag;
  squareLogo1x: Flag;
  squareLogo2x: Flag;
  squareLogo4x: Flag;
  logoVersion: number;
  country: string;
  region: string;
  city: string;
  countryFlagName: string;
  genres: string;
  description: string;
  homepage: string;
  slogan: string;
  phone: string;
  email: string;
  facebook: string;
  callSign: string;
  appIOS: string;
  appAndroid: string;
  appWindows: string;
  areas: string;
  streamConfirmed: Flag;
  dead: Flag;
  hasNowPlaying: boolean;
  listIndex: number;
  song: string;
  artist: string;
  reportMade: boolean;
}

export function emptyStation(): StationRecord {
  return {
    id: 0,
    name: "",
    stream: "",
    bitrate: 0,
    codec: null,
    streamHQ: "",
    bitrateHQ: 0,
    codecHQ: null,
    playMode: "",
    logo1x: 0,
    logo2x: 0,
    logo4x: 0,
    bigLogo1x: 0,
    bigLogo2x: 0,
    bigLogo4x: 0,
    squareLogo1x: 0,
    squareLogo2x: 0,
    squareLogo4x: 0,
    logoVersion: 1,
    country: "",
    region: "",
    city: "",
    countryFlagName: "",
    genres: "",
    description: "",
    homepage: "",
    slogan: "",
    phone: "",
    email: "",
    facebook: "",
    callSign: "",
    appIOS: "",
    appAndroid: "",
    appWindows: "",
    areas: "",
    streamConfirmed: 1,
    dead: 0,
    hasNowPlaying: false,
    listIndex: 0,
    song: "",
    artist: "",
    reportMade: false,
  };
}

/** The one record of the station being played or last selected. */
export const currentStation: StationRecord = emptyStation();

export function resetCurrentStation(): void {
  Object.assign(currentStation, emptyStation());
}

type Answer = Record<string, unknown>;

const text = (value: unknown): string => (value === null || value === undefined ? "" : String(value));
const textOrNull = (value: unknown): string | null => (value === null || value === undefined ? null : String(value));
const int = (value: unknown, fallback = 0): number => {
  const n = typeof value === "number" ? value : parseInt(text(value), 10);
  return Number.isFinite(n) ? n : fallback;
};
const flag = (value: unknown): Flag => (int(value) === 1 || value === true ? 1 : 0);

/**
 * The station fields of an "R" answer. Play-time fields (listIndex, song,
 * artist, reportMade) start at their defaults; the player sets them.
 */
export function stationFromAnswer(answer: Answer): StationRecord {
  return {
    ...emptyStation(),
    id: int(answer.i),
    name: text(answer.n),
    stream: text(answer.s),
    bitrate: int(answer.br),
    codec: textOrNull(answer.cd),
    streamHQ: text(answer.shq),
    bitrateHQ: int(answer.brHQ),
    codecHQ: textOrNull(answer.cdHQ),
    playMode: text(answer.u),
    logo1x: flag(answer.il),
    logo2x: flag(answer.il2x),
    logo4x: flag(answer.il4x),
    bigLogo1x: flag(answer.im),
    bigLogo2x: flag(answer.im2x),
    bigLogo4x: flag(answer.im4x),
    squareLogo1x: flag(answer.sl),
    squareLogo2x: flag(answer.sl2x),
    squareLogo4x: flag(answer.sl4x),
    logoVersion: int(answer.lv, 1),
    country: text(answer.c),
    region: text(answer.r),
    city: text(answer.ci),
    countryFlagName: text(answer.nen),
    genres: text(answer.g),
    description: text(answer.d),
    homepage: text(answer.h),
    slogan: text(answer.sn),
    phone: text(answer.pn),
    email: text(answer.ea),
    facebook: text(answer.fb),
    callSign: text(answer.cs),
    appIOS: text(answer.iapp),
    appAndroid: text(answer.aap),
    appWindows: text(answer.wapp),
    areas: text(answer.a),
    streamConfirmed: answer.sa === undefined ? 1 : flag(answer.sa),
    dead: flag(answer.de),
    hasNowPlaying: answer.rno !== null && answer.rno !== undefined,
  };
}

/** A high-quality address counts only from 7 characters on. */
export const hasHighQuality = (station: StationRecord): boolean => station.streamHQ.length >= 7;

/** True when the station's listening areas are known and the listener's country is not among them. */
export function outsideListeningArea(station: StationRecord, listenerCountry: string): boolean {
  return station.areas.length > 1 && !station.areas.includes(listenerCountry);
}

/** Ids arrive as numbers or digit strings; compare them in one form. */
export function sameId(a: unknown, b: unknown): boolean {
  if (a === null || a === undefined || b === null || b === undefined) return false;
  return String(a).trim() === String(b).trim();
}

/** One station in a list answer or a list file. */
export interface StationEntry {
  id: number | string;
  n: string;
  l?: Flag;
  l2x?: Flag;
  l4x?: Flag;
  lv?: number;
  c?: string;
  r?: string;
  ci?: string;
  g?: string;
  nen?: string;
  u?: string;
  shq?: boolean;
  rno?: boolean | number | null;
  d?: number;
  idc?: number;
  rid?: number | string;
  im?: Flag;
  dt?: number | string;
}

/** One titled group of a list answer. */
export interface StationGroup {
  n: string;
  rid?: string | number;
  ch: StationEntry[];
  c?: string;
  cid?: number | string;
  i?: number | string;
  idc?: number | string;
  g?: string;
  totalfavs?: number;
}

/** Group codes and the string-table key of their label ("GCOUNTRY" takes a country name instead). */
export const GROUP_LABELS: Readonly<Record<string, string>> = {
  ORVML: "misc.topRadio",
  GORVML: "misc.topRadio",
  NEW: "misc.tryThese",
  GNEW: "misc.tryThese",
  ALL: "genres.moreRadio",
  GALL: "genres.moreRadio",
  REC: "history.recent",
  NEAR: "misc.nearby",
  SNAME: "search.name",
  SGENRE: "search.genre",
  SCITY: "search.city",
  SCALLSIGN: "search.cs",
  SREGION: "search.region",
  SCOUNTRY: "search.country",
};

/** The signed-out favourites file entry: exactly these members. */
export interface FavouriteFileEntry {
  id: number;
  n: string;
  l: Flag;
  l2x: Flag;
  l4x: Flag;
  im: Flag;
  c: string;
  r: string;
  lv: number;
  u: string;
}

export interface HistoryFileEntry extends FavouriteFileEntry {
  nen: string;
  dt: number;
}

export function favouriteEntry(s: StationRecord): FavouriteFileEntry {
  return {
    id: s.id,
    n: s.name,
    l: s.logo1x,
    l2x: s.logo2x,
    l4x: s.logo4x,
    im: s.bigLogo1x,
    c: s.country,
    r: s.region,
    lv: s.logoVersion,
    u: s.playMode,
  };
}

export function historyEntry(s: StationRecord, time: number): HistoryFileEntry {
  return { ...favouriteEntry(s), nen: s.countryFlagName, dt: time };
}

/** A saved song in "songs.json". */
export interface SavedSong {
  s: string;
  a: string;
  i: number;
  t: number;
}

/** A saved song from the service ("BS"): `i` is the song's own id. */
export interface ServiceSong {
  i: number | string;
  s: string;
  a: string;
  t: string | number;
}

export interface CountryItem {
  i: number;
  n: string;
  nen: string;
}

export interface RegionItem {
  i: number | string;
  n: string;
}

export interface CategoryItem {
  i: number | string;
  c: string;
}

/** A history time: milliseconds in local files, a "-" separated date text from the service. */
export function historyTime(dt: number | string | undefined): Date {
  if (typeof dt === "number") return new Date(dt);
  const raw = text(dt);
  if (/^-?\d+$/.test(raw)) return new Date(Number(raw));
  return new Date(raw.replaceAll("-", "/"));
}

export type LogoKind = "" | "b" | "s";

export function imagesBase(): string {
  return `${shellConfig().siteUrl}assets/images/radio/`;
}

const pixelRatio = (): number => (typeof window !== "undefined" && window.devicePixelRatio) || 1;

/** Address of one logo of a station, or "" when no density of that kind exists. */
export function logoAddress(
  id: number | string,
  flags: readonly [unknown, unknown, unknown],
  kind: LogoKind,
  version: number | string | undefined,
  ratio = pixelRatio(),
  base = imagesBase(),
): string {
  const [x1, x2, x4] = flags.map(flag);
  let density: string;
  if (ratio >= 2.2 && x4 === 1) density = "4x";
  else if (ratio >= 1.2 && x2 === 1) density = "2x";
  else if (x1 === 1) density = "1x";
  else return "";
  return `${base}${id}/${kind}${density}.png?v=${version ?? 1}`;
}

/** The tile logo of a list entry. */
export const entryLogo = (e: StationEntry, ratio = pixelRatio(), base = imagesBase()): string =>
  logoAddress(e.id, [e.l, e.l2x, e.l4x], "", e.lv, ratio, base);

/** The logo of a kind for the current (or another) station record. */
export function stationLogo(s: StationRecord, kind: LogoKind, ratio = pixelRatio(), base = imagesBase()): string {
  const flags: [Flag, Flag, Flag] =
    kind === "b"
      ? [s.bigLogo1x, s.bigLogo2x, s.bigLogo4x]
      : kind === "s"
        ? [s.squareLogo1x, s.squareLogo2x, s.squareLogo4x]
        : [s.logo1x, s.logo2x, s.logo4x];
  return logoAddress(s.id, flags, kind, s.logoVersion, ratio, base);
}

/** Small flag image of a country by its English name. */
export function flagAddress(englishName: string, ratio = pixelRatio()): string {
  return `assets/images/flags/small/${englishName.replaceAll(" ", "-")}${imageScaleFor(ratio)}.png`;
}
