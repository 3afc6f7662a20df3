// The media session as the desktop sees it: what is published and when, what
// the desktop's commands do, and what a page shown again hands over, against a
// recording stand-in for the web view's media-session interface (happy-dom has
// none).
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { onHidden, onShown } from "../../src/app/boot";
import { installStartup } from "../../src/app/startupParts";
import { appState } from "../../src/runtime/state";
import { _playRadio } from "../../src/playback/engine";
import { playbackStartup } from "../../src/playback/index";
import { createMediaElement } from "../../src/playback/machine";
import { desktopActions, installMediaSession, metadataRecord, updateMediaSession } from "../../src/playback/mediaSession";
import { playerEvents } from "../../src/playback/events";
import { dashboardFlags } from "../../src/playback/dashboardFlags";
import { MediaState, mediaState, player, playerTimers, resetPlayer } from "../../src/playback/state";
import { currentStation, resetCurrentStation } from "../../src/service/stations";
import { inertStartupViews, json, preparePage, ServiceShell, settle } from "./helpers";

type Handler = (() => void) | null;

class RecordingSession {
  metadata: unknown = null;
  playbackState: "none" | "paused" | "playing" = "none";
  published: unknown[] = [];
  readonly handlers = new Map<string, Handler>();
  setActionHandler(action: string, handler: Handler): void {
    this.handlers.set(action, handler);
  }
}

class Metadata {
  constructor(readonly init: { title: string; artist: string; artwork: { src: string; sizes: string; type: string }[] }) {}
}

let session: RecordingSession;

function fakeSession(): RecordingSession {
  const recording = new RecordingSession();
  let value: unknown = null;
  Object.defineProperty(recording, "metadata", {
    get: () => value,
    set: (next) => {
      value = next;
      recording.published.push(next);
    },
  });
  return recording;
}

const published = () => session.published.map((m) => (m as Metadata).init);

beforeEach(() => {
  vi.useFakeTimers();
  session = fakeSession();
  vi.stubGlobal("MediaMetadata", Metadata);
  Object.defineProperty(navigator, "mediaSession", { value: session, configurable: true });
  preparePage(new ServiceShell(() => json({})));
  resetPlayer();
  resetCurrentStation();
  Object.assign(currentStation, { id: 41, name: "Harbour FM", logoVersion: 3 });
});
afterEach(() => {
  delete (navigator as unknown as Record<string, unknown>).mediaSession;
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("published metadata", () => {
  it("carries the station, the now-playing text and the square logo in three sizes", () => {
    Object.assign(currentStation, { squareLogo1x: 1, squareLogo2x: 1, squareLogo4x: 0 });
    const record = metadataRecord("Song - Artist", "Harbour FM");
    expect(record.title).toBe("Harbour FM");
    expect(record.artist).toBe("Song - Artist");
    expect(record.artwork.map((a) => a.sizes)).toEqual(["150x150", "300x300", "600x600"]);
    const sources = new Set(record.artwork.map((a) => a.src));
    expect(sources.size).toBe(1);
    expect([...sources][0]).toMatch(/assets\/images\/radio\/41\/s1x\.png\?v=3$/);
    expect(record.artwork.every((a) => a.type === "image/png")).toBe(true);
  });

  it("a station without a square logo gets no artwork rather than entries with an empty source", () => {
    Object.assign(currentStation, { squareLogo1x: 0, squareLogo2x: 0, squareLogo4x: 0 });
    expect(metadataRecord("", "Harbour FM").artwork).toEqual([]);
  });

  it("is published 200 ms after now playing changed, and of two changes 100 ms apart only the second", () => {
    playerEvents.emit("nowPlayingChanged", { song: "First", artist: "One", stationName: "Harbour FM" });
    vi.advanceTimersByTime(100);
    playerEvents.emit("nowPlayingChanged", { song: "Second", artist: "Two", stationName: "Harbour FM" });
    vi.advanceTimersByTime(199);
    expect(published()).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(published().map((m) => [m.title, m.artist])).toEqual([["Harbour FM", "Second - Two"]]);
  });

  it("without an artist the text is empty; a reopened stream publishes the current song again", () => {
    playerEvents.emit("nowPlayingChanged", { song: "Jingle", artist: "", stationName: "Harbour FM" });
    vi.advanceTimersByTime(200);
    Object.assign(currentStation, { song: "Tide", artist: "Gulls" });
    playerEvents.emit("streamStarted", { again: true });
    vi.advanceTimersByTime(200);
    expect(published().map((m) => m.artist)).toEqual(["", "Tide - Gulls"]);
  });

  it("publishes nothing when the web view has no media session", () => {
    delete (navigator as unknown as Record<string, unknown>).mediaSession;
    updateMediaSession("Song - Artist", "Harbour FM");
    vi.advanceTimersByTime(500);
    expect(session.published).toEqual([]);
  });
});

describe("the desktop's commands", () => {
  it("play and pause work from the start, before the dashboard was ever loaded", () => {
    expect(dashboardFlags.loaded).toBe(false);
    const media = createMediaElement();
    const pause = vi.spyOn(media, "pause");
    const play = vi.spyOn(media, "play").mockResolvedValue(undefined);
    player.intent = true;
    session.handlers.get("pause")!();
    expect(player.intent).toBe(false);
    expect(pause).toHaveBeenCalled();
    session.handlers.get("play")!();
    expect(player.intent).toBe(true);
    expect(play).toHaveBeenCalled();
  });

  it("offers next and previous only with zapping, which steps forward and back", () => {
    const offWithout = installMediaSession(playerEvents, { resume: () => {}, pause: () => {} });
    createMediaElement();
    expect(session.handlers.get("nexttrack")).toBeNull();
    expect(session.handlers.get("previoustrack")).toBeNull();
    expect(desktopActions()).toEqual(["play", "pause", "stop"]);
    offWithout();

    const zap = vi.fn();
    const off = installMediaSession(playerEvents, { resume: () => {}, pause: () => {}, zap });
    createMediaElement();
    session.handlers.get("nexttrack")!();
    session.handlers.get("previoustrack")!();
    expect(zap.mock.calls).toEqual([[1], [-1]]);
    off();
  });

  it("publishes no playback state of its own: the element's playing and paused states reach the desktop", () => {
    const off = installMediaSession(playerEvents, { resume: () => {}, pause: () => {} });
    for (const name of ["playing", "paused", "playing", "failed"] as const) playerEvents.emit(name, {});
    expect(session.playbackState).toBe("none");
    off();
  });
});

describe("a page shown again", () => {
  /** Two stations with now-playing data; each poll answers the station's song. */
  const stations: Record<number, { name: string; song: string; artist: string }> = {
    41: { name: "Harbour FM", song: "Tide", artist: "Gulls" },
    42: { name: "Coast Radio", song: "Reef", artist: "Kelp" },
  };
  let shell: ServiceShell;

  beforeEach(() => {
    shell = new ServiceShell((action, fields) => {
      if (action === "R") {
        const id = Number(fields.get("id"));
        return json({ i: id, n: stations[id]!.name, s: `http://127.0.0.1:5555/streams/${id}/live.mp3`, br: 128, u: "", a: "", sa: 1, de: 0, rno: 1, g: "jazz" });
      }
      if (action === "RNO") {
        const known = stations[Number(fields.get("idradio"))]!;
        return json({ s: known.song, a: known.artist });
      }
      return json({});
    });
    preparePage(shell);
    resetCurrentStation();
    // The lifecycle with the player's own calls; the views have no part in this.
    installStartup({
      views: inertStartupViews(),
      player: playbackStartup,
    });
    appState.initialized = true;
    createMediaElement();
  });
  afterEach(() => {
    onShown();
    playerTimers.cancelAll();
    vi.advanceTimersByTime(2000);
  });

  async function advance(ms: number): Promise<void> {
    await vi.advanceTimersByTimeAsync(ms);
    await settle();
  }
  const lastPublished = () => {
    const m = published().at(-1);
    return m && [m.title, m.artist];
  };

  it("a station started while hidden is published with its own song, never the last station's, and again when shown", async () => {
    vi.spyOn(player.media!, "play").mockResolvedValue(undefined);
    await _playRadio(41, { stayOnView: true, autoplay: true });
    await advance(1000);
    expect(lastPublished()).toEqual(["Harbour FM", "Tide - Gulls"]);

    onHidden();
    const from = published().length;
    // The desktop's next key, say: another station while nobody looks at the page.
    await _playRadio(42, { stayOnView: true, autoplay: true });
    await advance(60000);
    // Now playing goes on while hidden: the desktop has the new station's song.
    expect(shell.actions("RNO").filter((a) => a.fields.get("idradio") === "42").length).toBeGreaterThan(0);
    expect(lastPublished()).toEqual(["Coast Radio", "Reef - Kelp"]);
    const whileHidden = published().slice(from).map((record) => [record.title, record.artist]);
    expect(whileHidden.length).toBeGreaterThan(0);
    expect(whileHidden).not.toContainEqual(["Coast Radio", "Tide - Gulls"]);

    const before = session.published.length;
    onShown();
    await advance(1000);
    // Shown again: the record is handed over once more.
    expect(session.published.length).toBe(before + 1);
    expect(lastPublished()).toEqual(["Coast Radio", "Reef - Kelp"]);
  });

  it("what the desktop did while hidden stands: paused there, shown again, the record comes back and the state stays paused", async () => {
    // The element's own events, as the web view sends them.
    const media = player.media!;
    vi.spyOn(media, "play").mockImplementation(async () => void media.dispatchEvent(new Event("playing")));
    vi.spyOn(media, "pause").mockImplementation(() => void media.dispatchEvent(new Event("pause")));
    await _playRadio(41, { stayOnView: true, autoplay: true });
    await advance(1000);
    expect(mediaState()).toBe(MediaState.Playing);

    onHidden();
    session.handlers.get("pause")!();
    await advance(1000);
    expect(player.intent).toBe(false);
    expect(mediaState()).toBe(MediaState.Paused);

    const before = session.published.length;
    onShown();
    await advance(1000);
    expect(session.published.length).toBe(before + 1);
    expect(lastPublished()).toEqual(["Harbour FM", "Tide - Gulls"]);
    expect(mediaState()).toBe(MediaState.Paused);
  });
});
