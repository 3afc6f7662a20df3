// Station lists: groups of a list answer become sections (a header with a
// title and an optional "show more" link, then station tiles), built in a
// detached fragment so the caller attaches a whole page of a list at once.
import { localSettings } from "../runtime/settings";
import { countryKey, countryName, genreName, lookupString, putStrings } from "../runtime/strings";
import { session } from "../runtime/session";
import { graphemeCount } from "../runtime/text";
import {
  currentStation,
  entryLogo,
  flagAddress,
  GROUP_LABELS,
  sameId,
  type StationEntry,
  type StationGroup,
} from "../service/stations";
import { appState } from "../runtime/state";
import { byId } from "./dom";
import { iconMarkup } from "./icons";
import { listState, resetPaging, type ListKind } from "./listState";
import { transitionWait } from "./motion";
import type { DashboardView, InputMode, SelectionMode, StationStarter } from "./parts";

export interface TileParts {
  player?: StationStarter;
  dashboard?: Pick<DashboardView, "isShown">;
  input?: Pick<InputMode, "swipeCompleting">;
  selection?: Pick<SelectionMode, "toggleTile">;
  /** The connection profile's radio-logo switch; logos load when it is absent. */
  showRadioLogos?: () => boolean;
}

let parts: TileParts = {};

export function installTiles(next: TileParts): void {
  parts = next;
}

export interface Caps {
  top: number;
  suggested: number;
  other: number;
  batch: number;
}

/** Tile caps and the batch size by window width and list kind. */
export function capsFor(width: number, kind: ListKind): Caps {
  const history = kind === "history";
  const genre = kind === "genre";
  if (width < 380) return { top: 6, suggested: 6, other: 6, batch: history ? 6 : 3 };
  if (width < 540) return { top: 9, suggested: 9, other: 9, batch: history ? 8 : 4 };
  if (width < 800) return { top: genre ? 12 : 6, suggested: 6, other: 6, batch: history ? 10 : 6 };
  if (width < 1200) return { top: genre ? 18 : 9, suggested: 9, other: 9, batch: history ? 12 : 8 };
  return { top: 9, suggested: 9, other: 9, batch: history ? 14 : 12 };
}

const HEADER_ICONS: Readonly<Record<string, string>> = {
  ORVML: "topRadio",
  GORVML: "topRadio",
  NEAR: "nearRadio",
  REC: "recent",
  NEW: "suggested",
  GNEW: "suggested",
};

/** Section titles, read from the string table once when the views start. */
let sectionTitles: Record<string, string> | null = null;

export function readSectionTitles(): void {
  sectionTitles = {};
  for (const [code, key] of Object.entries(GROUP_LABELS)) sectionTitles[code] = lookupString(key);
}

function sectionTitle(code: string): string | undefined {
  if (!sectionTitles) readSectionTitles();
  return Object.hasOwn(sectionTitles!, code) ? sectionTitles![code] : undefined;
}

/** A history group shows at most this many stations. */
const HISTORY_GROUP_CAP = 50;

interface Title {
  icon: string;
  text: string;
  count: number;
  /** The string key of the text, when the text is one; a language change then re-translates it. */
  key?: string;
}

function titleOf(group: StationGroup, kind: ListKind, caps: Caps): Title {
  const n = String(group.n ?? "");
  const size = group.ch?.length ?? 0;
  if (kind === "history") {
    const key = (group as { titleKey?: unknown }).titleKey;
    return { icon: "", text: n, count: Math.min(size, HISTORY_GROUP_CAP), key: typeof key === "string" ? key : undefined };
  }
  if (kind !== "genre" && kind !== "country" && kind !== "search") return { icon: "", text: n, count: size };
  let icon = "";
  let text = n;
  let key: string | undefined;
  if (n === "GCOUNTRY") {
    icon = "nearRadio";
    text = countryName(String(group.ch?.[0]?.c ?? ""));
    key = countryKey(String(group.ch?.[0]?.c ?? ""));
  } else if (sectionTitle(n) !== undefined) {
    text = sectionTitle(n)!;
    icon = HEADER_ICONS[n] ?? "";
    key = GROUP_LABELS[n];
  }
  let cap = Infinity;
  if (n === "ORVML" || n === "GORVML") cap = caps.top;
  else if (n === "NEW" || n === "GNEW" || n === "GCOUNTRY") cap = caps.suggested;
  else if (kind === "country") cap = caps.other;
  return { icon, text, count: Math.min(size, cap), key };
}

/** Lower case, "-" becomes "_", spaces become "-". */
const slug = (text: string): string => text.replaceAll("-", "_").replaceAll(" ", "-").toLowerCase();

function fillShowMore(
  link: HTMLAnchorElement,
  group: StationGroup,
  groups: readonly StationGroup[],
  kind: ListKind,
  caps: Caps,
): void {
  putStrings(link, { textContent: "misc.showMore" });
  link.draggable = false;
  const size = group.ch?.length ?? 0;
  if (!((kind === "country" || kind === "genre") && size > caps.other)) {
    link.style.display = "none";
    link.tabIndex = -1;
    return;
  }
  const first = group.ch[0]!;
  const rid = String(group.rid ?? "");
  link.tabIndex = 0;
  link.dataset.id_region = rid;
  let address: string;
  if (kind === "country") {
    link.dataset.id_country = String(group.i ?? first.idc ?? "");
    link.dataset.regionname = String(first.r ?? "");
    const named = groups.slice(0, 3).find((g) => g.c);
    link.dataset.countryname = String(named?.c ?? "");
    const sectionSlug = `${slug(String(group.n))}${["NEW", "ORVML", "NEAR"].includes(rid) ? "" : `.${rid}`}`;
    address = rid === "REC" ? "radio/history" : `radio/${slug(String(first.c ?? ""))}.${first.idc ?? ""}/${sectionSlug}`;
  } else {
    link.dataset.id_country = String(group.g ?? "");
    address = `radio/${slug(String(group.g ?? ""))}/${slug(String(group.n))}`;
  }
  link.setAttribute("href", address);
}

function fullLocation(e: StationEntry): string {
  return [e.ci, e.r, e.c ? countryName(e.c) : ""].filter((part) => part && String(part).trim()).join(", ");
}

interface Place {
  caption: string | null;
  flag: boolean;
}

function placeOf(e: StationEntry, group: StationGroup, kind: ListKind): Place {
  const n = String(group.n ?? "");
  const newSignedIn = n === "NEW" && session.signedIn;
  const withFlag = !!e.nen && (kind === "search" || kind === "history" || newSignedIn || ["GORVML", "GNEW", "GALL", "REC"].includes(n));
  switch (kind) {
    case "genre":
    case "search":
    case "history":
      return { caption: fullLocation(e), flag: withFlag };
    case "region":
      return { caption: ["GORVML", "GNEW", "GALL"].includes(n) || newSignedIn ? fullLocation(e) : (e.ci ?? ""), flag: withFlag };
    case "country":
      return { caption: n === "REC" || newSignedIn ? fullLocation(e) : (e.ci ?? ""), flag: withFlag };
    default:
      return { caption: null, flag: false };
  }
}

/** The tile markup of the page's `tt` template, parsed once per build. */
function tilePrototype(): HTMLAnchorElement {
  const tile = document.createElement("a");
  tile.className = "tile";
  tile.innerHTML = byId("tt")?.innerHTML ?? "";
  return tile;
}

function headerPrototype(): HTMLElement {
  const header = document.createElement("div");
  header.className = "newHeader";
  header.innerHTML = byId("ht")?.innerHTML ?? "";
  return header;
}

function buildTile(proto: HTMLAnchorElement, e: StationEntry, place: Place, index: number): HTMLAnchorElement {
  const tile = proto.cloneNode(true) as HTMLAnchorElement;
  const name = String(e.n ?? "");
  tile.tabIndex = 0;
  tile.dataset.index = String(index);
  tile.dataset.id = String(e.id);
  tile.dataset.rno = e.rno !== undefined && e.rno !== null && e.rno !== false ? "true" : "false";
  tile.setAttribute("aria-label", name);

  const flag = tile.querySelector<HTMLElement>(".countryflag");
  const caption = tile.querySelector<HTMLElement>(".regionNameTile");
  if (place.caption === null) {
    flag?.remove();
    caption?.remove();
  } else {
    if (caption) caption.textContent = place.caption;
    if (place.flag && flag) flag.style.backgroundImage = `url("${flagAddress(String(e.nen))}")`;
    else {
      flag?.remove();
      const header = tile.querySelector<HTMLElement>(".tileHeader");
      if (header) header.style.left = "5px";
    }
  }
  if (e.shq !== true) tile.querySelector(".hqsymbol")?.remove();
  if (e.u !== "flash" && e.u !== "popup") tile.querySelector(".popupsymbol")?.remove();

  const logo = tile.querySelector<HTMLElement>(".rlogo");
  const address = entryLogo(e);
  if (address) logo?.setAttribute("data-image-url", address);
  else logo?.firstElementChild?.remove();

  const genreBlock = tile.querySelector<HTMLElement>(".genredisplay");
  const firstGenre = String(e.g ?? "").split(",")[0]!.trim();
  if (firstGenre && genreBlock) genreBlock.textContent = genreName(firstGenre);
  else genreBlock?.remove();

  const captionBlock = tile.querySelector<HTMLElement>(".captionDiv");
  if (captionBlock) {
    captionBlock.className = graphemeCount(name) > 19 ? "captiontitle largeName" : "captiontitle";
    const inner = captionBlock.firstElementChild;
    if (inner) inner.textContent = name;
  }
  if (Number(e.d) === 1) tile.style.background = "rgba(255,255,255,0.6)";
  tile.addEventListener("click", onTileClick);
  tile.addEventListener("keyup", onTileKey);
  // Space starts the station on release; pressed, it must not scroll the tab as well.
  tile.addEventListener("keydown", (event) => {
    if (event.key === " ") event.preventDefault();
  });
  return tile;
}

const isEntry = (value: unknown): value is StationEntry => typeof value === "object" && value !== null && !Array.isArray(value);

/**
 * Builds the groups from `first` on (the whole list, or the next page of a
 * country list or history) into a detached fragment. Reads the list kind and
 * the window width at call time.
 */
export async function buildSections(listed: StationGroup[], first = 0): Promise<DocumentFragment> {
  const kind = listState.currentListKind;
  const caps = capsFor(window.innerWidth, kind);
  const favourites = kind === "favorites";
  // The favourites tab pages its favourites as the history does (one list on it at a time).
  const paging = kind === "country" ? listState.browsePaging : kind === "history" || favourites ? listState.historyPaging : null;
  // Favourites come in few large groups: they are paged by slices of a group instead.
  const groups = favourites && first === 0 ? sliceGroups(listed) : listed;
  if (paging && first === 0) resetPaging(paging, groups);

  let last = groups.length;
  if (favourites) last = favouritesPageEnd(groups, first);
  else if (paging && listState.savedBrowseScroll === null) last = Math.min(paging.built + caps.batch, groups.length);
  if (paging) {
    paging.built = Math.max(paging.built, last);
    paging.total = groups.length;
  }

  const browseIndexed = kind === "country" || kind === "region" || kind === "genre";
  let tileNumber = browseIndexed ? listState.browseTileIndex : kind === "history" || favourites ? listState.historyTileIndex : 0;
  let sliceOwner: HTMLElement | null = null;

  const fragment = document.createDocumentFragment();
  const tileProto = tilePrototype();
  const headerProto = headerPrototype();
  for (let index = first; index < last; index++) {
    const source = groups[index];
    if (!source || !Array.isArray(source.ch)) continue;
    // An entry that is not a record (null, a number) would stop the whole build: it is left out.
    const entries: readonly unknown[] = source.ch;
    const group = entries.every(isEntry) ? source : { ...source, ch: entries.filter(isEntry) };
    if (group.ch.length === 0) {
      if (!isSlice(group)) sliceOwner = null;
      continue;
    }
    const title = titleOf(group, kind, caps);
    if (title.count === 0) continue;

    if (isSlice(group)) {
      // The rest of a group: its tiles join the group's element (a new headless one on a new page).
      if (!sliceOwner) {
        sliceOwner = document.createElement("div");
        sliceOwner.className = `newGroup bigGroup ${SLICE_CLASS}`;
        fragment.appendChild(sliceOwner);
      }
      for (let i = 0; i < title.count; i++) {
        const entry = group.ch[i]!;
        sliceOwner.appendChild(buildTile(tileProto, entry, placeOf(entry, group, kind), tileNumber));
        tileNumber++;
      }
      continue;
    }

    const element = document.createElement("div");
    element.className = kind === "region" || title.count > 9 ? "newGroup bigGroup" : "newGroup";
    element.dataset.index = String(index);
    const header = headerProto.cloneNode(true) as HTMLElement;
    const link = header.querySelector<HTMLAnchorElement>(".showMoreLabel");
    if (link) fillShowMore(link, group, groups, kind, caps);
    const heading = header.querySelector<HTMLElement>(".listHeader");
    if (heading && kind !== "region") {
      if (title.icon) heading.insertAdjacentHTML("beforeend", `<span class="headerIcon">${iconMarkup(title.icon)}</span>`);
      const span = document.createElement("span");
      span.className = "headerTitle";
      span.textContent = title.text;
      if (title.key) putStrings(span, { textContent: title.key });
      heading.appendChild(span);
    }
    element.appendChild(header);

    for (let i = 0; i < title.count; i++) {
      const entry = group.ch[i]!;
      element.appendChild(buildTile(tileProto, entry, placeOf(entry, group, kind), tileNumber));
      tileNumber++;
    }
    fragment.appendChild(element);
    sliceOwner = element;
  }
  if (browseIndexed) listState.browseTileIndex = tileNumber;
  else if (kind === "history" || favourites) listState.historyTileIndex = tileNumber;
  return fragment;
}

/** Tiles of one slice of a favourites group, and the least a page of favourites builds. */
const SLICE_TILES = 30;
const FAVOURITES_PAGE_TILES = 60;
export const SLICE_CLASS = "groupSlice";
const SLICE_MARK = Symbol("slice");

type Slice = StationGroup & { [SLICE_MARK]?: true };
const isSlice = (group: StationGroup): boolean => (group as Slice)[SLICE_MARK] === true;

/** Cuts each group into slices of at most SLICE_TILES; every slice after the first continues its group. */
function sliceGroups(groups: readonly StationGroup[]): StationGroup[] {
  const out: StationGroup[] = [];
  for (const group of groups) {
    const ch = Array.isArray(group?.ch) ? group.ch : [];
    if (ch.length <= SLICE_TILES) {
      out.push(group);
      continue;
    }
    for (let at = 0; at < ch.length; at += SLICE_TILES) {
      const slice: Slice = { ...group, ch: ch.slice(at, at + SLICE_TILES) };
      if (at > 0) slice[SLICE_MARK] = true;
      out.push(slice);
    }
  }
  return out;
}

/** The end of a favourites page from `first`: slices until the page holds FAVOURITES_PAGE_TILES. */
function favouritesPageEnd(groups: readonly StationGroup[], first: number): number {
  let tiles = 0;
  let end = first;
  while (end < groups.length && tiles < FAVOURITES_PAGE_TILES) tiles += groups[end++]?.ch?.length ?? 0;
  return end;
}

// ---------------------------------------------------------------- tile behaviour

/** Tile clicks start the station, or open the dashboard for the one already chosen. */
function onTileClick(event: Event): void {
  event.preventDefault();
  if (parts.input?.swipeCompleting()) return;
  const tile = event.currentTarget as HTMLElement;
  if (tile.classList.contains("tileChecks")) {
    parts.selection?.toggleTile(tile);
    return;
  }
  const index = Number(tile.dataset.index ?? 0);
  const rememberIndex = () => {
    currentStation.listIndex = index;
    localSettings.set("listIndexRadio", index);
  };
  if (sameId(tile.dataset.id, currentStation.id)) {
    if (!parts.dashboard?.isShown()) parts.player?.stationNameClicked();
    rememberIndex();
    return;
  }
  const logo = tile.querySelector<HTMLElement>(".rlogo");
  logo?.classList.add("rlogoPreStart");
  rememberIndex();
  if (!(appState.zappingMode && window.innerWidth <= 900)) {
    logo?.classList.add("rlogoStart");
    setTimeout(() => {
      logo?.classList.remove("rlogoStart");
      setTimeout(() => logo?.classList.remove("rlogoPreStart"), 400);
    }, 1600);
  }
  parts.player?.playStation(Number(tile.dataset.id));
}

function onTileKey(event: KeyboardEvent): void {
  if (event.key === " " || event.key === "Enter") onTileClick(event);
}

// ---------------------------------------------------------------- visibility and logos

/** The tab (scroll container) a list lives in. */
const scrollerOf = (el: HTMLElement): HTMLElement | null => el.closest<HTMLElement>(".tab");

function offsetWithin(el: HTMLElement, container: HTMLElement): number {
  let top = 0;
  let node: HTMLElement | null = el;
  while (node && node !== container) {
    top += node.offsetTop;
    node = node.offsetParent as HTMLElement | null;
  }
  return top;
}

/** A tile is visible when most of it is inside its tab's scrolled viewport. */
export function tileVisible(tile: HTMLElement): boolean {
  const container = scrollerOf(tile);
  if (!container) return false;
  const top = offsetWithin(tile, container);
  const viewTop = container.scrollTop;
  const viewBottom = viewTop + container.clientHeight;
  return top + tile.offsetHeight - 90 < viewBottom && top + 70 > viewTop;
}

/** Logos whose request is under way; a second call does not ask again. */
const requested = new WeakSet<HTMLElement>();

/** Requests every not-yet-loaded logo of a list at once; visible logos fade in when asked. */
export function loadTileLogos(list: HTMLElement | null, fade: boolean): void {
  if (!list || !(parts.showRadioLogos?.() ?? true)) return;
  for (const logo of list.querySelectorAll<HTMLElement>(".rlogo[data-image-url]")) {
    if (requested.has(logo)) continue;
    requested.add(logo);
    const address = logo.getAttribute("data-image-url")!;
    const tile = logo.closest<HTMLElement>(".tile");
    const image = new Image();
    image.onload = () => {
      const span = logo.firstElementChild as HTMLElement | null;
      if (span) span.style.backgroundImage = `url("${address}")`;
      if (tile && tileVisible(tile)) {
        logo.style.opacity = "1";
        setTimeout(() => logo.classList.remove("rlogoFadeTransition"), transitionWait(200));
      }
      logo.removeAttribute("data-image-url");
    };
    // A failed logo keeps its address, so a later call tries it again.
    image.onerror = () => requested.delete(logo);
    image.src = address;
    if (fade && tile && tileVisible(tile) && (!image.complete || image.naturalWidth > 0)) {
      logo.style.opacity = "0";
      void logo.offsetWidth;
      logo.classList.add("rlogoFadeTransition");
    }
  }
}
