// Directional focus movement: from the focused element to the nearest
// focusable element in a direction, inside a focus root.
import type { Direction } from "./keyTable";

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

const FOCUSABLE = "a[href], button, input, select, textarea, [tabindex]";

/** Elements that can take focus and are on screen (hidden ones have no boxes). */
export function focusableIn(root: ParentNode): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter((el) => {
    if (el.getAttribute("tabindex") === "-1") return false;
    if ((el as HTMLButtonElement).disabled) return false;
    return el.getClientRects().length > 0;
  });
}

/**
 * Index of the best candidate in `direction` from `from`, or -1. A candidate
 * must lie beyond the edge it is reached through; among those the distance
 * along the direction counts once and the sideways offset twice, so a
 * control straight ahead wins over a nearer one off to the side. "Beyond"
 * means its centre is past `from`'s by more than a quarter of the smaller of
 * the two sizes that way: rendered rows are not exact (a fraction of a pixel
 * apart, a few pixels where tiles differ), and a neighbour in the same row is
 * never "below".
 */
export function nearestInDirection(from: Box, candidates: readonly Box[], direction: Direction): number {
  const cx = (b: Box) => (b.left + b.right) / 2;
  const cy = (b: Box) => (b.top + b.bottom) / 2;
  const height = (b: Box) => b.bottom - b.top;
  const width = (b: Box) => b.right - b.left;
  let best = -1;
  let bestScore = Infinity;
  candidates.forEach((box, index) => {
    let along: number;
    let aside: number;
    const rowSlack = Math.min(height(box), height(from)) / 4;
    const columnSlack = Math.min(width(box), width(from)) / 4;
    switch (direction) {
      case "up":
        along = from.top - box.bottom;
        aside = Math.abs(cx(box) - cx(from));
        if (cy(box) >= cy(from) - rowSlack) return;
        break;
      case "down":
        along = box.top - from.bottom;
        aside = Math.abs(cx(box) - cx(from));
        if (cy(box) <= cy(from) + rowSlack) return;
        break;
      case "left":
        along = from.left - box.right;
        aside = Math.abs(cy(box) - cy(from));
        if (cx(box) >= cx(from) - columnSlack) return;
        break;
      case "right":
        along = box.left - from.right;
        aside = Math.abs(cy(box) - cy(from));
        if (cx(box) <= cx(from) + columnSlack) return;
        break;
    }
    // Overlapping boxes (a button inside a tile's row) count as touching.
    const score = Math.max(0, along) + 2 * aside;
    if (score < bestScore) {
      bestScore = score;
      best = index;
    }
  });
  return best;
}

const boxOf = (el: Element): Box => {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
};

/**
 * The focused element's box as laid out, centred where it is drawn: the
 * keyboard look scales a focused tile up, which would put its edges past its
 * neighbours'.
 */
const layoutBoxOf = (el: Element): Box => {
  const drawn = boxOf(el);
  if (!(el instanceof HTMLElement) || el.offsetWidth === 0 || el.offsetHeight === 0) return drawn;
  const x = (drawn.left + drawn.right) / 2;
  const y = (drawn.top + drawn.bottom) / 2;
  const w = el.offsetWidth / 2;
  const h = el.offsetHeight / 2;
  return { left: x - w, top: y - h, right: x + w, bottom: y + h };
};

/** The element focus moves to, or null when nothing lies that way. */
export function nextFocus(root: ParentNode, current: Element | null, direction: Direction): HTMLElement | null {
  const all = focusableIn(root).filter((el) => el !== current);
  if (all.length === 0) return null;
  if (!current || !(root as Node).contains(current)) return all[0]!;
  const index = nearestInDirection(layoutBoxOf(current), all.map(boxOf), direction);
  return index >= 0 ? all[index]! : null;
}
