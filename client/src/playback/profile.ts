// The connection profile the player reads. This host never knows the
// connection type, so the applied profile is always "local"; the data-control
// mode decides its values.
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

const SAVING: ProfileValues = {
  pauseMode: 1,
  streamStayAlive: 1,
  neverHQMobileData: true,
  rnoTiles: false,
  artEnabled: false,
  showRadioLogos: false,
};
const FULL: ProfileValues = {
  pauseMode: 2,
  streamStayAlive: 2,
  neverHQMobileData: false,
  rnoTiles: true,
  artEnabled: true,
  showRadioLogos: true,
};

/** The "local" profile's values for data-control modes 1, 2 and 4 (mode 2 and 4 agree for it). */
export function localProfileFor(mode: number): ProfileValues {
  return { ...(mode === 1 ? SAVING : FULL) };
}

const active: ProfileValues = localProfileFor(2);

export const activeProfile = (): Readonly<ProfileValues> => active;

function storedOver(base: ProfileValues): ProfileValues {
  const out = { ...base };
  for (const name of Object.keys(out) as (keyof ProfileValues)[]) {
    const stored = appState.profileValues[`local.${name}`];
    if (stored === undefined) continue;
    if (name === "pauseMode" || name === "streamStayAlive") {
      if (stored === 1 || stored === 2) out[name] = stored;
    } else if (typeof stored === "boolean") {
      out[name] = stored;
    }
  }
  return out;
}

/** Chooses and applies the profile; a failure keeps the previous values. */
export function applyConnectionProfile(): void {
  try {
    const mode = appState.autoDataControl ? 2 : appState.dataControlMode;
    const values = mode === 3 ? storedOver(localProfileFor(2)) : localProfileFor(mode);
    Object.assign(active, values);
    for (const [name, value] of Object.entries(values)) localSettings.set(name, value);
  } catch {
    // keep the previous active values
  }
}

export type DataControlMode = 1 | 2 | 3 | 4;

export const PROFILE_VALUE_NAMES = Object.keys(FULL) as (keyof ProfileValues)[];

/** The data-control mode in force (mode 2 whenever automatic data control is on). */
export const dataControlMode = (): DataControlMode =>
  (appState.autoDataControl ? 2 : Math.min(4, Math.max(1, appState.dataControlMode))) as DataControlMode;

function storeProfileValue(name: keyof ProfileValues, value: ProfileValues[keyof ProfileValues]): void {
  appState.profileValues[`local.${name}`] = value;
  localSettings.set(`local.${name}`, value);
}

/**
 * The data tab's mode slider. Entering manual mode stores all six values in
 * force, so that a value the user never touches stays what it was, in this run
 * and after a restart alike; the other modes rebuild and apply the profile.
 */
export function setDataControlMode(mode: DataControlMode): void {
  const before = dataControlMode();
  appState.autoDataControl = mode === 2;
  appState.dataControlMode = mode;
  localSettings.set("autoDataControl", mode === 2);
  localSettings.set("dataControlMode", mode);
  if (mode !== 3) {
    applyConnectionProfile();
    return;
  }
  if (before !== 3) for (const name of PROFILE_VALUE_NAMES) storeProfileValue(name, active[name]);
  applyConnectionProfile();
}

/** A per-profile control changed (manual mode): stored under "local.<name>" and as the plain setting. */
export function setProfileValue<K extends keyof ProfileValues>(name: K, value: ProfileValues[K]): void {
  storeProfileValue(name, value);
  localSettings.set(name, value);
  if (dataControlMode() === 3) applyConnectionProfile();
}
