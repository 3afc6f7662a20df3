// The immersive view against the real skeleton and dashboard template: the
// screen wake lock of a playing stream, its end with the page's full screen or Escape,
// the panning of the artist picture, the picture's own showing rules, and the
// picture covering its layer through resizes, the zapping layout and the view.
import { readFileSync } from "node:fs";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { playbackStartup } from "../../src/playback/index";
import { loadDashboard } from "../../src/playback/dashboard";
import { markDashboard } from "../../src/playback/dashboardFlags";
import { playerEvents } from "../../src/playback/events";
import { isImmersive, leaveImmersive, onWindowResize, toggleImmersive } from "../../src/playback/immersive";
import { panningRuns, showArtistImage } from "../../src/playback/artistImage";
import { _error, _paused, _playing, onConnecting } from "../../src/playback/machine";
import { resetPlayer } from "../../src/playback/state";
import { resetWakeLock, wakeLockHeld } from "../../src/playback/wakeLock";
import { installZapping, resetZapping, setZappingLayout } from "../../src/playback/zapping";
import { appState } from "../../src/runtime/state";
import { iconOf } from "../../src/views/icons";
import { setTemplateReader } from "../../src/views/skeleton";
import { staticDir } from "../support";
import { json, preparePage, ServiceShell, settle } from "./helpers";

class Sentinel extends EventTarget {
  released = false;
  async release(): Promise<void> {
    if (this.released) return;
    this.released = true;
    this.dispatchEvent(new Event("release"));
  }
}

let requests: Sentinel[];
let fullscreenElement: Element | null;
let requestFullscreen: ReturnType<typeof vi.fn>;

const byId = (id: string) => document.getElementById(id)!;
const layer = () => byId("artistReleaseImage");

function setWindow(width: number, height: number): void {
  Object.defineProperty(window, "innerWidth", { value: width, configurable: true });
  Object.defineProperty(window, "innerHeight", { value: height, configurable: true });
}

/**
 * happy-dom lays nothing out: the layer's box as the style sheet makes it of
 * the window (above the 85 px player bar, right of the 360 px list in the
 * zapping layout, the whole window in the immersive view; none while hidden).
 */
function layOutLayer(): void {
  const l = layer();
  const shown = () => l.style.display !== "none";
  Object.defineProperty(l, "clientWidth", {
    configurable: true,
    get: () => (shown() ? window.innerWidth - (l.classList.contains("artistZapping") ? 360 : 0) : 0),
  });
  Object.defineProperty(l, "clientHeight", {
    configurable: true,
    get: () => (shown() ? (l.style.height === "100%" ? window.innerHeight : window.innerHeight - 85) : 0),
  });
}

function fullScreen(on: boolean): void {
  fullscreenElement = on ? document.documentElement : null;
  document.dispatchEvent(new Event("fullscreenchange"));
}

/** A picture on the layer, as the artist picture leaves it once loaded. */
function pictureShown(): void {
  const l = layer();
  l.style.display = "block";
  l.style.backgroundImage = 'url("http://127.0.0.1:5555/pictures/a.jpg")';
}

beforeEach(async () => {
  vi.useFakeTimers();
  requests = [];
  fullscreenElement = null;
  Object.defineProperty(navigator, "wakeLock", {
    value: {
      request: async () => {
        const lock = new Sentinel();
        requests.push(lock);
        return lock;
      },
    },
    configurable: true,
  });
  Object.defineProperty(document, "fullscreenElement", { get: () => fullscreenElement, configurable: true });
  requestFullscreen = vi.fn(async () => fullScreen(true));
  Object.defineProperty(document.documentElement, "requestFullscreen", { value: requestFullscreen, configurable: true });
  Object.defineProperty(document, "exitFullscreen", { value: async () => fullScreen(false), configurable: true });
  setWindow(1000, 700);
  preparePage(new ServiceShell(() => json({})));
  resetPlayer();
  resetWakeLock();
  setTemplateReader(async (file) => readFileSync(path.join(staticDir, file), "utf8"));
  markDashboard("loaded", false);
  await loadDashboard();
  layOutLayer();
});
afterEach(() => {
  leaveImmersive();
  appState.background = false;
  delete (navigator as unknown as Record<string, unknown>).wakeLock;
  vi.useRealTimers();
});

const liveLocks = () => requests.filter((lock) => !lock.released).length;

describe("the screen wake lock", () => {
  it("is asked for at every connect, immersive or not, and given back at every pause and failure", async () => {
    onConnecting();
    _playing();
    await settle();
    expect(liveLocks()).toBe(1);
    expect(wakeLockHeld()).toBe(true);
    toggleImmersive();
    toggleImmersive();
    await settle();
    // The view comes and goes; the lock stays with the stream.
    expect(liveLocks()).toBe(1);

    _paused();
    await settle();
    expect(liveLocks()).toBe(0);
    onConnecting();
    await settle();
    expect(liveLocks()).toBe(1);
    _error();
    await settle();
    expect(liveLocks()).toBe(0);
    expect(wakeLockHeld()).toBe(false);
  });

  it.each([
    { name: "a failure told while connecting (answered late or not the stream's)", interrupt: _error, settled: true },
    { name: "a pause told before the platform answered the request", interrupt: _paused, settled: false },
  ])("a stream that plays after $name holds it, once", async ({ interrupt, settled }) => {
    onConnecting();
    if (settled) await settle();
    interrupt();
    await settle();
    expect(liveLocks()).toBe(0);
    _playing();
    await settle();
    expect(liveLocks()).toBe(1);
    expect(wakeLockHeld()).toBe(true);
    _playing();
    await settle();
    expect(liveLocks()).toBe(1);
  });

  it("a hidden page gives it back; shown again it is asked for while a stream plays, not while paused", async () => {
    onConnecting();
    _playing();
    await settle();
    expect(liveLocks()).toBe(1);

    appState.background = true;
    playbackStartup.enterBackground();
    await settle();
    expect(liveLocks()).toBe(0);
    appState.background = false;
    playbackStartup.enterForeground();
    await settle();
    expect(liveLocks()).toBe(1);
    expect(requests).toHaveLength(2);

    _paused();
    appState.background = true;
    playbackStartup.enterBackground();
    appState.background = false;
    playbackStartup.enterForeground();
    await settle();
    expect(liveLocks()).toBe(0);
    expect(requests).toHaveLength(2);
  });
});

describe("entering and leaving", () => {
  it("asks for full screen, and the end of the page's full screen (Escape in the web view) ends the view", () => {
    toggleImmersive();
    expect(requestFullscreen).toHaveBeenCalledTimes(1);
    expect(isImmersive()).toBe(true);
    expect(byId("moreActionsPanel").style.display).toBe("none");
    expect(byId("zappingButton").style.display).toBe("none");
    expect(iconOf(byId("fullscreenButtonLi"))).toBe("closeFullscreen");
    expect(layer().style.zIndex).toBe("0");
    expect(byId("backgroundmover").style.zIndex).toBe("-1");

    fullScreen(false);
    expect(isImmersive()).toBe(false);
    expect(byId("moreActionsPanel").style.display).toBe("");
    expect(byId("zappingButton").style.display).toBe("");
    expect(iconOf(byId("fullscreenButtonLi"))).toBe("fullscreen");
    expect(layer().style.zIndex).toBe("");
    expect(layer().style.height).toBe("");
    expect(byId("radioDashboardSection").style.height).toBe("");
  });

  it("works inside the window when full screen is refused, and Escape leaves it and reaches the back action", async () => {
    requestFullscreen.mockRejectedValue(new Error("refused"));
    toggleImmersive();
    await settle();
    // No full screen began, so no change of it may end the view.
    fullScreen(false);
    expect(isImmersive()).toBe(true);
    // Escape also goes on to the window, where the keys run the back action.
    const reached = vi.fn();
    window.addEventListener("keydown", reached);
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    window.removeEventListener("keydown", reached);
    expect(isImmersive()).toBe(false);
    expect(reached).toHaveBeenCalledTimes(1);
  });

  it("the dashboard menu entry toggles it, and closing the dashboard leaves it", () => {
    byId("fullscreenButtonLi").click();
    expect(isImmersive()).toBe(true);
    expect(fullscreenElement).not.toBeNull();
    playerEvents.emit("dashboardHidden", {});
    expect(isImmersive()).toBe(false);
    expect(fullscreenElement).toBeNull();
  });
});

describe("panning the artist picture", () => {
  it.each([
    { shape: "landscape", width: 1000, height: 700, axis: "backgroundPositionY", edges: ["top", "center", "bottom", "center"] },
    { shape: "portrait", width: 700, height: 1000, axis: "backgroundPositionX", edges: ["left", "center", "right", "center"] },
  ] as const)("a $shape window pans along its long side: 4 s pause, four 30 s steps, again every 94 s", ({ width, height, axis, edges }) => {
    setWindow(width, height);
    pictureShown();
    toggleImmersive();
    const seen = () => layer().style[axis];
    vi.advanceTimersByTime(3999);
    expect(layer().style.transition).toBe("");
    vi.advanceTimersByTime(1);
    expect(layer().style.transition).toBe("all 30s ease-in-out");
    const steps = [seen()];
    for (let i = 0; i < 3; i++) {
      vi.advanceTimersByTime(30000);
      steps.push(seen());
    }
    expect(steps).toEqual(edges);
    // The next cycle starts at 94 s and reaches the first edge 4 s later.
    vi.advanceTimersByTime(4000);
    expect(seen()).toBe(edges[0]);
  });

  it("a square window, a layer without a picture and a hidden page do not pan", () => {
    setWindow(800, 800);
    pictureShown();
    toggleImmersive();
    vi.advanceTimersByTime(10000);
    expect(layer().style.transition).toBe("");
    leaveImmersive();

    setWindow(1000, 700);
    layer().style.display = "none";
    toggleImmersive();
    expect(panningRuns()).toBe(false);
    leaveImmersive();

    pictureShown();
    toggleImmersive();
    expect(panningRuns()).toBe(true);
    appState.background = true;
    playbackStartup.enterBackground();
    expect(panningRuns()).toBe(false);
    vi.advanceTimersByTime(200000);
    expect(layer().style.backgroundPositionY).toBe("");
    appState.background = false;
    playbackStartup.enterForeground();
    expect(panningRuns()).toBe(true);
  });

  it("leaving stops the panning and takes the layer's inline position, transition and size back", () => {
    pictureShown();
    toggleImmersive();
    vi.advanceTimersByTime(4000);
    expect(layer().style.backgroundPositionY).toBe("top");
    leaveImmersive();
    expect(panningRuns()).toBe(false);
    expect(layer().style.backgroundPositionY).toBe("");
    expect(layer().style.transition).toBe("");
    expect(layer().style.top).toBe("");
  });
});

describe("the artist picture", () => {
  let loads: string[];
  beforeEach(() => {
    loads = [];
    vi.stubGlobal(
      "Image",
      class {
        onload: (() => void) | null = null;
        onerror: (() => void) | null = null;
        set src(value: string) {
          loads.push(value);
          setTimeout(() => this.onload?.(), 10);
        }
      },
    );
  });
  afterEach(() => vi.unstubAllGlobals());

  it("the same address twice in a row loads once; \"null\" fades it out and hides the layer 200 ms later", () => {
    const address = "http://127.0.0.1:5555/pictures/a.jpg";
    showArtistImage(address);
    vi.advanceTimersByTime(210);
    expect(layer().style.display).toBe("block");
    showArtistImage(address);
    vi.advanceTimersByTime(500);
    expect(loads).toEqual([address]);

    showArtistImage("null");
    expect(layer().classList.contains("artistVisibleMode")).toBe(false);
    vi.advanceTimersByTime(199);
    expect(layer().style.display).toBe("block");
    vi.advanceTimersByTime(1);
    expect(layer().style.display).toBe("none");
  });

  it("a picture that arrives while the page is hidden is shown when it is visible again, and pans in the immersive view", () => {
    toggleImmersive();
    appState.background = true;
    playbackStartup.enterBackground();
    showArtistImage("http://127.0.0.1:5555/pictures/b.jpg");
    vi.advanceTimersByTime(1000);
    expect(loads).toEqual([]);
    appState.background = false;
    playbackStartup.enterForeground();
    vi.advanceTimersByTime(210);
    expect(layer().style.backgroundImage).toContain("b.jpg");
    expect(panningRuns()).toBe(true);
  });
});

describe("the artist picture covers its layer", () => {
  /** The pictures' shapes: the service's large artist picture, a square one, a portrait. */
  let natural = { width: 1280, height: 720 };
  beforeEach(() => {
    vi.stubGlobal(
      "Image",
      class {
        onload: (() => void) | null = null;
        onerror: (() => void) | null = null;
        naturalWidth = 0;
        naturalHeight = 0;
        set src(_value: string) {
          setTimeout(() => {
            this.naturalWidth = natural.width;
            this.naturalHeight = natural.height;
            this.onload?.();
          }, 10);
        }
      },
    );
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    resetZapping();
    appState.zappingMode = false;
  });

  function show(picture: { width: number; height: number }): void {
    natural = picture;
    showArtistImage(`http://127.0.0.1:5555/pictures/${picture.width}x${picture.height}.png`);
    vi.advanceTimersByTime(210);
    expect(layer().style.display).toBe("block");
  }

  /** The picture's drawn size from the layer's background size ("auto 100%" is the style sheet's). */
  function drawn(): { width: number; height: number; box: { width: number; height: number } } {
    const box = { width: layer().clientWidth, height: layer().clientHeight };
    const aspect = natural.width / natural.height;
    const size = layer().style.backgroundSize || "auto 100%";
    if (size === "100% auto") return { width: box.width, height: box.width / aspect, box };
    expect(size).toBe("auto 100%");
    return { width: box.height * aspect, height: box.height, box };
  }

  function expectCovered(what: string): void {
    const { width, height, box } = drawn();
    expect(width, `${what}: the picture's width over the layer's ${box.width}`).toBeGreaterThanOrEqual(box.width - 0.5);
    expect(height, `${what}: the picture's height over the layer's ${box.height}`).toBeGreaterThanOrEqual(box.height - 0.5);
  }

  /** A window resize as the page gets it. */
  function resize(width: number, height: number): void {
    setWindow(width, height);
    onWindowResize();
  }

  const WINDOWS = [
    [1030, 720],
    [1400, 600],
    [700, 1000],
    [1000, 1085],
    [1200, 900],
  ] as const;

  it.each([
    { name: "wide 16:9 picture", picture: { width: 1280, height: 720 } },
    { name: "square picture", picture: { width: 600, height: 600 } },
    { name: "portrait picture", picture: { width: 400, height: 600 } },
  ])("a $name leaves no bare band after any resize, above the bar and in the immersive view", ({ picture }) => {
    setWindow(1030, 720);
    show(picture);
    expectCovered("shown at 1030 × 720");
    for (const [width, height] of WINDOWS) {
      resize(width, height);
      expectCovered(`resized to ${width} × ${height}`);
    }
    // 1400 × 820: a 16:9 picture runs over at the top and bottom above the bar, at the sides in the whole window.
    resize(1400, 820);
    toggleImmersive();
    expectCovered("immersive at 1400 × 820");
    for (const [width, height] of WINDOWS) {
      resize(width, height);
      expectCovered(`immersive, resized to ${width} × ${height}`);
    }
    resize(1400, 820);
    leaveImmersive();
    expectCovered("back above the bar at 1400 × 820");
  });

  it("beside the list in the zapping layout the narrower layer is covered as well", async () => {
    installZapping({ playStation: async () => {}, showHeader: () => {} });
    // 1600 × 800: the 16:9 picture runs over at the top and bottom without the list, at the sides beside it.
    setWindow(1600, 800);
    show({ width: 1280, height: 720 });
    expectCovered("without the list");
    const entered = setZappingLayout(true, "artistFade");
    vi.advanceTimersByTime(500);
    await entered;
    expect(layer().classList.contains("artistZapping")).toBe(true);
    expectCovered("beside the list");
    const left = setZappingLayout(false, "artistFade");
    vi.advanceTimersByTime(500);
    await left;
    expectCovered("the list gone again");
  });

  it.each([
    { name: "a square picture in a landscape window", window: [1000, 700], picture: { width: 600, height: 600 }, axis: "backgroundPositionY", edge: "top" },
    { name: "a square picture in a portrait window", window: [700, 1000], picture: { width: 600, height: 600 }, axis: "backgroundPositionX", edge: "left" },
    { name: "a 16:9 picture in a 10:7 window", window: [1000, 700], picture: { width: 1280, height: 720 }, axis: "backgroundPositionX", edge: "left" },
  ] as const)("the immersive view pans $name along the side it runs over", ({ window: [width, height], picture, axis, edge }) => {
    setWindow(width, height);
    show(picture);
    toggleImmersive();
    vi.advanceTimersByTime(4000);
    expect(layer().style[axis]).toBe(edge);
    const other = axis === "backgroundPositionX" ? "backgroundPositionY" : "backgroundPositionX";
    expect(layer().style[other]).toBe("");
  });

  it("a resize that turns the overflow to the other side starts the pan over along it", () => {
    setWindow(1000, 700);
    show({ width: 600, height: 600 });
    toggleImmersive();
    vi.advanceTimersByTime(4000);
    expect(layer().style.backgroundPositionY).toBe("top");
    resize(700, 1000);
    expect(layer().style.backgroundPositionY).toBe("");
    vi.advanceTimersByTime(4000);
    expect(layer().style.backgroundPositionX).toBe("left");
    expect(layer().style.backgroundPositionY).toBe("");
    // A resize that keeps the overflow where it was leaves the pan running on.
    vi.advanceTimersByTime(10000);
    resize(720, 1000);
    expect(layer().style.backgroundPositionX).toBe("left");
    vi.advanceTimersByTime(20000);
    expect(layer().style.backgroundPositionX).toBe("center");
  });
});
