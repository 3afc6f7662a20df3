// Zapping: stepping to the next or previous station of the list on show, and
// the layout that keeps that list beside the dashboard on wide windows.
import { OSapi } from "../runtime/osapi";
import { localSettings, writeSynced } from "../runtime/settings";
import { appState } from "../runtime/state";
import { isRightToLeft, lookupString } from "../runtime/strings";
import { currentStation } from "../service/stations";
import { byId, currentList, selectedIndex, setDisplay } from "../views/dom";
import { listState } from "../views/listState";
import { appendNextPart, revealList } from "../views/listView";
import { animationsEnabled, transitionWait } from "../views/motion";
import { goBack } from "../views/navigation";
import { tabView } from "../views/tabs";
import { fitArtistImage } from "./artistImage";
import { dashboardFlags, markDashboard } from "./dashboardFlags";
import type { PlayOptions } from "./events";
import { startTileCaptions, stopTileCaptions } from "./tileCaptions";
import { Timers } from "./timers";

export type ZapDirection = 1 | -1;

/** Windows wider than this keep the list beside the dashboard in zapping mode. */
export const WIDE_WINDOW_PX = 900;
/** Skips counted without a one-second pause before further ones are ignored. */
export const SKIP_LIMIT = 21;
const SKIP_DELAY_MS = 100;
const RATE_RESET_MS = 1000;
const LAYOUT_MS = 200;

/** What zapping asks of the player and of modules above it. */
export interface ZappingParts {
  /** Starts a station; resolves once it has been selected and its stream asked for. */
  playStation(id: number, options: PlayOptions): Promise<void>;
  /** The dashboard header comes back (the dashboard's own). */
  showHeader(): void;
  /** Swipes slide the logo when gesture animations are on; the page's animation switch stands in without one. */
  gestureAnimations?: () => boolean;
  /** The genre index is what the browse tab shows (the list beside the dashboard would be no station list). */
  genreIndexShown?: () => boolean;
  /** The immersive view is on (the layout then stays as it is on resizes). */
  immersiveShown?: () => boolean;
}

let parts: ZappingParts | null = null;

export function installZapping(next: ZappingParts | null): void {
  parts = next;
}

const timers = new Timers<
  "rateReset" | "skip" | "slideIn" | "slideInEnd" | "slideBack" | "hudEnd" | "resize"
>();
const isWide = (): boolean => window.innerWidth > WIDE_WINDOW_PX;

// ---------- skipping ----------

const skips = { count: 0, limited: false };
/** The tile a skip chose and will play 100 ms later; a skip in between steps on from it. */
let pendingIndex: number | null = null;

const stationTiles = (list: HTMLElement): HTMLElement[] => Array.from(list.querySelectorAll<HTMLElement>(".tile[data-index]"));
const indexOf = (tile: HTMLElement): number => Number(tile.dataset.index);

/**
 * Where the current station stands in `tiles`: the tile it was started from
 * when that is still it, else its first tile; null when the list does not hold it.
 */
export function currentPosition(tiles: HTMLElement[]): number | null {
  if (pendingIndex !== null && tiles.some((t) => indexOf(t) === pendingIndex)) return pendingIndex;
  const id = currentStation.id;
  const mine = tiles.filter((t) => Number(t.dataset.id) === id);
  if (mine.length === 0) return null;
  return indexOf(mine.find((t) => indexOf(t) === currentStation.listIndex) ?? mine[0]!);
}

/** Next (1) or previous (−1) station of the list on show; a swipe slides the logo along when gesture animations are on. */
export function zap(direction: ZapDirection, swipe = false): void {
  timers.cancel("rateReset");
  if (!skips.limited) {
    skips.count += 1;
    if (skips.count >= SKIP_LIMIT) skips.limited = true;
    step(direction, swipe);
  }
  timers.after("rateReset", RATE_RESET_MS, () => {
    skips.count = 0;
    skips.limited = false;
  });
}

const logo = (): HTMLElement | null => byId("biglogo");

/** Where the swiped logo goes for a direction (the other one is where the next logo comes from). */
function slideTarget(direction: ZapDirection): number {
  const forward = (direction === 1) !== isRightToLeft();
  const width = logo()?.offsetWidth ?? 0;
  const pivot = layoutActive ? (byId("tabby")?.offsetWidth ?? 0) : 0;
  return forward ? Math.round((-window.innerWidth - width - pivot) / 2 - 50) : window.innerWidth + 50;
}

function step(direction: ZapDirection, swipe: boolean): void {
  if (!dashboardFlags.loaded || !parts) return;
  timers.cancel("skip", "slideIn", "slideInEnd", "slideBack");
  const list = currentList();
  if (!list) return;
  const tiles = stationTiles(list);
  const at = currentPosition(tiles);
  const tileAt = (index: number) => tiles.find((t) => indexOf(t) === index);
  // A station not in this list (another tab, a new list, a restart): the list starts from its top.
  const neighbour = at === null ? tiles[0] : tileAt(at + direction);
  if (direction === 1 && at !== null && !tileAt(at + 2) && selectedIndex() === 0 && tabView.browseKind === "country") {
    void appendNextPart(list).catch(() => {});
  }
  const animated = swipe && (parts.gestureAnimations?.() ?? animationsEnabled());
  const big = logo();
  if (!neighbour) {
    if (animated && big?.style.transform) {
      big.style.transition = "transform .05s linear";
      big.style.removeProperty("transform");
      timers.after("slideBack", 50, () => big.style.removeProperty("transition"));
    }
    return;
  }
  if (layoutActive) neighbour.scrollIntoView({ behavior: "smooth", block: "nearest" });
  if (animated && big) {
    big.style.position = "relative";
    big.style.transition = "transform 0.1s linear";
    if (direction === 1) big.style.zIndex = "-1";
    big.style.transform = `translateX(${slideTarget(direction)}px)`;
  }
  const index = indexOf(neighbour);
  const id = Number(neighbour.dataset.id);
  pendingIndex = index;
  currentStation.listIndex = index;
  localSettings.set("listIndexRadio", index);
  timers.after("skip", SKIP_DELAY_MS, () => {
    pendingIndex = null;
    if (animated && big) {
      big.style.transition = "none";
      big.style.transform = `translateX(${slideTarget(direction === 1 ? -1 : 1)}px)`;
      big.style.backgroundImage = "none";
      // A colour only: the shorthand would reset the style sheet's no-repeat and size,
      // and every logo after it would be drawn tiled.
      big.style.backgroundColor = "rgba(0,0,0,0.4)";
      big.style.transition = "transform 0.1s linear";
    } else {
      parts?.showHeader();
      flashHud(direction === 1 ? "forwardhud" : "backwardhud");
    }
    const started = parts?.playStation(id, { stayOnView: true, animateLogo: !animated, autoplay: true }) ?? Promise.resolve();
    if (animated && big) {
      void started.finally(() => {
        timers.after("slideIn", 15, () => {
          big.style.removeProperty("transform");
          timers.after("slideInEnd", 100, () => {
            big.style.removeProperty("transition");
            big.style.removeProperty("position");
            big.style.removeProperty("z-index");
          });
        });
      });
    }
  });
}

function flashHud(id: string): void {
  for (const other of ["forwardhud", "backwardhud"]) {
    const hud = byId(other);
    hud?.classList.remove("animatehud");
    setDisplay(hud, "none");
  }
  const hud = byId(id);
  setDisplay(hud, "block");
  hud?.classList.add("animatehud");
  timers.after("hudEnd", 300, () => {
    hud?.classList.remove("animatehud");
    setDisplay(hud, "none");
  });
}

// ---------- the zapping layout ----------

let layoutActive = false;
export const zappingLayoutActive = (): boolean => layoutActive;
/** Counts the entries and leaves begun: an entry still waiting when a later one began stops there. */
let layoutCalls = 0;
/** An entry is between its first step and its wait's end. */
let entering = false;

// A plain timer each: an enter and a leave that overlap must both settle.
function wait(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, transitionWait(ms)));
}

/** The list on show is the saved songs or the genre index: nothing to zap through beside the dashboard. */
function listWithoutStations(): boolean {
  const index = selectedIndex();
  if (index === 1 && (tabView.favouritesKind === "songs" || listState.currentListKind === "songs")) return true;
  return index === 0 && !!parts?.genreIndexShown?.();
}

/** Scrolls the selected list so that the current station's tile sits 100 px below its top. */
export function scrollCurrentTileIntoPlace(): void {
  const list = currentList();
  const tab = list?.closest<HTMLElement>(".tab");
  if (!list || !tab || currentStation.listIndex <= 0) return;
  const tile = list.querySelector<HTMLElement>(`.tile[data-index="${currentStation.listIndex}"]`);
  if (tile) tab.scrollTop = Math.max(0, tile.offsetTop - 100);
}

/** Enters or leaves the layout; always settles, also when the layout does not apply. */
export async function setZappingLayout(on: boolean, kind: "artistFade" | "" = "", force = false): Promise<void> {
  const tabby = byId("tabby");
  const header = byId("header");
  const section = byId("radioDashboardSection");
  const picture = byId("artistReleaseImage");
  const details = byId("detailspanel");
  if (on) {
    if (!isWide()) {
      await narrowWindowZapping();
      return;
    }
    if (listWithoutStations()) return;
    const call = ++layoutCalls;
    markDashboard("transition", true);
    section?.classList.add("dashboardZapping");
    picture?.classList.add("artistZapping");
    // Beside the list the layer is narrower: the picture covers its new shape.
    fitArtistImage();
    setDisplay(tabby, "none");
    entering = true;
    await wait(LAYOUT_MS);
    // A leave (the dashboard closing) or another entry took over meanwhile: it settles the layout.
    if (call !== layoutCalls) return;
    entering = false;
    setDisplay(byId("modepanel"), "none");
    setDisplay(byId("settingsCorner"), "none");
    tabby?.classList.add("pivotZapping");
    header?.classList.add("headerZapping");
    details?.classList.add("pivotZappingPanel");
    setDisplay(tabby, "");
    scrollCurrentTileIntoPlace();
    revealList(currentList());
    layoutActive = true;
    markDashboard("transition", false);
    startTileCaptions();
    return;
  }
  // A pending entry's first step is undone whatever the width now.
  if (!isWide() && !force && !entering) return;
  layoutCalls += 1;
  entering = false;
  stopTileCaptions();
  markDashboard("transition", true);
  setDisplay(tabby, "none");
  header?.classList.remove("headerZapping");
  section?.classList.remove("dashboardZapping");
  if (picture) picture.style.transition = "none";
  picture?.classList.remove("artistZapping");
  fitArtistImage();
  details?.classList.remove("pivotZappingPanel");
  await wait(LAYOUT_MS);
  setDisplay(byId("modepanel"), "");
  setDisplay(byId("settingsCorner"), "");
  if (picture) picture.style.removeProperty("transition");
  if (kind === "artistFade") picture?.classList.add("artistVisibleMode");
  tabby?.classList.remove("pivotZapping");
  markDashboard("transition", false);
  layoutActive = false;
}

async function narrowWindowZapping(): Promise<void> {
  if (localSettings.get("zappingAlert") !== true) {
    await OSapi.showMessage("", lookupString("dashboard.zappingAlert"));
    localSettings.set("zappingAlert", true);
  }
  await goBack().catch(() => {});
}

/** The dashboard is being opened: whether the list comes beside it. */
export function layoutWantedOnOpen(): boolean {
  return appState.zappingMode && !layoutActive && isWide() && !!currentList();
}

/** The dashboard is being closed: whether the list leaves its side first (also when it is still coming). */
export function layoutLeavesOnClose(): boolean {
  return entering || (appState.zappingMode && isWide() && layoutActive);
}

/** Zapping mode on or off, stored and sent by the synced-settings rule. */
export function setZappingMode(on: boolean): void {
  appState.zappingMode = on;
  writeSynced("zappingMode", on);
  byId("zappingButton")?.classList.toggle("zappingButtonActive", on);
}

/** The dashboard's "zappingButton". */
export function toggleZappingMode(): Promise<void> {
  if (!appState.zappingMode && (!layoutActive || isWide())) {
    setZappingMode(true);
    return setZappingLayout(true, "artistFade");
  }
  if (appState.zappingMode && (layoutActive || !isWide())) {
    setZappingMode(false);
    return setZappingLayout(false, "artistFade");
  }
  return Promise.resolve();
}

/** 200 ms after a resize the layout follows the window's width (dashboard shown, not immersive). */
export function onZappingResize(): void {
  timers.after("resize", 200, () => {
    if (!appState.zappingMode || !dashboardFlags.shown || parts?.immersiveShown?.()) return;
    if (!isWide() && layoutActive) void setZappingLayout(false, "artistFade", true);
    else if (isWide() && !layoutActive) void setZappingLayout(true, "artistFade");
  });
}

/** Test helper: forget skips, pending work and the layout. */
export function resetZapping(): void {
  timers.cancelAll();
  skips.count = 0;
  skips.limited = false;
  pendingIndex = null;
  layoutActive = false;
  entering = false;
}
