// The alarm's schedule: what the listener chose, and when it rings next by the
// wall clock in the local time zone. Pure: the scheduler hands it the clock.

export interface AlarmChoice {
  on: boolean;
  /** Local time of day. */
  hour: number;
  minute: number;
  /** Days of the week it rings (0 Sunday … 6 Saturday); none: once, at the next such time. */
  days: number[];
  /** The station to wake up to; 0: the last station played. */
  stationId: number;
  stationName: string;
  /** The volume comes up from silence over this long (0: at once). */
  fadeSeconds: number;
}

export const FADE_CHOICES = [0, 30, 60, 120, 300, 600] as const;
export const SNOOZE_MS = 10 * 60000;

export const DEFAULT_ALARM: AlarmChoice = {
  on: false,
  hour: 7,
  minute: 0,
  days: [1, 2, 3, 4, 5],
  stationId: 0,
  stationName: "",
  fadeSeconds: 60,
};

const whole = (value: unknown, low: number, high: number, fallback: number): number =>
  typeof value === "number" && Number.isInteger(value) && value >= low && value <= high ? value : fallback;

/** A stored choice read back; anything missing or out of range takes its default. */
export function parseAlarm(text: string | null): AlarmChoice {
  let raw: Record<string, unknown> = {};
  try {
    const parsed: unknown = text ? JSON.parse(text) : {};
    if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) raw = parsed as Record<string, unknown>;
  } catch {
    // A damaged value: the defaults, off.
  }
  const days = Array.isArray(raw.days)
    ? [...new Set(raw.days.filter((d): d is number => whole(d, 0, 6, -1) >= 0))].sort()
    : DEFAULT_ALARM.days;
  return {
    on: raw.on === true,
    hour: whole(raw.hour, 0, 23, DEFAULT_ALARM.hour),
    minute: whole(raw.minute, 0, 59, DEFAULT_ALARM.minute),
    days,
    stationId: whole(raw.stationId, 0, Number.MAX_SAFE_INTEGER, 0),
    stationName: typeof raw.stationName === "string" ? raw.stationName.slice(0, 200) : "",
    fadeSeconds: (FADE_CHOICES as readonly number[]).includes(raw.fadeSeconds as number)
      ? (raw.fadeSeconds as number)
      : DEFAULT_ALARM.fadeSeconds,
  };
}

/**
 * The first ring strictly after `after` (ms since the epoch), or null when the alarm
 * is off. Times are local: a time the change to summer time skips rings as much later
 * as the clock jumped (02:30 becomes 03:30); in the hour the change back doubles it
 * rings once, the first time the clock shows it.
 */
export function nextRing(alarm: AlarmChoice, after: number): number | null {
  if (!alarm.on) return null;
  const start = new Date(after);
  // Eight days cover every weekday once more, whatever the time of day.
  for (let offset = 0; offset <= 8; offset += 1) {
    const day = new Date(start.getFullYear(), start.getMonth(), start.getDate() + offset);
    if (alarm.days.length > 0 && !alarm.days.includes(day.getDay())) continue;
    const ring = new Date(day.getFullYear(), day.getMonth(), day.getDate(), alarm.hour, alarm.minute).getTime();
    if (ring > after) return ring;
  }
  return null;
}
