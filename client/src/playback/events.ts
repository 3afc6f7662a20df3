// The player's event bus and the commands that reach back into the player.
// The engine and the state machine emit; the healer, the dashboard, now
// playing, the ticker, the tile captions and the artist picture subscribe (in
// `installPlayback`), and so do modules still to come (media session,
// history, sleep timer, zapping). A module that needs the player to act
// (reopen the stream, go live, start a station) gets `PlayerCommands` when it
// is installed instead of importing the engine.
import type { StationRecord } from "../service/stations";

export type Listener<T> = (payload: T) => void;

/** A typed emitter over a map of event name → payload type. Listeners run in the order they were added. */
export class Emitter<Events extends object> {
  private readonly listeners = new Map<keyof Events, Set<Listener<never>>>();

  /** Adds a listener; the returned function removes it again. */
  on<Name extends keyof Events>(name: Name, listener: Listener<Events[Name]>): () => void {
    let set = this.listeners.get(name);
    if (!set) {
      set = new Set();
      this.listeners.set(name, set);
    }
    set.add(listener);
    return () => this.off(name, listener);
  }

  off<Name extends keyof Events>(name: Name, listener: Listener<Events[Name]>): void {
    this.listeners.get(name)?.delete(listener);
  }

  emit<Name extends keyof Events>(name: Name, payload: Events[Name]): void {
    const set = this.listeners.get(name);
    if (!set) return;
    // A listener that removes itself or adds another does not change this round.
    for (const listener of [...set] as Listener<Events[Name]>[]) listener(payload);
  }

  listenerCount(name: keyof Events): number {
    return this.listeners.get(name)?.size ?? 0;
  }
}

export interface PlayOptions {
  stayOnView?: boolean;
  prepareOnly?: boolean;
  animateLogo?: boolean;
  autoplay?: boolean;
  suggest?: boolean;
}

export interface PlayerEvents {
  /** The single audio element was made (once per run). */
  mediaCreated: { media: HTMLAudioElement };
  /** A station is being selected; its answer is on its way. */
  stationSelected: { id: number; options: PlayOptions };
  /** The station's details answer was applied to the current station, whose stream is being opened. */
  stationLoaded: { station: StationRecord; answer: Record<string, unknown>; options: PlayOptions };
  /** A stream was handed to the element: the selected station's first, or the same station again. */
  streamStarted: { again: boolean };
  /** The state machine: a stream is being opened. */
  connecting: Record<string, never>;
  stalled: Record<string, never>;
  playing: Record<string, never>;
  paused: Record<string, never>;
  failed: Record<string, never>;
  /** Song and artist of the current station ("" when none is known). */
  nowPlayingChanged: { song: string; artist: string; stationName: string };
  /** The artist picture to show, or "null" for none. */
  artistPicture: { address: string };
  /** The listener's volume, 0..1 (transient changes of the element are not announced). */
  volumeChanged: { volume: number };
  dashboardShown: Record<string, never>;
  dashboardHidden: Record<string, never>;
}

export const playerEvents = new Emitter<PlayerEvents>();

/** Calls back into the player for modules that observe it. */
export interface PlayerCommands {
  playStation(id: number, options?: PlayOptions): void;
  /** Reopens the current stream (the healer). */
  restartStream(): void;
  goLive(): void;
  toggleHighQuality(): void;
  /**
   * Plays the next (1) or previous (−1) station of the list on show, within the
   * skip rate limit; `swipe` (a dashboard swipe) slides the logo along.
   */
  zap(direction: 1 | -1, swipe?: boolean): void;
}
