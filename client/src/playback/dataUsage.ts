// The data counter (an estimate from the nominal bit rate) and the rate
// figures of the dashboard's connection panel.
import { localSettings } from "../runtime/settings";
import { formatFixed, formatNumber, onTextsChanged } from "../runtime/strings";
import { currentStation } from "../service/stations";
import { byId, setDisplay } from "../views/dom";
import { dashboardFlags, highQualitySelected } from "./dashboardFlags";
import { holdsNoStream } from "./machine";
import { MediaState, player } from "./state";
import { Timers } from "./timers";

const timers = new Timers<"count">();

export const dataCounter = { bytes: 0 };

/** Bytes counted in this run. */
export const dataUsedBytes = (): number => dataCounter.bytes;

const kbitToBytes = (kbit: number): number => (kbit / 8) * 1024;

/** One second of data by the table of what counts when. */
export function bytesPerSecond(hq: boolean, bitrate: number, hqBitrate: number, state: MediaState): number {
  const playing = state === MediaState.Playing;
  const active = playing || state === MediaState.Buffering;
  if (hq) {
    if (hqBitrate > 0) return active ? kbitToBytes(hqBitrate) : 0;
    return playing ? 20480 : 0;
  }
  if (bitrate > 0) return playing ? kbitToBytes(bitrate) : 0;
  return active ? 8192 : 0;
}

/**
 * A paused stream that stays open (pause mode 2) goes on downloading at its
 * rate (the web view reports no fetching, yet the socket keeps receiving):
 * it counts as playing does. A dropped stream, or one that has ended, does not.
 */
function countedState(): MediaState {
  const media = player.media;
  if (player.state === MediaState.Paused && media && !holdsNoStream(media) && !player.streamEnded) {
    return MediaState.Playing;
  }
  return player.state;
}

/** When the counter last counted; the time since then is what the next count adds. */
let countedUntil = 0;
/** A longer gap is a machine that slept, not a stream that downloaded. */
const LONGEST_STEP_MS = 60000;

/**
 * Adds the data of the time since the last count, read from the clock: a
 * hidden page fires its one-second interval late and seldom.
 */
export function countData(displayOnly = false): void {
  const now = Date.now();
  if (!displayOnly) {
    const seconds = Math.min(LONGEST_STEP_MS, Math.max(0, now - countedUntil)) / 1000;
    dataCounter.bytes += Math.round(
      bytesPerSecond(highQualitySelected(), currentStation.bitrate, currentStation.bitrateHQ, countedState()) * seconds,
    );
  }
  countedUntil = now;
  const total = byId("dataUsedAll");
  const panel = byId("dataControlPanel");
  if (total && (dataCounter.bytes < 300000 || panel?.style.display === "block")) {
    const text = formatFixed(dataCounter.bytes / 1024 / 1024);
    if (total.textContent !== text) total.textContent = text;
  }
}

/** Seconds of stream at `kbit` added at once (station start, reconnect, live, quality switch). */
export function addStreamData(kbit: number, seconds: number, extraBytes = 0): void {
  dataCounter.bytes += extraBytes + kbitToBytes(kbit) * seconds;
}

export function startDataInterval(): void {
  countData(true);
  timers.every("count", 1000, () => countData());
}

export function stopDataInterval(): void {
  timers.cancel("count");
}

export function setRateDisplay(kind: "default" | "hq"): void {
  if (!dashboardFlags.loaded) return;
  const hq = kind === "hq";
  const kbit = hq ? currentStation.bitrateHQ || 160 : currentStation.bitrate || 64;
  const codec = (hq ? currentStation.codecHQ : currentStation.codec) ?? "";
  // The hour's figure is worked from the rounded kB/s, as the panel shows it.
  const kbytes = Number((kbit / 8).toFixed(2));
  const set = (id: string, text: string) => {
    const el = byId(id);
    if (el) el.textContent = text;
  };
  set("dataRateKB", formatFixed(kbytes));
  set("dataRate", formatNumber(Math.round(kbit)));
  set("dataInOneHour", formatFixed((60 * kbytes * 60) / 1024));
  if (codec) {
    set("codecInUse", codec);
    setDisplay(byId("codecSection"), "block");
  } else {
    setDisplay(byId("codecSection"), "none");
  }
}

/** Megabytes of the previous run, when stored (this host never writes it). */
export function lastSessionMegabytes(): string | null {
  const stored = localSettings.get("LastSessionDataUsed");
  if (stored === null || !Number.isFinite(Number(stored))) return null;
  return formatFixed(Number(stored) / 1024 / 1024);
}

/** After a language change the panel's figures are written again, in the new language's digits and decimal sign. */
export function installDataFigures(): () => void {
  return onTextsChanged(() => {
    if (!dashboardFlags.loaded) return;
    setRateDisplay(highQualitySelected() ? "hq" : "default");
    countData(true);
    const last = lastSessionMegabytes();
    const lastValue = byId("dataUsedLast");
    if (last !== null && lastValue) lastValue.textContent = last;
  });
}

/** Bytes of a list answer (the list loader counts each one). */
export function countBytes(bytes: number): void {
  dataCounter.bytes += bytes;
}
