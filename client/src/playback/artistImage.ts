// The artist picture behind the dashboard: shown, hidden, or kept for later
// while the page is hidden. (The immersive view's panning builds on it.)
import { appState } from "../runtime/state";
import { byId } from "../views/dom";
import { dashboardFlags } from "./dashboardFlags";
import type { Emitter, PlayerEvents } from "./events";
import { activeProfile } from "./profile";
import { Timers } from "./timers";

const timers = new Timers<"show" | "mode" | "hide">();
let deferred: string | null = null;

const picturesAllowed = (): boolean => appState.autoDataControl || activeProfile().artEnabled;

function hide(layer: HTMLElement): void {
  timers.cancel("show", "mode");
  layer.classList.remove("artistVisibleMode");
  timers.after("hide", 200, () => {
    layer.style.display = "none";
    layer.style.backgroundImage = "none";
  });
}

/** Shows the picture at `address`, or hides the layer for "null". */
export function showArtistImage(address: string): void {
  const layer = byId("artistReleaseImage");
  if (!layer) return;
  if (address === "null" || !address || !picturesAllowed()) {
    deferred = null;
    hide(layer);
    return;
  }
  if (appState.background) {
    deferred = address;
    return;
  }
  deferred = null;
  layer.classList.remove("artistVisibleMode");
  const image = new Image();
  image.onload = () => {
    timers.after("show", 200, () => {
      timers.cancel("hide");
      layer.style.display = "block";
      layer.style.backgroundImage = `url("${address}")`;
      const height = window.innerHeight - 85;
      if (height < window.innerWidth) layer.style.backgroundSize = "100% auto";
      else if (height > window.innerWidth) layer.style.backgroundSize = "auto 100%";
      timers.after("mode", 200, () => layer.classList.toggle("artistVisibleMode", dashboardFlags.shown));
    });
  };
  image.src = address;
}

/** The page is visible again: a picture that arrived meanwhile is shown now. */
export function showDeferredArtistImage(): void {
  if (deferred !== null) showArtistImage(deferred);
}

/** The picture follows now playing; a new selection takes the shown one out of the dashboard's view. */
export function installArtistImage(events: Emitter<PlayerEvents>): () => void {
  const offs = [
    events.on("artistPicture", ({ address }) => showArtistImage(address)),
    events.on("stationSelected", () => byId("artistReleaseImage")?.classList.remove("artistVisibleMode")),
  ];
  return () => offs.forEach((off) => off());
}
