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

/** The settings-sync module's 800 ms debounced sender; without it changes stay on this installation. */
export interface SyncSender {
  send(key: string, value: SettingValue | null): void;
  cancel(key: string): void;
}
let sender: SyncSender | null = null;

export function setSyncSender(next: SyncSender): void {
  sender = next;
}

export function cancelSync(key: string): void {
  sender?.cancel(key);
}

export function writeSynced(key: string, value: SettingValue | null): boolean {
  const written = syncedStore(key).set(key, value);
  if (followsAccount(key)) sender?.send(key, value);
  return written;
}

export const syncedKeys: readonly string[] = SYNCED_ROWS.flatMap((row) => row.keys);
