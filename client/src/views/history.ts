// The in-page navigation history: a back stack, the current entry and a
// forward stack, one history per tab. Exactly one history is live; a tab
// switch stores it in the slot of the tab being left.

export type LocationName =
  | "country"
  | "region"
  | "genre"
  | "favorites"
  | "history"
  | "songs"
  | "search"
  | "dashboard"
  | "settings"
  | "login"
  | "changelog";

export type LocationState = Record<string, unknown>;

export interface NavEntry {
  location: LocationName;
  state?: LocationState;
}

export interface NavHistory {
  back: NavEntry[];
  current: NavEntry | null;
  forward: NavEntry[];
}

export type TabSlot = "browse" | "favorites" | "search";

export const emptyHistory = (): NavHistory => ({ back: [], current: null, forward: [] });

let live: NavHistory = emptyHistory();
const slots: Record<TabSlot, NavHistory> = { browse: live, favorites: emptyHistory(), search: emptyHistory() };
let liveSlot: TabSlot = "browse";

export const liveHistory = (): NavHistory => live;
export const liveTab = (): TabSlot => liveSlot;
export const canGoBack = (): boolean => live.back.length > 0;
export const canGoForward = (): boolean => live.forward.length > 0;
export const currentEntry = (): NavEntry | null => live.current;

/** A copy of the live history, to put back when a step ends up showing nothing new. */
export interface HistorySnapshot {
  slot: TabSlot;
  back: NavEntry[];
  current: NavEntry | null;
  forward: NavEntry[];
}

export const snapshotHistory = (): HistorySnapshot => ({ slot: liveSlot, back: [...live.back], current: live.current, forward: [...live.forward] });

/** Puts the live history back as it was (only when the same tab's history is live). */
export function restoreHistory(snapshot: HistorySnapshot): void {
  if (snapshot.slot !== liveSlot) return;
  live.back = [...snapshot.back];
  live.current = snapshot.current;
  live.forward = [...snapshot.forward];
}

/** Pushes the current entry (if any) onto the back stack and makes the new one current. */
export function push(entry: NavEntry): void {
  if (live.current) live.back.push(live.current);
  live.forward = [];
  live.current = entry;
}

/** One step back; null when the back stack is empty. */
export function stepBack(): NavEntry | null {
  const previous = live.back.pop();
  if (!previous) return null;
  if (live.current) live.forward.push(live.current);
  live.current = previous;
  return previous;
}

export function stepForward(): NavEntry | null {
  const next = live.forward.pop();
  if (!next) return null;
  if (live.current) live.back.push(live.current);
  live.current = next;
  return next;
}

/** Drops the last back entry when `matches` says it repeats the current one. */
export function dropDuplicateBack(matches: (entry: NavEntry) => boolean): void {
  const last = live.back[live.back.length - 1];
  if (last && matches(last)) live.back.pop();
}

export function dropLastBack(): void {
  live.back.pop();
}

/** Replaces a current "settings" entry by the last back entry (tab switches leave settings behind). */
export function leaveSettingsEntry(): void {
  if (live.current?.location === "settings") live.current = live.back.pop() ?? null;
}

/** Makes `target`'s history live; the one left stays in its own slot. */
export function selectHistory(target: TabSlot): void {
  if (target === liveSlot) return;
  slots[liveSlot] = live;
  live = slots[target];
  liveSlot = target;
}

/** Test helper: every history empty, browse live. */
export function resetHistories(): void {
  live = emptyHistory();
  slots.browse = live;
  slots.favorites = emptyHistory();
  slots.search = emptyHistory();
  liveSlot = "browse";
}
