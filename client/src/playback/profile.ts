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
