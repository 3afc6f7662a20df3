// Around the list builders: the hide-and-reveal transition of a rebuild, the
// loading indicator, the common end of a navigation step, the first layout,
// paging while scrolling and the notices of empty lists.
import { putStrings } from "../runtime/strings";
import { session } from "../runtime/session";
import { byId, currentList, setDisplay, THEME_CLASSES } from "./dom";
import { canGoBack } from "./history";
import { listState } from "./listState";
import { transitionWait } from "./motion";
import type { StationStarter, TileCaptionControl } from "./parts";
import { buildSections, loadTileLogos, SLICE_CLASS, tileVisible } from "./tiles";
import { themeState } from "./themes";

export interface ListViewParts {
  captions?: TileCaptionControl;
  player?: Pick<StationStarter, "playStation">;
  /** A station chosen by name before anything had played; the end of the next list step starts it. */
  takePendingStation?: () => number;
}

let parts: ListViewParts = {};

export function installListView(next: ListViewParts): void {
  parts = next;
}

// ---------------------------------------------------------------- hide and reveal

let listReady = true;

const surface = () => byId("tabbySurface");

/** Starts the transition that hides the lists before a rebuild. */
export function hideList(list: HTMLElement | null): void {
  if (listState.firstLayout) {
    listReady = true;
    return;
  }
  parts.captions?.stop();
  listReady = false;
  const tab = list?.closest<HTMLElement>(".tab");
  if (tab) tab.style.overflowY = "hidden";
  const el = surface();
  void el?.offsetWidth;
  el?.classList.add("groupToShow");
  setTimeout(() => (listReady = true), transitionWait(300));
}

/** Resolves once the hide has finished (polled, as the list may be hidden again meanwhile). */
export function waitForHide(): Promise<void> {
  return new Promise((resolve) => {
    const check = () => (listReady ? resolve() : setTimeout(check, transitionWait(4)));
    check();
  });
}

export function revealList(list: HTMLElement | null): void {
  if (listState.firstLayout) return;
  const tab = list?.closest<HTMLElement>(".tab");
  setTimeout(() => {
    surface()?.classList.remove("groupToShow");
    setTimeout(() => tab?.style.removeProperty("overflow-y"), transitionWait(300));
  }, transitionWait(15));
}

// ---------------------------------------------------------------- loading indicator

const MODE_BUTTONS = ["regionmode", "favmode", "settingsButton", "searchbutton"];
let loadingTimer: ReturnType<typeof setTimeout> | undefined;
let sinkTimer: ReturnType<typeof setTimeout> | undefined;
let loadRunning = false;

export const loadIsRunning = (): boolean => loadRunning;

function setModeButtonsEnabled(enabled: boolean): void {
  for (const id of MODE_BUTTONS) {
    const button = byId(id)?.closest("button");
    if (button) button.disabled = !enabled;
  }
}

export function showLoading(): void {
  clearTimeout(loadingTimer);
  clearTimeout(sinkTimer);
  loadingTimer = setTimeout(() => {
    const bar = byId("progressbar");
    if (!bar) return;
    bar.style.removeProperty("bottom");
    bar.style.animationPlayState = "running";
    setDisplay(bar, "block");
  }, 800);
  setModeButtonsEnabled(false);
  loadRunning = true;
}

export function hideLoading(): void {
  clearTimeout(loadingTimer);
  setModeButtonsEnabled(true);
  const bar = byId("progressbar");
  if (bar && bar.style.display === "block") {
    bar.style.animationPlayState = "paused";
    const w = window.innerWidth;
    const h = window.innerHeight;
    const short = (w > 480 && h >= 400 && h <= 690) || (w <= 480 && h > w);
    bar.style.bottom = short ? "-220px" : "-260px";
    clearTimeout(sinkTimer);
    sinkTimer = setTimeout(() => {
      setDisplay(bar, "none");
      bar.style.removeProperty("bottom");
      bar.style.removeProperty("animation-play-state");
    }, 500);
  }
  loadRunning = false;
}

// ---------------------------------------------------------------- end of a navigation step

export interface TabScroller {
  toY(y: number): void;
  intoView(el: HTMLElement): void;
}
/** Smooth scrollers of the three tabs (keyboard and gamepad scrolling use them). */
export const tabScrollers: Partial<Record<"browseTab" | "favsTab" | "searchTab", TabScroller>> = {};

function smoothScroller(tab: HTMLElement, edge: number): TabScroller {
  return {
    toY: (y) => tab.scrollTo({ top: y, behavior: "smooth" }),
    intoView: (el) => {
      const top = el.offsetTop - edge;
      const bottom = el.offsetTop + el.offsetHeight + edge - tab.clientHeight;
      if (top < tab.scrollTop) tab.scrollTo({ top, behavior: "smooth" });
      else if (bottom > tab.scrollTop) tab.scrollTo({ top: bottom, behavior: "smooth" });
    },
  };
}

function endFirstLayout(): void {
  const tabs = byId("tabby");
  const check = () => {
    if (!tabs || tabs.offsetHeight === 0) {
      setTimeout(check, 15);
      return;
    }
    tabs.classList.remove("closeListsnNotices");
    setTimeout(() => {
      listState.firstLayout = false;
      for (const id of ["browseTab", "favsTab", "searchTab"] as const) {
        const tab = byId(id);
        if (tab) tabScrollers[id] = smoothScroller(tab, 30);
      }
    }, 400);
  };
  check();
}

let firstLayoutStarted = false;

export function finishListView(): void {
  hideLoading();
  if (listState.firstLayout && !firstLayoutStarted) {
    firstLayoutStarted = true;
    loadTileLogos(currentList(), false);
    endFirstLayout();
  }
  setDisplay(byId("backbutt"), canGoBack() ? "block" : "none");
  const pending = parts.takePendingStation?.() ?? 0;
  if (pending > 0) parts.player?.playStation(pending);
}

// ---------------------------------------------------------------- paging while scrolling

let captionTimer: ReturnType<typeof setTimeout> | undefined;
let overlayTimer: ReturnType<typeof setTimeout> | undefined;

function afterScroll(): void {
  clearTimeout(captionTimer);
  captionTimer = setTimeout(() => {
    const captions = parts.captions;
    if (!captions || captions.visible()) return;
    captions.stop();
    captions.start();
  }, 1000);
  const overlay = byId("genrebuttonoverlay");
  if (overlay) {
    overlay.style.opacity = "1";
    clearTimeout(overlayTimer);
    overlayTimer = setTimeout(() => (overlay.style.opacity = "0"), 3000);
  }
}

let paging = false;

/** Tiles appended while the list's tiles are selectable (management) are selectable too. */
function markLikeTheRest(list: HTMLElement, fragment: DocumentFragment): void {
  if (!list.querySelector(".tileChecks")) return;
  for (const tile of fragment.querySelectorAll<HTMLElement>(".tile, .savedSong")) tile.classList.add("tileChecks");
}

/** Builds the next page from `state` and appends it; a page that begins inside a group adds its tiles to that group's element. */
async function appendPage(list: HTMLElement, state: typeof listState.historyPaging): Promise<void> {
  const fragment = await buildSections(state.groups, state.built);
  markLikeTheRest(list, fragment);
  const head = fragment.firstElementChild;
  const owner = list.lastElementChild;
  if (head?.classList.contains(SLICE_CLASS) && owner?.classList.contains("newGroup")) {
    owner.append(...Array.from(head.childNodes));
    head.remove();
  }
  list.appendChild(fragment);
  setTimeout(() => loadTileLogos(list, false), 50);
}

/** Appends the next batch when the tab is scrolled to within 600 px of its end. */
export async function pageIfNeeded(tab: HTMLElement, list: HTMLElement, history: boolean): Promise<void> {
  const state = history ? listState.historyPaging : listState.browsePaging;
  const kind = listState.currentListKind;
  const shown = history ? kind === "history" || kind === "favorites" : kind === "country";
  if (!shown || paging || state.built >= state.total) return;
  if (tab.scrollTop <= list.offsetHeight - tab.clientHeight - 600) return;
  paging = true;
  try {
    await appendPage(list, state);
  } finally {
    paging = false;
  }
}

/** Whether the favourites list shown has pages still to come (an emptied list has none: what paging holds then is an earlier list's). */
export function favouritesIncomplete(list: HTMLElement | null): boolean {
  const state = listState.historyPaging;
  return !!list && listState.currentListKind === "favorites" && state.built < state.total && !!list.querySelector(".tile");
}

/**
 * Builds every page of the favourites list still to come: management acts on the whole
 * list, so every favourite must be there to be selected, and what a removal leaves is
 * what is shown.
 */
export async function completeFavourites(list: HTMLElement | null): Promise<void> {
  const state = listState.historyPaging;
  if (!list || !favouritesIncomplete(list)) return;
  // A page on its way from scrolling ends first (it appends what comes next).
  while (paging) await new Promise((done) => setTimeout(done, 5));
  paging = true;
  try {
    while (state.built < state.total && listState.currentListKind === "favorites") await appendPage(list, state);
  } finally {
    paging = false;
  }
}

/** Appends the country list's next part now, wherever it is scrolled (stepping through it needs the tiles). */
export async function appendNextPart(list: HTMLElement): Promise<void> {
  const state = listState.browsePaging;
  if (listState.currentListKind !== "country" || paging || state.built >= state.total) return;
  paging = true;
  try {
    const fragment = await buildSections(state.groups, state.built);
    markLikeTheRest(list, fragment);
    list.appendChild(fragment);
    setTimeout(() => loadTileLogos(list, false), 50);
  } finally {
    paging = false;
  }
}

/** Scroll listeners of the browse and favourites tabs (passive). */
export function attachPagingListener(tab: HTMLElement, list: HTMLElement, history: boolean): void {
  tab.addEventListener(
    "scroll",
    () => {
      void pageIfNeeded(tab, list, history);
      afterScroll();
    },
    { passive: true },
  );
}

export { tileVisible };

// ---------------------------------------------------------------- notices

export function showListNotice(id: "noticefavorites" | "noticesearch", key: string): void {
  const notice = byId(id);
  if (!notice) return;
  putStrings(notice, { textContent: key });
  setDisplay(notice, "block");
}

export const hideListNotice = (id: "noticefavorites" | "noticesearch"): void => setDisplay(byId(id), "none");

/** The favourites tab's invitation to sign in, for signed-out users. */
export function buildSignInNotice(openSignIn: () => void): void {
  const notice = byId("noticeoffline");
  if (!notice) return;
  notice.textContent = "";
  if (session.signedIn) {
    setDisplay(notice, "none");
    return;
  }
  const block = document.createElement("div");
  block.className = "contentlogin";
  const invitation = document.createElement("span");
  putStrings(invitation, { textContent: "signin.keepLists" });
  block.append(invitation, document.createElement("br"), document.createElement("br"));
  const button = document.createElement("button");
  button.className = "win-button";
  button.tabIndex = 18;
  putStrings(button, { textContent: "signin.in" });
  button.addEventListener("click", openSignIn);
  block.appendChild(button);
  notice.appendChild(block);
  notice.classList.remove(THEME_CLASSES.dark, THEME_CLASSES.light);
  notice.classList.add(themeState.scheme === 8 ? THEME_CLASSES.light : THEME_CLASSES.dark);
}

/** Shows or hides the invitation; it is built on first showing. */
export function showSignInNotice(show: boolean, openSignIn: () => void): void {
  const notice = byId("noticeoffline");
  const wanted = show && !session.signedIn;
  if (wanted && notice && notice.childElementCount === 0) buildSignInNotice(openSignIn);
  setDisplay(notice, wanted ? "block" : "none");
}
