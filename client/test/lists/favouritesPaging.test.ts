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

  it("a page appended while the tiles are selectable (management of a history) comes selectable too", async () => {
    Object.assign(listState, { currentListKind: "history" });
    const days = Array.from({ length: 30 }, (_, d) => category(`Day ${d}`, 100 * d + 1, 3));
    const list = document.getElementById("userList")!;
    const tab = document.getElementById("favsTab")!;
    list.appendChild(await buildSections(days, 0));
    const first = list.querySelectorAll(".tile").length;
    expect(first).toBeLessThan(90);
    for (const tile of list.querySelectorAll(".tile")) tile.classList.add("tileChecks");
    await pageIfNeeded(tab, list, true);
    const all = Array.from(list.querySelectorAll(".tile"));
    expect(all.length).toBeGreaterThan(first);
    expect(all.filter((t) => !t.classList.contains("tileChecks"))).toEqual([]);
  });
});
