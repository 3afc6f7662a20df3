// The connection profile the player reads. This host never knows the
// connection type, so the applied profile is always "local"; the data-control
// mode decides its values.
import { CONNECTION_PROFILES } from "../runtime/keys";
import { localSettings } from "../runtime/settings";
import { appState } from "../runtime/state";

export interface ProfileValues {
  pauseMode: 1 | 2;
  streamStayAlive: 1 | 2;
  neverHQMobileData: boolean;
  rnoTiles: boolean;
  artEnabled: boolean;
  showRadioLogos: boolean;
}

export type ProfileName = (typeof CONNECTION_PROFILES)[number];

type ValueRow = [ProfileValues["pauseMode"], ProfileValues["streamStayAlive"], boolean, boolean, boolean, boolean];

const values = ([pauseMode, streamStayAlive, neverHQMobileData, rnoTiles, artEnabled, showRadioLogos]: ValueRow): ProfileValues => ({
  pauseMode,
  streamStayAlive,
  neverHQMobileData,
  rnoTiles,
  artEnabled,
  showRadioLogos,
});

const SAVING: ValueRow = [1, 1, true, false, false, false];
const FULL: ValueRow = [2, 2, false, true, true, true];
/** Metered connections in the balanced mode: pause drops the stream, no automatic high quality. */
const METERED: ValueRow = [1, 2, true, true, true, true];

/**
 * Every profile's values for data-control modes 1, 2 and 4. This host never knows its
 * connection type and applies only "local"; the settings still hold values for every
 * profile, and manual mode reads them over this table.
 */
const TABLE: Record<1 | 2 | 4, Record<ProfileName, ValueRow>> = {
  1: { local: SAVING, meteredLocal: SAVING, EDGE: SAVING, HSPA: SAVING, LTE: SAVING, NR: SAVING },
  2: { local: FULL, meteredLocal: METERED, EDGE: SAVING, HSPA: METERED, LTE: METERED, NR: METERED },
  4: { local: FULL, meteredLocal: FULL, EDGE: FULL, HSPA: FULL, LTE: FULL, NR: FULL },
};

const profiles = {} as Record<ProfileName, ProfileValues>;

/** Fills the whole table for mode 1, 2 or 4 (manual mode, 3, edits it instead). */
export function buildProfileTable(mode: number): void {
  const column = TABLE[mode === 1 || mode === 4 ? mode : 2];
  for (const name of CONNECTION_PROFILES) profiles[name] = values(column[name]);
}
buildProfileTable(2);

/** A copy of one profile's values as the table holds them now. */
export const profileValues = (name: ProfileName): ProfileValues => ({ ...profiles[name] });

/** The "local" profile's values for data-control modes 1, 2 and 4. */
export function localProfileFor(mode: number): ProfileValues {
  return values(TABLE[mode === 1 || mode === 4 ? mode : 2].local);
}

const active: ProfileValues = localProfileFor(2);

export const activeProfile = (): Readonly<ProfileValues> => active;

/** Manual mode: every stored per-profile value over the balanced table. */
function loadStoredValues(): void {
  buildProfileTable(2);
  for (const profile of CONNECTION_PROFILES) {
    const out = profiles[profile];
    for (const name of Object.keys(out) as (keyof ProfileValues)[]) {
      const stored = appState.profileValues[`${profile}.${name}`];
      if (stored === undefined) continue;
      if (name === "pauseMode" || name === "streamStayAlive") {
        if (stored === 1 || stored === 2) out[name] = stored;
      } else if (typeof stored === "boolean") {
        out[name] = stored;
      }
    }
  }
}

/** Chooses and applies the profile; a failure keeps the previous values. */
export function applyConnectionProfile(): void {
  try {
    const mode = appState.autoDataControl ? 2 : appState.dataControlMode;
    if (mode === 3) loadStoredValues();
    else buildProfileTable(mode);
    // No connection type is known here: the local profile applies.
    const local = profileValues("local");
    Object.assign(active, local);
    for (const [name, value] of Object.entries(local)) localSettings.set(name, value);
  } catch {
    // keep the previous active values
  }
}

export type DataControlMode = 1 | 2 | 3 | 4;

/** The data-control mode in force (mode 2 whenever automatic data control is on). */
export const dataControlMode = (): DataControlMode =>
  (appState.autoDataControl ? 2 : Math.min(4, Math.max(1, appState.dataControlMode))) as DataControlMode;

function storeProfileValue(name: keyof ProfileValues, value: ProfileValues[keyof ProfileValues]): void {
  appState.profileValues[`local.${name}`] = value;
  localSettings.set(`local.${name}`, value);
}

/**
 * The data tab's mode slider: the profile is applied for the new mode. Manual
 * mode stores only what the listener changes; every value never changed comes
 * from the balanced table, whichever mode it was entered from, in this run and
 * after a restart alike.
 */
export function setDataControlMode(mode: DataControlMode): void {
  appState.autoDataControl = mode === 2;
  appState.dataControlMode = mode;
  localSettings.set("autoDataControl", mode === 2);
  localSettings.set("dataControlMode", mode);
  applyConnectionProfile();
}

/** A per-profile control changed (manual mode): stored under "local.<name>" and as the plain setting. */
export function setProfileValue<K extends keyof ProfileValues>(name: K, value: ProfileValues[K]): void {
  storeProfileValue(name, value);
  localSettings.set(name, value);
  if (dataControlMode() === 3) applyConnectionProfile();
}
