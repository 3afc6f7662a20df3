// Removing selected favourites from a list on screen: the tiles go at once,
// and come back where they were when the removal fails.
import { removeFavourites } from "../service/favourites";

/**
 * Takes the tiles out of the page and removes their stations from the favourites.
 * Rejects (with every tile back in its place) when the removal did not happen.
 */
export async function removeFavouriteTiles(tiles: readonly HTMLElement[]): Promise<void> {
  const places = tiles.map((tile) => ({ tile, parent: tile.parentNode, next: tile.nextSibling }));
  const ids = tiles.map((tile) => tile.dataset.id ?? "").filter((id) => id !== "");
  for (const { tile } of places) tile.remove();
  try {
    await removeFavourites(ids);
  } catch (error) {
    // Last first, so that each tile's old neighbour is back before it is needed.
    for (const { tile, parent, next } of [...places].reverse()) {
      if (parent && (next === null || next.parentNode === parent)) parent.insertBefore(tile, next);
      else parent?.appendChild(tile);
    }
    throw error;
  }
}
