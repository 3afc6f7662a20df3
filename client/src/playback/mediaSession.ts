// The player's outward face on the desktop: the web view publishes the page's
// media session (station, song and artwork) to the desktop's media controls
// and media keys, and hands their commands back to the handlers set here.
import { currentStation, stationLogo } from "../service/stations";
import type { Emitter, PlayerEvents } from "./events";
import { player } from "./state";
import { Timers } from "./timers";

/** What the desktop's commands do in the player. */
export interface MediaSessionCommands {
  resume(): void;
  pause(): void;
  /** Steps to the next (1) or previous (-1) station of the list; without it the desktop offers no next/previous. */
  zap?(direction: 1 | -1): void;
}

interface ArtworkEntry {
  src: string;
  sizes: string;
  type: string;
}

interface MetadataRecord {
  title: string;
  artist: string;
  artwork: ArtworkEntry[];
}

type ActionName = "play" | "pause" | "stop" | "previoustrack" | "nexttrack";

/** The part of the web's media-session interface used here. */
interface SessionApi {
  metadata: unknown;
  setActionHandler(action: ActionName, handler: (() => void) | null): void;
}

const PUBLISH_DELAY_MS = 200;
const ARTWORK_SIZES = ["150x150", "300x300", "600x600"];

const timers = new Timers<"publish">();
let commands: MediaSessionCommands | null = null;
let handlersFor: HTMLAudioElement | null = null;
/** The actions the desktop's commands reach. */
let offered: ActionName[] = [];
/** The last text handed over: a page shown again publishes it once more. */
let lastText = "";

function sessionApi(): SessionApi | null {
  const api = (navigator as Navigator & { mediaSession?: SessionApi }).mediaSession;
  return api && typeof api.setActionHandler === "function" ? api : null;
}

function metadataClass(): (new (init: MetadataRecord) => unknown) | null {
  const ctor = (globalThis as { MediaMetadata?: new (init: MetadataRecord) => unknown }).MediaMetadata;
  return typeof ctor === "function" ? ctor : null;
}

/** Station name, now-playing text and the square logo; a station without one gets no artwork at all. */
export function metadataRecord(text: string, stationName: string): MetadataRecord {
  const logo = stationLogo(currentStation, "s");
  return {
    title: stationName,
    artist: text,
    artwork: logo ? ARTWORK_SIZES.map((sizes) => ({ src: logo, sizes, type: "image/png" })) : [],
  };
}

/** Publishes the metadata 200 ms later; a newer call within that time wins. */
export function updateMediaSession(text: string, stationName: string): void {
  lastText = text;
  timers.after("publish", PUBLISH_DELAY_MS, () => {
    const api = sessionApi();
    const Metadata = metadataClass();
    if (!api || !Metadata) return;
    try {
      api.metadata = new Metadata(metadataRecord(text, stationName));
    } catch {
      // A record the web view refuses leaves the last one standing.
    }
  });
}

/** Song, " - " and artist when an artist is known, else nothing. */
export const nowPlayingText = (song: string, artist: string): string => (artist ? `${song} - ${artist}` : "");

/**
 * The desktop's commands, set once the audio element exists (it is made at
 * start-up, so media keys work from the first station on). Next and previous
 * are offered only when stepping through the list is part of the build.
 */
function setActionHandlers(media: HTMLAudioElement): void {
  const api = sessionApi();
  if (!api || !commands || handlersFor === media) return;
  handlersFor = media;
  const { resume, pause, zap } = commands;
  const set = (action: ActionName, handler: (() => void) | null) => {
    try {
      api.setActionHandler(action, handler);
      offered = offered.filter((name) => name !== action);
      if (handler) offered.push(action);
    } catch {
      // An action this web view does not know is simply not offered.
    }
  };
  set("play", () => resume());
  set("pause", () => pause());
  set("stop", () => pause());
  set("previoustrack", zap ? () => zap(-1) : null);
  set("nexttrack", zap ? () => zap(1) : null);
}

/** The desktop's commands that act on the player ("play", "pause", …). */
export const desktopActions = (): string[] => [...offered];

/** The page is shown again: the desktop gets the current record once more. */
export function refreshMediaSession(): void {
  if (!currentStation.id) return;
  updateMediaSession(lastText, currentStation.name);
}

/** Follows the player: its element, its state, now playing and every reopened stream. */
export function installMediaSession(events: Emitter<PlayerEvents>, next: MediaSessionCommands): () => void {
  commands = next;
  handlersFor = null;
  offered = [];
  if (player.media) setActionHandlers(player.media);
  const offs = [
    events.on("mediaCreated", ({ media }) => setActionHandlers(media)),
    events.on("nowPlayingChanged", ({ song, artist, stationName }) =>
      updateMediaSession(nowPlayingText(song, artist), stationName),
    ),
    events.on("streamStarted", ({ again }) => {
      if (again) updateMediaSession(nowPlayingText(currentStation.song, currentStation.artist), currentStation.name);
    }),
  ];
  return () => {
    offs.forEach((off) => off());
    timers.cancelAll();
    commands = null;
    handlersFor = null;
    lastText = "";
  };
}
