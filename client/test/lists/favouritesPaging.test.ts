// A long favourites list is built a page at a time, slices of a large
// category joining their category's element as the tab is scrolled.
import { beforeEach, describe, expect, it } from "vitest";
import { listState } from "../../src/views/listState";
import { pageIfNeeded } from "../../src/views/listView";
import { buildSections } from "../../src/views/tiles";
import { loadSkeleton } from "../support";

const entry = (id: number) => ({ id, n: `S${id}`, c: "Deutschland", r: "R" });
const category = (n: string, from: number, size: number) => ({ n, rid: n, ch: Array.from({ length: size }, (_, i) => entry(from + i)) });

beforeEach(() => {
  loadSkeleton();
  Object.assign(listState, { currentListKind: "favorites", historyTileIndex: 0, savedBrowseScroll: null });
});

describe("favourites paging", () => {
  it("builds a first page, then appends the rest of a category into its own element, until every favourite is there", async () => {
    const groups = [category(" ", 1, 100), category("Jazz", 1001, 7), category("News", 2001, 45)];
    const list = document.getElementById("userList")!;
    const tab = document.getElementById("favsTab")!;
    list.appendChild(await buildSections(groups, 0));
    expect(list.querySelectorAll(".tile")).toHaveLength(60);
    expect(list.querySelectorAll(".newGroup")).toHaveLength(1);
    for (let i = 0; i < 10; i++) await pageIfNeeded(tab, list, true);
    const sections = Array.from(list.querySelectorAll(".newGroup")).map((g) => [
      g.querySelector(".headerTitle")?.textContent ?? null,
      Array.from(g.querySelectorAll<HTMLElement>(".tile")).map((t) => Number(t.dataset.id)),
    ]);
    expect(sections).toEqual([
      [" ", groups[0]!.ch.map((e) => e.id)],
      ["Jazz", groups[1]!.ch.map((e) => e.id)],
      ["News", groups[2]!.ch.map((e) => e.id)],
    ]);
    const numbers = Array.from(list.querySelectorAll<HTMLElement>(".tile")).map((t) => Number(t.dataset.index));
    expect(numbers).toEqual(numbers.map((_, i) => i));
  });
});
