// The alarm: wakes the listener with a station (or the last one played) at a
// time of day, on chosen days, the volume coming up from silence over a chosen
// time, with a notice to snooze or stop it. When the station does not play, the
// page's own alarm sound rings instead: a stream that is down must not let a
// sleeper miss the alarm.
//
// The clock is the wall clock. Nothing runs while no alarm is set; with one set,
// one timer waits for the next ring, never longer than a minute at a time: a page
// timer counts the machine's running time, so after a suspend, or when the user
// sets the clock, the wall clock is read again within that minute (a ring the
// suspend passed comes at wake-up, a changed clock is followed). The fade steps
// run only while a ring fades in.
import { bridge } from "../runtime/bridge";
import { localSettings } from "../runtime/settings";
import { formatDateTime, lookupString } from "../runtime/strings";
import { byId } from "../views/dom";
import { closeAlarmNotice, showAlarmNotice } from "../views/notices";
import { nextRing, parseAlarm, SNOOZE_MS, type AlarmChoice } from "./alarmSchedule";
import { playerEvents, type PlayOptions } from "./events";
import { Timers } from "./timers";
import { applyVolume, setFadeShare, sliderVolume } from "./volume";

/** The longest wait before the wall clock is read again. */
export const CHECK_MS = 60000;
/** A ring missed by more than this (a machine asleep for a day) is let go. */
export const LATE_LIMIT_MS = 2 * 3600000;
/** With no sound of the station by then, the alarm's own sound rings. */
export const STATION_WAIT_MS = 20000;
export const FADE_STEP_MS = 250;
/** A slider below this would let the alarm ring unheard: it is raised to it. */
export const LEAST_VOLUME = 0.3;
export const ALARM_SOUND = "assets/audio/alarm.mp3";

export interface AlarmParts {
  playStation(id: number, options?: PlayOptions): void;
  /** Ends the sound, as a stop does. */
  dropStream(): void;
  /** The last station played (0: none). */
  lastStationId(): number;
}

const STORE_KEY = "alarm";
const timers = new Timers<"wait" | "fade" | "station">();
let parts: AlarmParts | null = null;
let choice: AlarmChoice = parseAlarm(null);
/** Wall time of the last reading of the clock: rings after it and up to now are due. */
let checkedAt = 0;
let snoozeUntil: number | null = null;
let ringing: {
  at: number;
  fallback: HTMLAudioElement | null;
  /** The alarm sound's address, read at the ring so that it is there when the station fails. */
  sound: Promise<string>;
  offs: (() => void)[];
  heard: boolean;
} | null = null;
const changeListeners = new Set<() => void>();

export const alarmChoice = (): AlarmChoice => ({ ...choice, days: [...choice.days] });
export const alarmRinging = (): boolean => ringing !== null;
export const alarmFallbackRinging = (): boolean => ringing?.fallback != null;
export const alarmArmed = (): boolean => timers.pending("wait");

/** The next ring by the wall clock (a snooze counts), or null. */
export function nextAlarmAt(now = Date.now()): number | null {
  const ring = nextRing(choice, now);
  if (snoozeUntil !== null && snoozeUntil > now && (ring === null || snoozeUntil < ring)) return snoozeUntil;
  return ring;
}

/** Calls `listener` when the choice, the next ring or the ringing state changes. */
export function onAlarmChange(listener: () => void): () => void {
  changeListeners.add(listener);
  return () => changeListeners.delete(listener);
}

function changed(): void {
  for (const listener of [...changeListeners]) listener();
}

/** The latest ring in (from, to], or null. */
function latestRingIn(from: number, to: number): number | null {
  let latest: number | null = null;
  for (let ring = nextRing(choice, from); ring !== null && ring <= to; ring = nextRing(choice, ring)) {
    latest = ring;
    if (choice.days.length === 0) break;
  }
  if (snoozeUntil !== null && snoozeUntil > from && snoozeUntil <= to && (latest === null || snoozeUntil > latest)) {
    latest = snoozeUntil;
  }
  return latest;
}

/** Reads the wall clock: rings what is due, then waits for the next ring (at most CHECK_MS). */
function check(): void {
  const now = Date.now();
  // Rings between the last reading and now are due; with the clock set back there are
  // none, and the wait below is taken from the new time.
  const due = latestRingIn(checkedAt, now);
  checkedAt = now;
  if (due !== null) {
    const snoozed = due === snoozeUntil;
    if (snoozeUntil !== null && snoozeUntil <= now) snoozeUntil = null;
    // A ring once (no day chosen) is done with its first time.
    if (choice.days.length === 0 && !snoozed) store({ ...choice, on: false });
    if (now - due <= LATE_LIMIT_MS) ring();
  }
  arm();
}

function arm(): void {
  timers.cancel("wait");
  const now = Date.now();
  const next = nextAlarmAt(now);
  if (next !== null && parts) timers.after("wait", Math.max(0, Math.min(next - now, CHECK_MS)), check);
  changed();
}

function store(next: AlarmChoice): void {
  choice = next;
  localSettings.set(STORE_KEY, JSON.stringify(next));
}

/** Saves a new choice and arms (or ends) the wait for it. */
export function setAlarm(next: AlarmChoice): void {
  store(parseAlarm(JSON.stringify(next)));
  snoozeUntil = null;
  checkedAt = Date.now();
  arm();
}

function fadeStep(): void {
  if (!ringing) return;
  const length = choice.fadeSeconds * 1000;
  const share = length <= 0 ? 1 : Math.min(1, Math.max(0, (Date.now() - ringing.at) / length));
  setFadeShare(share);
  if (ringing.fallback) ringing.fallback.volume = Math.min(1, sliderVolume() * share);
  if (share >= 1) timers.cancel("fade");
}

/**
 * The sound's address for a media element. The web view's media player does not read
 * the app's own scheme ("not supported"), so the embedded file is read with fetch and
 * played from a blob address; outside the shell the file's own address serves.
 */
function loadSound(): Promise<string> {
  return fetch(ALARM_SOUND).then(
    async (answer) => (answer.ok ? URL.createObjectURL(await answer.blob()) : ALARM_SOUND),
    () => ALARM_SOUND,
  );
}

function startFallback(): void {
  if (!ringing || ringing.fallback || ringing.heard) return;
  const current = ringing;
  const sound = new Audio();
  sound.loop = true;
  current.fallback = sound;
  fadeStep();
  void current.sound.then((address) => {
    if (current.fallback !== sound) return;
    sound.src = address;
    void sound.play().catch(() => {});
  });
  showNotice();
  changed();
}

function stopFallback(): void {
  if (!ringing?.fallback) return;
  ringing.fallback.pause();
  ringing.fallback.removeAttribute("src");
  ringing.fallback.load();
  ringing.fallback = null;
}

function showNotice(): void {
  const at = ringing?.at ?? Date.now();
  const lines = (): string[] => {
    const time = formatDateTime(new Date(at), { hour: "numeric", minute: "2-digit" });
    const out = [lookupString("alarm.notice.text").split("{time}").join(time)];
    if (ringing?.fallback) out.push(lookupString("alarm.notice.fallback"));
    return out;
  };
  showAlarmNotice(lines, snoozeAlarm, stopAlarm);
}

function ring(): void {
  if (ringing || !parts) return;
  ringing = { at: Date.now(), fallback: null, sound: loadSound(), offs: [], heard: false };
  if (sliderVolume() < LEAST_VOLUME) {
    const el = byId<HTMLInputElement>("volumeslider");
    if (el) el.value = String(Math.round(LEAST_VOLUME * 100));
    applyVolume(LEAST_VOLUME);
  }
  setFadeShare(choice.fadeSeconds > 0 ? 0 : 1);
  if (choice.fadeSeconds > 0) timers.every("fade", FADE_STEP_MS, fadeStep);
  const current = ringing;
  current.offs.push(
    playerEvents.on("playing", () => {
      current.heard = true;
      timers.cancel("station");
      stopFallback();
      changed();
    }),
    // Also a station that played and broke off: the sleeper is not awake yet.
    playerEvents.on("failed", () => {
      current.heard = false;
      startFallback();
    }),
  );
  // The notice must be reachable: a window hidden to the tray comes back.
  bridge()
    .invoke("window.show")
    .catch(() => {});
  showNotice();
  const id = choice.stationId > 0 ? choice.stationId : parts.lastStationId();
  if (id > 0) {
    timers.after("station", STATION_WAIT_MS, () => {
      if (!current.heard) startFallback();
    });
    parts.playStation(id, { stayOnView: true });
  } else {
    startFallback();
  }
  changed();
}

function endRinging(): void {
  if (!ringing) return;
  timers.cancel("fade", "station");
  for (const off of ringing.offs) off();
  stopFallback();
  void ringing.sound.then((address) => {
    if (address.startsWith("blob:")) URL.revokeObjectURL(address);
  });
  ringing = null;
  setFadeShare(1);
  parts?.dropStream();
  closeAlarmNotice();
}

/** Silences the alarm; it rings again in ten minutes. */
export function snoozeAlarm(): void {
  if (!ringing) return;
  endRinging();
  snoozeUntil = Date.now() + SNOOZE_MS;
  checkedAt = Date.now();
  arm();
}

/** Silences the alarm until its next ring. */
export function stopAlarm(): void {
  if (!ringing) return;
  endRinging();
  arm();
}

/** The machine woke up: a ring the sleep passed is due now, not within the minute. */
function onResumed(): void {
  if (timers.pending("wait")) check();
}

/** Hands the alarm the player and arms the stored choice; null ends it all (tests). */
export function installAlarm(next: AlarmParts | null): void {
  parts = next;
  window.removeEventListener("orvella:resumed", onResumed);
  if (!next) {
    endRinging();
    timers.cancelAll();
    snoozeUntil = null;
    return;
  }
  window.addEventListener("orvella:resumed", onResumed);
  choice = parseAlarm(String(localSettings.get(STORE_KEY) ?? ""));
  checkedAt = Date.now();
  arm();
}
