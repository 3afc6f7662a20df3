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
 * control straight ahead wins over a nearer one off to the side.
 */
export function nearestInDirection(from: Box, candidates: readonly Box[], direction: Direction): number {
  const cx = (b: Box) => (b.left + b.right) / 2;
  const cy = (b: Box) => (b.top + b.bottom) / 2;
  let best = -1;
  let bestScore = Infinity;
  candidates.forEach((box, index) => {
    let along: number;
    let aside: number;
    switch (direction) {
      case "up":
        along = from.top - box.bottom;
        aside = Math.abs(cx(box) - cx(from));
        if (cy(box) >= cy(from)) return;
        break;
      case "down":
        along = box.top - from.bottom;
        aside = Math.abs(cx(box) - cx(from));
        if (cy(box) <= cy(from)) return;
        break;
      case "left":
        along = from.left - box.right;
        aside = Math.abs(cy(box) - cy(from));
        if (cx(box) >= cx(from)) return;
        break;
      case "right":
        along = box.left - from.right;
        aside = Math.abs(cy(box) - cy(from));
        if (cx(box) <= cx(from)) return;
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

/** The element focus moves to, or null when nothing lies that way. */
export function nextFocus(root: ParentNode, current: Element | null, direction: Direction): HTMLElement | null {
  const all = focusableIn(root).filter((el) => el !== current);
  if (all.length === 0) return null;
  if (!current || !(root as Node).contains(current)) return all[0]!;
  const index = nearestInDirection(boxOf(current), all.map(boxOf), direction);
  return index >= 0 ? all[index]! : null;
}
