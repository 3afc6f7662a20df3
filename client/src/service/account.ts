// The listener's account: the requests of the account forms, the session's
// start and end, the account record with its sync switches, and the sender
// that takes changed synced settings to the service.
import { KEYS, SYNCED_ROWS, type SyncedRow } from "../runtime/keys";
import { session, signIn, signOutLocally } from "../runtime/session";
import {
  followsAccount,
  localSettings,
  readSynced,
  roamingSettings,
  setSyncSender,
  type PendingSync,
  type SettingValue,
  type SyncSender,
} from "../runtime/settings";
import { appState } from "../runtime/state";
import { language } from "../runtime/strings";
import { callService, FORM_CONTENT_TYPE, type ServiceAnswer } from "./callService";
import { fieldString, idList, type Field } from "./fields";
import { applyAccountDates, forgetListsOnSignOut, markAllChangedOnSignIn, type CachedList } from "./listCache";

// ---------------------------------------------------------------- the record

/** The nine sync switches: record member, local switch key, the name "SS" knows, default. */
export interface SwitchRow {
  member: "slr" | "sv" | "snm" | "sa" | "shq" | "scs" | "siv" | "szm" | "sl";
  switchKey: string;
  serviceName: string;
  fallback: 0 | 1;
}

export const SWITCHES: readonly SwitchRow[] = [
  { member: "slr", switchKey: "userSyncLastRadio", serviceName: "syncSelectedRadio", fallback: 1 },
  { member: "sv", switchKey: "userSyncVolume", serviceName: "syncVolume", fallback: 0 },
  { member: "snm", switchKey: "userSyncLightsOff", serviceName: "syncLightsOff", fallback: 0 },
  { member: "sa", switchKey: "userSyncAutoplay", serviceName: "syncAutoplay", fallback: 0 },
  { member: "shq", switchKey: "userSyncHQStream", serviceName: "syncHQStream", fallback: 1 },
  { member: "scs", switchKey: "userSyncColorScheme", serviceName: "syncColorScheme", fallback: 0 },
  { member: "siv", switchKey: "userSyncInitialView", serviceName: "syncInitialView", fallback: 1 },
  { member: "szm", switchKey: "userSyncZappingMode", serviceName: "syncZappingMode", fallback: 0 },
  { member: "sl", switchKey: "userSyncLanguage", serviceName: "syncLanguage", fallback: 1 },
];

export interface AccountState {
  signedIn: boolean;
  confirmed: boolean;
  userId: number;
  userName: string;
  switches: Record<SwitchRow["member"], 0 | 1>;
  lastRadioId: number;
  lastRadioName: string;
  lightsOff: number;
  autoplay: number;
  volume: number;
  hq: number;
  colorScheme: number;
  initialView: number;
  initialViewExt: string;
  initialViewExt2: string;
  zapping: number;
  language: string;
  saveHistory: number;
  /** The record was read in this run (reset at sign-out). */
  loaded: boolean;
}

function defaultSwitches(): AccountState["switches"] {
  return Object.fromEntries(SWITCHES.map((row) => [row.member, row.fallback])) as AccountState["switches"];
}

function defaultAccount(): AccountState {
  return {
    signedIn: false,
    confirmed: false,
    userId: 0,
    userName: "",
    switches: defaultSwitches(),
    lastRadioId: 0,
    lastRadioName: "",
    lightsOff: -1,
    autoplay: -1,
    volume: -1,
    hq: 0,
    colorScheme: 1,
    initialView: 1,
    initialViewExt: "",
    initialViewExt2: "",
    zapping: 0,
    language: "en",
    saveHistory: appState.saveUserHistory ? 1 : 0,
    loaded: false,
  };
}

export const account: AccountState = defaultAccount();

/** True until a record shows a switch away from its default, and again when the user asks for the defaults. */
let defaultSync = true;
export const isDefaultSync = (): boolean => defaultSync;
export function clearDefaultSync(): void {
  defaultSync = false;
}

const num = (value: unknown, fallback: number): number => {
  const n = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
  return Number.isFinite(n) ? n : fallback;
};
const str = (value: unknown, fallback: string): string => (value === null || value === undefined ? fallback : String(value));
const bit = (value: unknown, fallback: 0 | 1): 0 | 1 => (num(value, fallback) === 1 ? 1 : 0);

/** Copies a "UO" answer into the record; absent members keep their defaults. */
export function readRecord(answer: Record<string, unknown>): void {
  const next = defaultAccount();
  next.signedIn = session.signedIn;
  next.loaded = true;
  next.confirmed = num(answer.ca, 0) === 1;
  next.userId = num(answer.i, 0);
  next.userName = str(answer.u, "");
  for (const row of SWITCHES) next.switches[row.member] = bit(answer[row.member], row.fallback);
  next.lastRadioId = num(answer.lsri, 0);
  next.lastRadioName = str(answer.lsrn, "");
  next.lightsOff = num(answer.nm, -1);
  next.autoplay = num(answer.a, -1);
  next.volume = num(answer.v, -1);
  next.hq = num(answer.hq, 0);
  next.colorScheme = num(answer.cs, 1);
  next.initialView = num(answer.iv, 1);
  next.initialViewExt = str(answer.ive, "");
  next.initialViewExt2 = str(answer.ive2, "");
  next.zapping = num(answer.zm, 0);
  next.language = str(answer.l, "en");
  next.saveHistory = num(answer.suh, 1);
  Object.assign(account, next);
  if (SWITCHES.some((row) => next.switches[row.member] !== row.fallback)) defaultSync = false;
}

// ---------------------------------------------------------------- what the layers above do

/** What happens around the account in the views and the player; the app installs it. */
export interface AccountParts {
  /** Applies the record's synchronised values (the app's settings, look, player). */
  applySynced?(record: Readonly<AccountState>): void;
  /** A list's date moved on: show it again when it is on screen and reloading is allowed. */
  listsChanged?(lists: CachedList[], reload: boolean): void;
  /** A record unlike the last one told was read (the settings panel rebuilds its account parts). */
  recordRead?(record: Readonly<AccountState>): void;
  /** Sign-out finished: the page shows the signed-out state. */
  signedOut?(): void;
  showConnectionNotice?(reason: string): void;
}

let parts: AccountParts = {};

export function installAccount(next: AccountParts): void {
  parts = next;
  setSyncSender(syncSender);
}

const notice = (reason: string): void => parts.showConnectionNotice?.(reason);

// ---------------------------------------------------------------- requests

export const NO_PASSWORD_MARKER = "l3tth3s3rv3rp1ck1t";
export const MIN_PASSWORD = 4;

// Characters a bare local part or domain run may hold: anything but < > ( ) [ ] \ . , ; : white space @ and ".
const ATOM = String.raw`[^<>()\[\]\\.,;:\s@"]+`;
const EMAIL = new RegExp(String.raw`^(?:${ATOM}(?:\.${ATOM})*|".+")@(?:${ATOM}\.)+[^<>()\[\]\\.,;:\s@"]{2,}$`, "i");

export function isValidEmail(text: string): boolean {
  return EMAIL.test(text);
}

/** Service requests of the forms fail on anything but a readable 200 answer. */
async function post(action: string, fields: readonly Field[], withSession: boolean, json = true): Promise<ServiceAnswer> {
  return callService("POST", fieldString(action, fields), withSession, FORM_CONTENT_TYPE, json);
}

/** The answer's `status`, or null when it has none. */
export function statusOf(answer: ServiceAnswer): number | null {
  const body = answer.json;
  if (body && typeof body === "object" && "status" in body) return num((body as { status: unknown }).status, -1);
  return null;
}

const lg = (): Field => ["lg", language(), true];

/** Whether the service refused for now after too many attempts (the answer then carries `retry`, in seconds). */
export function askedToWait(answer: ServiceAnswer): boolean {
  const body = answer.json;
  return !!body && typeof body === "object" && "retry" in body;
}

export interface SignIn {
  /** The new session id; null when address and password do not match, or when `later`. */
  session: string | null;
  /** Too many failed sign-ins: the service checks no password for a while. */
  later: boolean;
}

/** "UL": the new session id, or why there is none. */
export async function requestSignIn(user: string, pass: string): Promise<SignIn> {
  const answer = await post("UL", [["remember", 1], ["user", user, true], ["pass", pass, true]], false);
  const body = answer.json as { s?: unknown } | null;
  const session = body && typeof body === "object" && typeof body.s === "string" && body.s !== "" ? body.s : null;
  return { session, later: session === null && askedToWait(answer) };
}

export interface Registration {
  status: number | null;
  /** The password the service chose, when the listener left it to the service. */
  pss?: string;
}

export async function requestRegister(user: string, pass: string, favoritesIds: string | null): Promise<Registration> {
  const fields: Field[] = [
    ["user", user, true],
    ["pass", pass, true],
    ["language", language()],
    lg(),
  ];
  if (favoritesIds) fields.push(["favoritesIds", idList(favoritesIds.split(","))]);
  const answer = await post("UR", fields, false);
  const body = (answer.json ?? {}) as { pss?: unknown };
  return { status: statusOf(answer), ...(typeof body.pss === "string" ? { pss: body.pss } : {}) };
}

export interface Recovery {
  status: number | null;
  /** Too many recovery mails asked from here: try again later. */
  later: boolean;
}

export async function requestRecover(email: string): Promise<Recovery> {
  const answer = await post("RP", [["email", email, true], lg()], false);
  return { status: statusOf(answer), later: askedToWait(answer) };
}

export async function requestChangePassword(oldPassword: string, newPassword: string): Promise<number | null> {
  return statusOf(await post("CP", [["oldPassword", oldPassword, true], ["newPassword", newPassword, true]], true));
}

export async function requestChangeEmail(newEmail: string, password: string): Promise<number | null> {
  return statusOf(await post("CUE", [["newEmail", newEmail, true], ["password", password, true], lg()], true));
}

export async function requestDelete(password: string): Promise<number | null> {
  return statusOf(await post("DUA", [["password", password, true], lg()], true));
}

/** "RCE": resolves once the service took the request (its answer says nothing more), rejects when it did not. */
export async function requestConfirmationMail(): Promise<void> {
  await post("RCE", [lg()], true, false);
}

// ---------------------------------------------------------------- session

/**
 * Sign-in succeeded with session id `id`: the lists start from the account,
 * then the record is read. The first sign-in of an account just registered
 * here (`newAccount`) first gives the account this installation's values of
 * the settings it follows, so that its first record does not reset them.
 */
export async function beginSession(id: string, newAccount = false): Promise<void> {
  const current = newAccount ? currentSyncedValues() : null;
  for (const key of ["totalfavs", "totalHistory", "totalSongs"]) localSettings.set(key, 0);
  appState.totalFavs = 0;
  appState.totalHistory = 0;
  appState.totalSongs = 0;
  markAllChangedOnSignIn();
  roamingSettings.set("sessionid", id);
  account.signedIn = true;
  session.invalid = false;
  signIn(id);
  if (current) await sendSyncedValues(current);
  await fetchAccountRecord(false);
}

/** The values this installation uses now for the synced settings sent with "SS" (a key never stored: its default). */
function currentSyncedValues(): Map<string, SettingValue> {
  const values = new Map<string, SettingValue>();
  for (const row of SYNCED_ROWS) {
    row.keys.forEach((key, i) => {
      if (!row.serviceNames[i]) return;
      const value = readSynced(key) ?? (key === "languageCode" ? language() : (KEYS[key]?.default ?? null));
      if (value !== null) values.set(key, value);
    });
  }
  return values;
}

/** Sends the values of those settings that follow the account; failures show the setting notice, and sign-in goes on. */
async function sendSyncedValues(values: ReadonlyMap<string, SettingValue>): Promise<void> {
  const sends: Promise<void>[] = [];
  for (const [key, value] of values) {
    if (!followsAccount(key)) continue;
    const message = serviceValue(key, value);
    if (message) sends.push(sendServiceSetting(message[0], message[1]));
  }
  await Promise.all(sends);
}

/** Keys of the synchronised settings and their switches, as sign-out removes them. */
const SYNCED_SETTING_KEYS: readonly string[] = SYNCED_ROWS.flatMap((row) => row.keys);

const ULO_WAIT_MS = 5000;
let signingOut: Promise<void> | null = null;

/**
 * The full sign-out. The synchronised settings and their switches are
 * removed from both stores: the installation goes back to what it was before
 * the account (the values stay with the account for the next sign-in). The
 * page keeps what it shows for the rest of this run.
 */
export function signOut(): Promise<void> {
  signingOut ??= runSignOut().finally(() => (signingOut = null));
  return signingOut;
}

async function runSignOut(): Promise<void> {
  for (const key of ["totalfavs", "totalHistory", "totalSongs"]) localSettings.remove(key);
  Object.assign(account, defaultAccount());
  appState.totalFavs = 0;
  appState.totalHistory = 0;
  appState.totalSongs = 0;
  forgetListsOnSignOut();
  cancelAllSync();
  for (const row of SWITCHES) localSettings.remove(row.switchKey);
  for (const key of SYNCED_SETTING_KEYS) {
    localSettings.remove(key);
    roamingSettings.remove(key);
  }
  cancelRecordRefresh();
  // The service forgets the session; a service that does not answer soon does not hold the sign-out up.
  const farewell = post("ULO", [], true, false).then(
    () => {},
    () => {},
  );
  await Promise.race([farewell, new Promise((done) => setTimeout(done, ULO_WAIT_MS))]);
  roamingSettings.remove("sessionid");
  signOutLocally();
  session.invalid = false;
  document.getElementById("accountStatus")?.remove();
  parts.signedOut?.();
}

// ---------------------------------------------------------------- account record

let recordRequest = 0;
/** The session and text of the last record told: the settings panel rebuilds on a told record and reads it again while building, so an unchanged one is not told. */
let toldRecord = "";

/** Reads "UO"; always ends. An answer with `status` means the session is no longer accepted. */
export async function fetchAccountRecord(reload: boolean): Promise<void> {
  if (!session.signedIn) return;
  const ticket = ++recordRequest;
  let answer: ServiceAnswer;
  try {
    answer = await callService("GET", fieldString("UO"), true, null, true);
  } catch {
    return;
  }
  if (ticket !== recordRequest || !session.signedIn) return;
  const body = answer.json;
  if (!body || typeof body !== "object" || Array.isArray(body)) return;
  const record = body as Record<string, unknown>;
  if ("status" in record) {
    sessionRefused();
    return;
  }
  readRecord(record);
  session.userId = account.userId;
  for (const row of SWITCHES) localSettings.set(row.switchKey, account.switches[row.member]);
  const changed = applyAccountDates(record as Parameters<typeof applyAccountDates>[0]);
  if (changed.length) parts.listsChanged?.(changed, reload);
  try {
    parts.applySynced?.(account);
  } catch {
    // A value that cannot be applied leaves the others applied.
  }
  const told = `${session.id} ${JSON.stringify(record)}`;
  if (told === toldRecord) return;
  toldRecord = told;
  parts.recordRead?.(account);
}

/** The service no longer accepts the session: sign out once start-up has finished. */
export function sessionRefused(): void {
  if (appState.initialized) notice("invalidSessionid");
  else session.invalid = true;
}

let refreshTimer: ReturnType<typeof setTimeout> | undefined;

function cancelRecordRefresh(): void {
  clearTimeout(refreshTimer);
  refreshTimer = undefined;
}

function refreshRecordSoon(): void {
  cancelRecordRefresh();
  refreshTimer = setTimeout(() => {
    refreshTimer = undefined;
    void fetchAccountRecord(false);
  }, SYNC_DELAY_MS);
}

// ---------------------------------------------------------------- sync switches

export const SYNC_DELAY_MS = 800;

function switchRowOf(name: string): SwitchRow | undefined {
  return SWITCHES.find((row) => row.switchKey === name || row.serviceName === name || row.member === name);
}

function syncedRowOfSwitch(row: SwitchRow): SyncedRow | undefined {
  return SYNCED_ROWS.find((synced) => synced.switchKey === row.switchKey);
}

/**
 * Saves sync switches ("SS" with the switch names and 1/0 values). They are
 * stored only once the service took them: a failure leaves every switch as
 * it was, shows the failure notice and rejects. A switch turned off keeps
 * the setting's current value on this installation.
 */
export async function saveSyncSwitches(values: readonly boolean[], names: readonly string[], refresh: boolean): Promise<void> {
  const rows = names.map((name) => {
    const row = switchRowOf(name);
    if (!row) throw new Error(`not a sync switch: ${name}`);
    return row;
  });
  cancelRecordRefresh();
  try {
    await post(
      "SS",
      [
        ["setting", rows.map((row) => row.serviceName).join(",")],
        ["value", values.map((on) => (on ? "1" : "0")).join(",")],
      ],
      true,
      false,
    );
  } catch (error) {
    notice("settingFailed");
    throw error;
  }
  rows.forEach((row, i) => {
    const on: 0 | 1 = values[i] ? 1 : 0;
    if (on === 0) {
      const synced = syncedRowOfSwitch(row);
      for (const key of synced?.keys ?? []) {
        const value = readSynced(key);
        if (value !== null) localSettings.set(key, value);
      }
    }
    account.switches[row.member] = on;
    localSettings.set(row.switchKey, on);
  });
  if (refresh) refreshRecordSoon();
}

/** One switch, by its local key ("userSyncVolume") or its service name ("syncVolume"). */
export function setSyncSwitch(key: string, on: boolean): Promise<void> {
  return saveSyncSwitches([on], [key], true);
}

/** All nine switches back to their defaults. */
export async function restoreDefaultSync(): Promise<void> {
  await saveSyncSwitches(
    SWITCHES.map((row) => row.fallback === 1),
    SWITCHES.map((row) => row.serviceName),
    true,
  );
  defaultSync = true;
}

// ---------------------------------------------------------------- sending changed settings

/** The service's name and text for one synchronised setting's value; null when it is not sent as a setting. */
export function serviceValue(key: string, value: SettingValue | null): [string, string] | null {
  const row = SYNCED_ROWS.find((candidate) => candidate.keys.includes(key));
  if (!row || value === null) return null;
  const name = row.serviceNames[row.keys.indexOf(key)];
  if (!name) return null;
  if (key === "volume") return [name, String(Math.round(Number(value) * 100))];
  if (typeof value === "boolean") return [name, value ? "1" : "0"];
  return [name, String(value)];
}

interface PendingSend {
  timer: ReturnType<typeof setTimeout>;
  kind: PendingSync;
}
const syncTimers = new Map<string, PendingSend>();

/** Posts one setting; a failure shows the setting notice. */
export function sendServiceSetting(name: string, value: string): Promise<void> {
  return post("SS", [["setting", name], ["value", value, true]], true, false).then(
    () => {},
    () => notice("settingFailed"),
  );
}

export const syncSender: SyncSender = {
  send(key, value, options = {}) {
    const message = serviceValue(key, value);
    if (!message) return;
    clearTimeout(syncTimers.get(key)?.timer);
    syncTimers.delete(key);
    const go = () => {
      syncTimers.delete(key);
      if (session.signedIn) void sendServiceSetting(message[0], message[1]);
    };
    if (options.now) {
      go();
      return;
    }
    syncTimers.set(key, { timer: setTimeout(go, SYNC_DELAY_MS), kind: options.replaceable ? "replaceable" : "change" });
  },
  cancel(key) {
    clearTimeout(syncTimers.get(key)?.timer);
    syncTimers.delete(key);
  },
  pending(key) {
    return syncTimers.get(key)?.kind ?? null;
  },
};

function cancelAllSync(): void {
  for (const pending of syncTimers.values()) clearTimeout(pending.timer);
  syncTimers.clear();
}

/** The signed-in user's name as the account knows it, or null when signed out. */
export function signedInUser(): string | null {
  if (!session.signedIn) return null;
  if (account.userName) return account.userName;
  const last = localSettings.get("lastUsedEmail");
  return last === null ? "" : String(last);
}
