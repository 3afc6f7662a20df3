// Typed settings over local storage: "local." settings belong to this
// installation, "roaming." settings are local copies of account-wide values.
import { SYNCED_ROWS, syncedRowOf } from "./keys";
import { session } from "./session";

export type SettingValue = boolean | number | string;

/** Turns a stored text back into the value it was written from, as far as text allows. */
export function parseStored(text: string): SettingValue {
  if (text === "true") return true;
  if (text === "false") return false;
  if (/^-?\d+$/.test(text) && Number.isFinite(Number(text))) return Number(text);
  // Decimals stay text on purpose; callers convert where they use them.
  return text;
}

export class SettingsNamespace {
  constructor(readonly prefix: string) {}

  private get storage(): Storage {
    return globalThis.localStorage;
  }

  has(name: string): boolean {
    return this.storage.getItem(this.prefix + name) !== null;
  }

  get(name: string): SettingValue | null {
    const text = this.storage.getItem(this.prefix + name);
    return text === null ? null : parseStored(text);
  }

  /** Writes only when the key is absent or its typed value differs from the new text. */
  set(name: string, value: SettingValue | null | undefined): boolean {
    if (value === null || value === undefined) return this.remove(name);
    const text = String(value);
    if (this.has(name) && this.get(name) === text) return false;
    this.storage.setItem(this.prefix + name, text);
    return true;
  }

  remove(name: string): boolean {
    this.storage.removeItem(this.prefix + name);
    return true;
  }
}

export const localSettings = new SettingsNamespace("local.");
export const roamingSettings = new SettingsNamespace("roaming.");

/** The sync switch of a synced setting: 1 = follow the account, 0 = keep on this installation. */
export function syncSwitch(key: string): 0 | 1 {
  const row = syncedRowOf(key);
  if (!row) throw new Error(`not a synced setting: ${key}`);
  const stored = localSettings.get(row.switchKey);
  if (stored === null) return row.switchDefault;
  return Number(stored) === 1 ? 1 : 0;
}

/** Where a synced setting is read from and written to right now. */
export function syncedStore(key: string, signedIn = session.signedIn): SettingsNamespace {
  const row = syncedRowOf(key);
  if (!row) throw new Error(`not a synced setting: ${key}`);
  if (signedIn) return syncSwitch(key) === 1 ? roamingSettings : localSettings;
  return row.signedOutStore === "roaming" ? roamingSettings : localSettings;
}

/** True when a change of this setting must also reach the service. */
export function followsAccount(key: string, signedIn = session.signedIn): boolean {
  return signedIn && syncSwitch(key) === 1;
}

export function readSynced(key: string): SettingValue | null {
  return syncedStore(key).get(key);
}

export function hasSynced(key: string): boolean {
  return syncedStore(key).has(key);
}

/**
 * Where a change of a synced setting comes from, which decides whether and
 * when it goes to the service:
 * - "user": the listener changed it here; sent 800 ms after its last change.
 * - "userNow": the same, held back already by its own control (the volume
 *   slider waits for the end of a drag); sent at once.
 * - "system": the desktop's light or dark preference or the ambient light
 *   changed it; sent like a user's change, but an account record that
 *   arrives meanwhile brings the newer value and the send is dropped.
 * - "applied": start-up or the account record applied it; stored, never sent,
 *   so a value that came from the account is not sent back over a newer one.
 */
export type SyncSource = "user" | "userNow" | "system" | "applied";

/** A send waiting for its time: a change made here, or one the account record may replace. */
export type PendingSync = "change" | "replaceable";

/** The settings-sync module's 800 ms debounced sender; without it changes stay on this installation. */
export interface SyncSender {
  send(key: string, value: SettingValue | null, options?: { now?: boolean; replaceable?: boolean }): void;
  cancel(key: string): void;
  pending?(key: string): PendingSync | null;
}
let sender: SyncSender | null = null;

export function setSyncSender(next: SyncSender): void {
  sender = next;
}

export function cancelSync(key: string): void {
  sender?.cancel(key);
}

/** Whether a send of this setting is waiting, and of which kind. */
export function pendingSync(key: string): PendingSync | null {
  return sender?.pending?.(key) ?? null;
}

export function writeSynced(key: string, value: SettingValue | null, source: SyncSource = "user"): boolean {
  const written = syncedStore(key).set(key, value);
  if (source !== "applied" && followsAccount(key)) {
    sender?.send(key, value, { now: source === "userNow", replaceable: source === "system" });
  }
  return written;
}

export const syncedKeys: readonly string[] = SYNCED_ROWS.flatMap((row) => row.keys);
