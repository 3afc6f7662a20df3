// What the list builders and navigation share about the lists on show: the
// list kind, the paging counters, the running tile numbers, the saved browse
// scroll offset and the first-layout state.
import type { StationGroup } from "../service/stations";

export type ListKind = "country" | "region" | "genre" | "search" | "favorites" | "history" | "songs";

export interface Paging {
  groups: StationGroup[];
  built: number;
  total: number;
}

export const listState = {
  currentListKind: "country" as ListKind,
  /** The last country answer and the last history answer, for paging while scrolling. */
  browsePaging: { groups: [], built: 0, total: 0 } as Paging,
  historyPaging: { groups: [], built: 0, total: 0 } as Paging,
  /** Tile numbers continue across appended batches. */
  browseTileIndex: 0,
  historyTileIndex: 0,
  /** Browse scroll offset saved when a region opens from a country list; applied once. */
  savedBrowseScroll: null as number | null,
  /** True until the first list has been placed. */
  firstLayout: true,
};

export function resetPaging(paging: Paging, groups: StationGroup[] = []): void {
  paging.groups = groups;
  paging.built = 0;
  paging.total = groups.length;
}
