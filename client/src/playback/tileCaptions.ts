// Tile captions: now and then, what another station on screen is playing
// slides across its tile, with the artist picture when there is one.
import { appState } from "../runtime/state";
import { callService } from "../service/callService";
import { fieldString } from "../service/fields";
import { graphemeCount } from "../runtime/text";
import { currentList } from "../views/dom";
import { animationsEnabled, transitionWait } from "../views/motion";
import type { Emitter, PlayerEvents } from "./events";
import { activeProfile } from "./profile";
import { Timers } from "./timers";

const MAX_CAPTIONS = 12;
/** Steps per second of a sliding caption: smooth enough for reading, and half the frames of the display rate. */
const SLIDE_FPS = 30;
const timers = new Timers<"start" | "every" | "pick">();
/** The wait after the dashboard closed before the list's captions start again. */
const afterDashboard = new Timers<"resume">();

let count = 0;
let busy = false;
let lastTile: HTMLElement | null = null;
let request: AbortController | null = null;
type CaptionTimer = "main" | "slide" | "frame";
let running: { tile: HTMLElement; text: string; timers: Timers<CaptionTimer> } | null = null;

/** Rendered at all: a list under the dashboard, in a hidden tab or in a hidden page shows nothing new. */
function shown(tile: HTMLElement): boolean {
  if (appState.background) return false;
  return typeof tile.checkVisibility === "function" ? tile.checkVisibility() : tile.getClientRects().length > 0;
}

/** A tile qualifies when it is shown and most of it is inside its scrolled list. */
function onScreen(tile: HTMLElement): boolean {
  const container = tile.closest<HTMLElement>(".tab");
  if (!container || !shown(tile)) return false;
  const box = tile.getBoundingClientRect();
  const view = container.getBoundingClientRect();
  return box.bottom - 90 <= view.bottom && box.top + 70 >= view.top;
}

/** The tile's caption text element (its block is "captiontitle" once built, "captionDiv" in the template). */
const captionOf = (tile: HTMLElement) => tile.querySelector<HTMLElement>(".captiontitle > div, .captionDiv > div");

function restoreTile(tile: HTMLElement, text: string): void {
  const caption = captionOf(tile);
  const logo = tile.querySelector<HTMLElement>(".rlogo");
  const art = tile.querySelector<HTMLElement>(".rnoTileArt");
  if (caption) {
    caption.textContent = text;
    caption.classList.remove("elementlabelAniOut", "captionSlide");
    caption.style.cssText = "";
  }
  logo?.classList.remove("rlogoOut");
  art?.classList.remove("showTileArt");
  if (art) art.style.backgroundImage = "";
}

/** Runs `steps` one after another, each after its delay, as one cancellable timer of `timers`. */
function chain(timers: Timers<CaptionTimer>, name: CaptionTimer, steps: [number, () => void][]): void {
  const next = (i: number) => {
    if (i >= steps.length) return;
    const [delay, fn] = steps[i]!;
    timers.after(name, delay, () => {
      fn();
      next(i + 1);
    });
  };
  next(0);
}

/** Ends the running caption at once and gives its tile back its own look. */
function endRunningCaption(): void {
  if (!running) return;
  running.timers.cancelAll();
  restoreTile(running.tile, running.text);
  running = null;
}

function animate(tile: HTMLElement, text: string, picture: string | null, duration: number): void {
  const caption = captionOf(tile);
  const container = caption?.parentElement ?? null;
  if (!caption || !container) {
    busy = false;
    return;
  }
  endRunningCaption();
  const own = caption.textContent ?? "";
  const ownTimers = new Timers<CaptionTimer>();
  running = { tile, text: own, timers: ownTimers };
  const rtl = document.documentElement.dir === "rtl" || document.body.dir === "rtl";
  const slide = (length: number) => {
    const width = container.clientWidth;
    const from = rtl ? -width : width;
    const to = rtl ? caption.scrollWidth + width : -(caption.scrollWidth + width);
    // The text moves on its own small layer, so a step repaints nothing; it
    // moves in whole pixels at SLIDE_FPS, so the page makes no more frames
    // than that, and none once the slide has ended.
    ownTimers.cancel("frame");
    caption.classList.add("captionSlide");
    caption.style.transform = `translateX(${from}px)`;
    let shown = from;
    let start = 0;
    chain(ownTimers, "slide", [
      [15, () => void caption.offsetWidth],
      [15, () => (start = performance.now())],
      [
        15,
        () =>
          ownTimers.every("frame", 1000 / SLIDE_FPS, () => {
            const done = Math.min(1, (performance.now() - start) / length);
            const x = Math.round(from + (to - from) * done);
            if (x !== shown) caption.style.transform = `translateX(${(shown = x)}px)`;
            if (done >= 1) ownTimers.cancel("frame");
          }),
      ],
    ]);
  };
  caption.classList.add("elementlabelAniOut");
  // A caption that fits its block shows all of it standing still: sliding it would
  // only cost frames. Measured once its own text is in, before it slides.
  let slides = false;
  const steps: [number, () => void][] = [
    [
      transitionWait(200),
      () => {
        caption.textContent = text;
        caption.classList.remove("elementlabelAniOut");
        slides = animationsEnabled() && caption.scrollWidth > caption.clientWidth;
        if (picture) {
          const art = tile.querySelector<HTMLElement>(".rnoTileArt");
          const logo = tile.querySelector<HTMLElement>(".rlogo");
          if (art) {
            art.style.backgroundImage = `url("${picture}")`;
            art.classList.add("showTileArt");
          }
          // The style sheet's "rlogoOut" shrinks the logo into the tile's corner.
          logo?.classList.add("rlogoOut");
          caption.style.color = "white";
          caption.style.textShadow = "0px 1px 3px black";
        }
        if (slides) slide(duration);
        else caption.style.transform = "translateX(0)";
      },
    ],
  ];
  // A standing caption stays as long as a sliding one would.
  if (animationsEnabled()) steps.push([duration + 45, () => slides && slide(duration)], [duration - 1000, () => {}]);
  else steps.push([duration, () => {}]);
  steps.push(
    [0, () => caption.classList.add("elementlabelAniOut")],
    [
      transitionWait(200),
      () => {
        ownTimers.cancel("frame");
        restoreTile(tile, own);
      },
    ],
    [
      transitionWait(200),
      () => {
        tile.querySelector<HTMLElement>(".rnoTileArt")?.style.removeProperty("background-image");
        running = null;
        busy = false;
      },
    ],
  );
  chain(ownTimers, "main", steps);
}

function runCaption(list: HTMLElement): void {
  count += 1;
  busy = true;
  const tiles = Array.from(list.querySelectorAll<HTMLElement>('.tile[data-rno="true"]')).filter(onScreen);
  if (tiles.length === 0) {
    timers.cancel("every");
    busy = false;
    return;
  }
  timers.after("pick", 400, () => {
    let tile = tiles[Math.floor(Math.random() * tiles.length)]!;
    for (let draw = 1; draw < 3 && tile === lastTile && tiles.length > 1; draw++) {
      tile = tiles[Math.floor(Math.random() * tiles.length)]!;
    }
    if (tile === lastTile) timers.cancel("every");
    lastTile = tile;
    request?.abort();
    const mine = new AbortController();
    request = mine;
    callService("GET", fieldString("RNO", [["idradio", tile.dataset.id ?? ""]]), false, null, true, mine.signal).then(
      (answer) => {
        const data = answer.json as { a?: unknown; s?: unknown; ia?: { s?: string } } | null;
        const artist = data && data.a !== 0 && data.a !== "0" ? String(data.a ?? "") : "";
        if (!data || "status" in data || !artist) {
          busy = false;
          return;
        }
        const song = data.s === 0 ? "" : String(data.s ?? "");
        const picture = data.ia?.s && activeProfile().artEnabled ? data.ia.s : null;
        animate(tile, `${song} - ${artist}`, picture, 4000 + 15 * graphemeCount(`${song} - ${artist}`));
      },
      () => (busy = false),
    );
  });
}

/** After a list is shown, 1 s after the dashboard closes, and when the window regains focus. */
export function startTileCaptions(): void {
  count = 0;
  timers.cancel("every");
  request?.abort();
  const list = currentList();
  if (!list) return;
  timers.after("start", 1000, () => {
    if (!activeProfile().rnoTiles) return;
    runCaption(list);
    timers.every("every", 5000, () => {
      // The last caption of this list has run: nothing is left for the interval to do.
      if (count >= MAX_CAPTIONS && !busy) timers.cancel("every");
      else if (activeProfile().rnoTiles && !busy && count < MAX_CAPTIONS) runCaption(list);
    });
  });
}

/** Stops the captions; without `keep` the running one ends at once. */
export function stopTileCaptions(keep = false): void {
  timers.cancelAll();
  request?.abort();
  request = null;
  if (keep) return;
  endRunningCaption();
  busy = false;
}

/** The tile whose caption runs is still on screen. */
export const tileCaptionVisible = (): boolean => !!running && onScreen(running.tile);

/** Captions pause while the dashboard covers the list and start again a second after it closed. */
export function installTileCaptions(events: Emitter<PlayerEvents>): () => void {
  const offs = [
    events.on("dashboardShown", () => {
      afterDashboard.cancelAll();
      stopTileCaptions();
    }),
    events.on("dashboardHidden", () => afterDashboard.after("resume", 1000, startTileCaptions)),
  ];
  return () => {
    for (const off of offs) off();
    afterDashboard.cancelAll();
  };
}
