// The artist picture behind the dashboard: shown, hidden, or kept for later
// while the page is hidden; scaled to cover its layer whatever the shapes of
// the window and the picture; and, in the immersive view, panned slowly from
// one edge to the other along the side where it runs over. The panning runs only while the
// immersive view is on, a picture is shown and the page is visible.
import { appState } from "../runtime/state";
import { byId } from "../views/dom";
import { dashboardFlags } from "./dashboardFlags";
import type { Emitter, PlayerEvents } from "./events";
import { activeProfile } from "./profile";
import { Timers } from "./timers";

/** One panning cycle: a 4 s pause and four 30 s steps. */
export const PAN_CYCLE_MS = 94000;
const PAN_PAUSE_MS = 4000;
const PAN_STEP_MS = 30000;

const timers = new Timers<"show" | "mode" | "hide">();
const panTimers = new Timers<"step" | "cycle">();
let deferred: string | null = null;
/** The address shown last ("" when none). */
let lastAddress = "";
let panningWanted = false;
/** The pending last step of the running cycle. */
let lastStep: (() => void) | null = null;
/** The picture at lastAddress is being loaded. */
let loading = false;
/** Width over height of the picture shown; 1 until one has loaded (artist pictures are mostly square). */
let pictureAspect = 1;

const picturesAllowed = (): boolean => appState.autoDataControl || activeProfile().artEnabled;

const layerElement = (): HTMLElement | null => byId("artistReleaseImage");

/** The layer carries a picture (shown or fading in). */
export function layerHasPicture(): boolean {
  const layer = layerElement();
  return !!layer && layer.style.display !== "none" && !!layer.style.backgroundImage && layer.style.backgroundImage !== "none";
}

const layerShows = (address: string): boolean =>
  layerHasPicture() && layerElement()!.style.backgroundImage === `url("${address}")`;

function hide(layer: HTMLElement): void {
  loading = false;
  timers.cancel("show", "mode");
  lastAddress = "";
  pictureAspect = 1;
  stopPanning();
  layer.classList.remove("artistVisibleMode");
  timers.after("hide", 200, () => {
    layer.style.display = "none";
    layer.style.backgroundImage = "none";
  });
}

/**
 * Where the picture reaches past its layer once it covers it: "y" when it
 * spans the layer's width and runs over at the top and bottom, "x" when it
 * spans the height and runs over at the sides, null when it fits exactly or
 * the layer has no box (hidden). The layer's box is what the style sheet
 * makes of the window: above the player bar, beside the list in the zapping
 * layout, the whole window in the immersive view.
 */
function overflowAxis(layer: HTMLElement): "x" | "y" | null {
  const width = layer.clientWidth;
  const height = layer.clientHeight;
  if (width <= 0 || height <= 0) return null;
  const layerAspect = width / height;
  if (pictureAspect < layerAspect) return "y";
  if (pictureAspect > layerAspect) return "x";
  return null;
}

/**
 * Scales the picture to cover its layer: across the width when the picture
 * is narrower than the layer, along the height when it is wider, so that
 * neither a window's shape nor a wide picture leaves bare bands. A picture
 * that fits exactly keeps its size. On every change of the layer's box
 * (window resizes, the zapping layout, the immersive view); a running pan
 * that no longer runs along the overflow starts over along the new one.
 */
export function fitArtistImage(): void {
  const layer = layerElement();
  if (!layer) return;
  const axis = overflowAxis(layer);
  if (axis === null) return;
  const size = axis === "y" ? "100% auto" : "auto 100%";
  if (layer.style.backgroundSize === size) return;
  const wasPanning = panningRuns();
  layer.style.backgroundSize = size;
  if (wasPanning) restartPanning();
}

/** Shows the picture at `address`, or hides the layer for "null". */
export function showArtistImage(address: string): void {
  const layer = layerElement();
  if (!layer) return;
  if (address !== "null" && address && appState.background) {
    deferred = address;
    return;
  }
  deferred = null;
  if (address === "null" || !address || !picturesAllowed()) {
    layer.style.removeProperty("transition");
    hide(layer);
    return;
  }
  // The same picture again (shown, or still loading): nothing reloads, nothing flashes.
  if (address === lastAddress && (layerShows(address) || timers.pending("show") || loading)) return;
  layer.style.removeProperty("transition");
  lastAddress = address;
  loading = true;
  layer.classList.remove("artistVisibleMode");
  const image = new Image();
  image.onerror = () => {
    if (lastAddress === address) loading = false;
  };
  image.onload = () => {
    if (lastAddress !== address) return;
    loading = false;
    const aspect = image.naturalWidth > 0 && image.naturalHeight > 0 ? image.naturalWidth / image.naturalHeight : 1;
    timers.after("show", 200, () => {
      timers.cancel("hide");
      pictureAspect = aspect;
      layer.style.display = "block";
      layer.style.backgroundImage = `url("${address}")`;
      fitArtistImage();
      timers.after("mode", 200, () => layer.classList.toggle("artistVisibleMode", dashboardFlags.shown));
      restartPanning();
    });
  };
  image.src = address;
}

/** The page is visible again: a picture that arrived meanwhile is shown now, and the panning goes on. */
export function showDeferredArtistImage(): void {
  if (deferred !== null) showArtistImage(deferred);
  else restartPanning();
}

// ---------- panning ----------

/** One cycle: after 4 s, to one edge, the middle, the other edge and the middle again, 30 s each. */
export function panArtistImage(): void {
  // The last step of a cycle falls on the start of the next: it is taken, not dropped.
  const last = lastStep;
  lastStep = null;
  if (last && panTimers.pending("step")) last();
  panTimers.cancel("step");
  const layer = layerElement();
  if (!layer) return;
  // Along the side where the covering picture runs over; one that fits exactly has nothing to show.
  const axis = overflowAxis(layer);
  if (axis === null) return;
  const edges = axis === "y" ? ["top", "center", "bottom", "center"] : ["left", "center", "right", "center"];
  const step = (index: number) => {
    layer.style.transition = "all 30s ease-in-out";
    if (axis === "y") layer.style.backgroundPositionY = edges[index]!;
    else layer.style.backgroundPositionX = edges[index]!;
    lastStep = null;
    if (index + 1 < edges.length) {
      const next = () => step(index + 1);
      if (index + 2 === edges.length) lastStep = next;
      panTimers.after("step", PAN_STEP_MS, next);
    }
  };
  panTimers.after("step", PAN_PAUSE_MS, () => step(0));
}

/** Stops the cycle and holds the picture where it is (a running transition ends at once). */
export function stopPanning(): void {
  if (!panTimers.pending("step") && !panTimers.pending("cycle")) return;
  panTimers.cancel("step", "cycle");
  lastStep = null;
  const layer = layerElement();
  if (layer && layer.style.transition) layer.style.transition = "none";
}

/** Starts the panning from the middle when it is wanted, a picture is shown and the page is visible. */
export function restartPanning(): void {
  stopPanning();
  if (!panningWanted || appState.background || !layerHasPicture()) return;
  const layer = layerElement()!;
  layer.style.removeProperty("background-position");
  panArtistImage();
  panTimers.every("cycle", PAN_CYCLE_MS, panArtistImage);
}

/** The immersive view turns the panning on and off. */
export function setPanning(on: boolean): void {
  panningWanted = on;
  if (on) restartPanning();
  else stopPanning();
}

export const panningRuns = (): boolean => panTimers.pending("step") || panTimers.pending("cycle");

/** The picture follows now playing; a new selection takes the shown one out of the dashboard's view. */
export function installArtistImage(events: Emitter<PlayerEvents>): () => void {
  const offs = [
    events.on("artistPicture", ({ address }) => showArtistImage(address)),
    events.on("stationSelected", () => layerElement()?.classList.remove("artistVisibleMode")),
  ];
  return () => {
    offs.forEach((off) => off());
    timers.cancelAll();
    panTimers.cancelAll();
    panningWanted = false;
    lastAddress = "";
    pictureAspect = 1;
    deferred = null;
  };
}
