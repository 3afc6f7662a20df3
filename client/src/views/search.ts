// The search box: suggestions while typing (one request after a pause, the
// newest text's answer only), arrow keys between the box and the rows, and
// Enter or the button for the full results of the "search" location.
import { currentStation, entryLogo, sameId, type StationGroup } from "../service/stations";
import { loadList } from "../service/catalogue";
import { cutText } from "../runtime/text";
import { byId, clearChildren, selectedIndex } from "./dom";
import { navigateTo, switchTab } from "./navigation";
import { isPanelOpen, openPanel } from "./panels";
import type { DashboardView, InputMode, StationStarter } from "./parts";

export interface SearchParts {
  player?: StationStarter;
  dashboard?: Pick<DashboardView, "isShown">;
  input?: Pick<InputMode, "keyboardMode" | "setFocusRoot" | "setTyping">;
}

let parts: SearchParts = {};

export function installSearch(next: SearchParts): void {
  parts = next;
}

/** Wait after the last keystroke before suggestions are asked for. */
export const SUGGESTION_DELAY_MS = 350;
const ROWS_PER_GROUP = 6;

const searchBox = () => byId<HTMLInputElement>("searchbox");
const suggestionsBox = () => byId("suggestionsBox");

// ---------------------------------------------------------------- rules

/** Length in characters as the user sees them (code points, not UTF-16 units). */
const codePoints = (text: string): number => Array.from(text).length;

/** Suggestions are asked for from three characters on, in any script. */
export const suggestsFor = (text: string): boolean => codePoints(text.trim()) > 2;

/**
 * A station name cut to the row's room: 29 characters up to 480 px wide, 40
 * beyond, counted and cut as the reader sees characters, and ended with "…".
 */
export function shortName(name: string, windowWidth: number): string {
  return cutText(name, windowWidth <= 480 ? 29 : 40);
}

/** Rows that fit under the box for a window height. */
export const rowLimit = (windowHeight: number): number => (windowHeight > 400 ? 6 : windowHeight > 300 ? 4 : 3);

// ---------------------------------------------------------------- rows

function focusRow(index: number): boolean {
  const row = suggestionsBox()?.querySelector<HTMLElement>(`.searchSuggestion[data-index="${index}"]`);
  row?.focus();
  return !!row;
}

function chooseSuggestion(id: string): void {
  if (!sameId(currentStation.id, id)) {
    parts.player?.playStation(Number(id));
    return;
  }
  if (!parts.dashboard?.isShown()) parts.player?.stationNameClicked();
}

function onRowKey(event: KeyboardEvent, row: HTMLElement): void {
  const index = Number(row.dataset.index);
  if (event.key === "Enter" || event.key === " ") {
    event.preventDefault();
    row.click();
    return;
  }
  // Escape: the keys go back to the box before the back action (on the window)
  // clears the rows, the focused one with them; the rows were the focus root,
  // and without them the arrows move over the page again.
  if (event.key === "Escape") {
    parts.input?.setFocusRoot(null);
    searchBox()?.focus();
    return;
  }
  // Up from the first row returns to the box in either input mode. The box is
  // outside the rows that keyboard-navigation mode moves between, so the
  // window's directional move must not see this key.
  if (event.key === "ArrowUp" && index === 0) {
    event.preventDefault();
    event.stopPropagation();
    searchBox()?.focus();
    return;
  }
  if (parts.input?.keyboardMode()) return;
  if (event.key === "ArrowDown") {
    event.preventDefault();
    focusRow(index + 1);
  } else if (event.key === "ArrowUp") {
    event.preventDefault();
    focusRow(index - 1);
  }
}

let rowTemplate: string | null = null;

/**
 * Suggestion rows for the groups of an answer: at most six of each group,
 * then only as many overall as the window's height leaves room for.
 * Station names and ids go in as text and attribute values only.
 */
export function buildSuggestions(groups: readonly StationGroup[]): Promise<DocumentFragment> {
  rowTemplate ??= byId("ss")?.innerHTML ?? "";
  const fragment = document.createDocumentFragment();
  const limit = rowLimit(window.innerHeight);
  let index = 0;
  for (const group of groups) {
    for (const entry of (Array.isArray(group?.ch) ? group.ch : []).slice(0, ROWS_PER_GROUP)) {
      if (index >= limit) return Promise.resolve(fragment);
      if (!entry || (typeof entry.id !== "number" && typeof entry.id !== "string")) continue;
      const row = document.createElement("a");
      row.className = "searchSuggestion";
      row.innerHTML = rowTemplate;
      row.tabIndex = 3;
      row.dataset.index = String(index);
      row.dataset.id = String(entry.id);
      const name = row.querySelector(".ssName");
      if (name) name.textContent = shortName(String(entry.n ?? ""), window.innerWidth);
      const logo = row.querySelector<HTMLElement>(".ssLogo");
      const address = entryLogo(entry);
      if (logo && address) logo.style.backgroundImage = `url(${JSON.stringify(address)})`;
      row.addEventListener("click", () => chooseSuggestion(row.dataset.id ?? ""));
      row.addEventListener("mouseenter", () => row.focus());
      row.addEventListener("keydown", (event) => onRowKey(event, row));
      fragment.appendChild(row);
      index++;
    }
  }
  return Promise.resolve(fragment);
}

// ---------------------------------------------------------------- refresh

let pending: ReturnType<typeof setTimeout> | undefined;
/** Each refresh takes a ticket; an answer whose ticket is no longer the latest is dropped. */
let latest = 0;
let inFlight = false;

function cancelPending(): void {
  clearTimeout(pending);
  pending = undefined;
}

/** Empties the box and drops any answer still on its way; true when something was shown or coming. */
function clearSuggestions(): boolean {
  const box = suggestionsBox();
  const had = !!box?.firstChild || pending !== undefined || inFlight;
  cancelPending();
  latest++;
  inFlight = false;
  clearChildren(box);
  return had;
}

export const suggestions = { clear: clearSuggestions };

function scheduleRefresh(): void {
  cancelPending();
  parts.input?.setFocusRoot(suggestionsBox());
  pending = setTimeout(() => {
    pending = undefined;
    void refresh();
  }, SUGGESTION_DELAY_MS);
}

async function refresh(): Promise<void> {
  const box = suggestionsBox();
  const text = searchBox()?.value ?? "";
  if (!box) return;
  if (!suggestsFor(text)) {
    clearSuggestions();
    return;
  }
  const ticket = ++latest;
  inFlight = true;
  const result = await loadList(text, "search-suggestions");
  if (ticket !== latest) return;
  inFlight = false;
  // The box changed since: its own refresh is pending and this answer is already old.
  if ((searchBox()?.value ?? "") !== text) return;
  const fragment = result ? await buildSuggestions(result.groups) : null;
  if (ticket !== latest) return;
  clearChildren(box);
  if (fragment) box.appendChild(fragment);
}

// ---------------------------------------------------------------- the box

function startSearch(): void {
  cancelPending();
  latest++;
  inFlight = false;
  void navigateTo("search", { query: searchBox()?.value ?? "" });
}

function onInput(event: Event): void {
  const box = searchBox();
  if (!box) return;
  if (box.value === "") {
    clearSuggestions();
    return;
  }
  // Blanks alone change nothing worth asking about; the next character asks with them.
  const inserted = (event as InputEvent).data;
  if (typeof inserted === "string" && inserted !== "" && inserted.trim() === "") return;
  scheduleRefresh();
}

let wired: HTMLInputElement | null = null;

/** Wires the search box, its button and the suggestions once. */
export function attachSearch(): void {
  const box = searchBox();
  if (!box || wired === box) return;
  wired = box;
  box.addEventListener("focus", () => parts.input?.setTyping(true));
  box.addEventListener("blur", () => parts.input?.setTyping(false));
  box.addEventListener("input", onInput);
  box.addEventListener("keyup", (event) => {
    if (event.key === "Enter") startSearch();
    else if (event.key === "Backspace") {
      if (box.value === "") clearSuggestions();
      else scheduleRefresh();
    }
  });
  box.addEventListener("keydown", (event) => {
    if (event.key === "ArrowDown" && !parts.input?.keyboardMode() && focusRow(0)) event.preventDefault();
  });
  byId("searchBoxButton")?.addEventListener("click", startSearch);
}

/** Brings the search box up (the search tab and its panel) and puts the caret in it. */
export async function focusSearch(): Promise<void> {
  if (!isPanelOpen("search")) {
    if (selectedIndex() !== 3) await switchTab(3, true);
    if (!isPanelOpen("search")) await openPanel("search");
  }
  searchBox()?.focus();
}
