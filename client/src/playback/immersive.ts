// The immersive view: the dashboard switched to full screen, the artist
// picture filling the window and panning slowly. It ends by the dashboard
// menu's entry, by leaving the dashboard, by Escape and whenever the page's
// full screen ends (Escape in the web view ends it without asking the page).
import { byId, setDisplay } from "../views/dom";
import { setIcon } from "../views/icons";
import { closePanelsExcept } from "../views/panels";
import { fitArtistImage, setPanning } from "./artistImage";
import type { Emitter, PlayerEvents } from "./events";
import { stopTileCaptions } from "./tileCaptions";
import { Timers } from "./timers";

/** What the immersive view reaches around it. */
export interface ImmersiveParts {
  /** The dashboard's header comes back (and hides itself again later). */
  showDashboardHeader(): void;
  /** The zapping layout (list beside the dashboard) is active. */
  zappingLayoutWanted?: () => boolean;
  /** Enters or leaves the zapping layout. */
  setZappingLayout?: (on: boolean) => void;
}


const timers = new Timers<"zappingLayout">();
let parts: ImmersiveParts | null = null;
let immersive = false;
/** The page's full screen began while immersive: its end ends the view. */
let fullScreenSeen = false;

export const isImmersive = (): boolean => immersive;

function requestFullScreen(): void {
  const root = document.documentElement as HTMLElement & { requestFullscreen?: () => Promise<void> };
  // Refused or missing: the view works the same inside the window.
  root.requestFullscreen?.().catch(() => {});
}

function exitFullScreen(): void {
  if (document.fullscreenElement) document.exitFullscreen?.().catch(() => {});
}

function onFullScreenChange(): void {
  if (document.fullscreenElement) {
    fullScreenSeen = true;
    return;
  }
  if (immersive && fullScreenSeen) leaveImmersive();
}

function onKeyDown(event: KeyboardEvent): void {
  if (!immersive || event.key !== "Escape") return;
  // Escape leaves the view; the key goes on to the back action as everywhere.
  leaveImmersive();
}

function enterImmersive(): void {
  closePanelsExcept([]);
  const layer = byId("artistReleaseImage");
  const mover = byId("backgroundmover");
  if (layer) layer.style.zIndex = "0";
  if (mover) mover.style.zIndex = "-1";
  fullScreenSeen = false;
  requestFullScreen();
  if (layer) {
    layer.style.top = "0";
    layer.style.height = "100%";
  }
  // The layer now fills the window: the picture covers its new shape.
  fitArtistImage();
  setIcon(byId("fullscreenButtonLi"), "closeFullscreen");
  setDisplay(byId("moreActionsPanel"), "none");
  setDisplay(byId("zappingButton"), "none");
  const section = byId("radioDashboardSection");
  if (section) section.style.height = "100%";
  timers.after("zappingLayout", 1000, () => {
    if (parts?.zappingLayoutWanted?.()) parts.setZappingLayout?.(false);
  });
  immersive = true;
  setPanning(true);
  document.addEventListener("keydown", onKeyDown, true);
}

export function leaveImmersive(): void {
  if (!immersive) return;
  immersive = false;
  fullScreenSeen = false;
  document.removeEventListener("keydown", onKeyDown, true);
  timers.cancel("zappingLayout");
  parts?.showDashboardHeader();
  setPanning(false);
  const layer = byId("artistReleaseImage");
  if (layer) {
    for (const property of ["transition", "background-position", "top", "height", "z-index"]) {
      layer.style.removeProperty(property);
    }
    fitArtistImage();
  }
  exitFullScreen();
  byId("backgroundmover")?.style.removeProperty("z-index");
  byId("radioDashboardSection")?.style.removeProperty("height");
  for (const id of ["moreActionsPanel", "zappingButton", "currentProgram"]) setDisplay(byId(id), "");
  setIcon(byId("fullscreenButtonLi"), "fullscreen");
}

/** The dashboard menu's full-screen entry (and the keys that stand for it). */
export function toggleImmersive(): void {
  if (immersive) leaveImmersive();
  else enterImmersive();
}

/**
 * The window was resized: the picture is fitted at once; 200 ms after the last
 * change the zapping layout follows the width (zapping mode on, dashboard shown,
 * not immersive).
 */
export function onWindowResize(): void {
  stopTileCaptions();
  // The zapping module picks the layout for the new width (it skips the immersive view).
  fitArtistImage();
}

/** Follows the dashboard's closing (which ends the view). */
export function installImmersive(events: Emitter<PlayerEvents>, next: ImmersiveParts): () => void {
  parts = next;
  document.addEventListener("fullscreenchange", onFullScreenChange);
  const offs = [events.on("dashboardHidden", leaveImmersive)];
  return () => {
    offs.forEach((off) => off());
    document.removeEventListener("fullscreenchange", onFullScreenChange);
    leaveImmersive();
    timers.cancelAll();
    parts = null;
  };
}
