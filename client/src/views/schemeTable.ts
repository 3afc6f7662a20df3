// The colour schemes, in the order of the colour blocks in the settings panel.
// Positions 0, 1 and 4 are the ones the automatic scheme picks.

export interface Scheme {
  number: number;
  name: string;
  background: string;
  bar: string;
  imageOpacity: number;
  dark: boolean;
  ownSheet: boolean;
  brush?: string;
  backgroundSize?: string;
}

const row = (
  number: number,
  name: string,
  background: string,
  bar: string,
  imageOpacity: number,
  extra: Partial<Scheme> = {},
): Scheme => ({ number, name, background, bar, imageOpacity, dark: false, ownSheet: false, ...extra });

// The three host schemes get their names and accent colours at start (setHostSchemes).
export const SCHEMES: Scheme[] = [
  row(1, "Paradise World", "#95bae7", "#8ec363", 0.4),
  row(17, "", "#0a0a0a", "", 0.1, { ownSheet: true, dark: true }),
  row(8, "", "#ffffff", "", 1, { ownSheet: true }),
  row(16, "", "", "", 0.4),
  row(2, "Pure Dark", "#000000", "#252525", 0.1, { ownSheet: true, dark: true }),
  row(3, "Luxurious Wine", "#401d1d", "#910707", 0.05, { brush: "winebrush" }),
  row(4, "Moody Night", "#1c346b", "#317bc6", 0.1, { brush: "starrybrush" }),
  row(5, "Tropical Beach", "#76b9be", "#d3cc8d", 0.2, { brush: "sandbrush3" }),
  row(6, "Forest Garden", "#82a845", "#b56300", 0.2),
  row(7, "Deep Jungle", "#94a44d", "#536831", 0.2),
  row(9, "Pink Room", "#c7b1b3", "#c889b6", 0.3),
  row(10, "Blue Room", "#96b2bb", "#80a3cd", 0.3),
  row(11, "Wooden Room", "#d1be94", "#c0994c", 0.2, { brush: "plankbrush" }),
  row(12, "Antarctica", "#7d95c3", "#3b658d", 0.15, { brush: "antarticabrush" }),
  row(13, "Sunset", "#4d4866", "#fc915d", 0.1, { brush: "sundownbrush", backgroundSize: "100% 110%" }),
  row(14, "Arid Desert", "#f2ab6b", "#e59151", 0.2, { brush: "hotsunbrush" }),
  row(15, "Desert Dunes", "#eeb379", "#784736", 0.2, { brush: "hotsunbrush" }),
  row(99, "White Christmas", "#cbd5e7", "#e61c1c", 0.5, { brush: "snowbrush" }),
];

export const HOST_SCHEME_NAMES = ["Linux Dark", "Linux Light", "Linux Accent"] as const;
export const ACCENT: readonly [number, number, number] = [65, 130, 239];
export const DARK_ACCENT: readonly [number, number, number] = [49, 97, 178];

const rgbHex = (rgb: readonly number[]): string => "#" + rgb.map((c) => c.toString(16).padStart(2, "0")).join("");

/** Writes the host names and accent colours into positions 1 to 3. */
export function setHostSchemes(
  names: readonly [string, string, string] = HOST_SCHEME_NAMES,
  accent: readonly [number, number, number] = ACCENT,
  darkAccent: readonly [number, number, number] = DARK_ACCENT,
): void {
  const [dark, light, accented] = [SCHEMES[1], SCHEMES[2], SCHEMES[3]];
  dark.name = names[0];
  light.name = names[1];
  accented.name = names[2];
  dark.bar = light.bar = accented.bar = rgbHex(accent);
  accented.background = rgbHex(darkAccent);
}

/** The scheme with this number; a number not in the table means position 0. */
export function schemeByNumber(number: number): Scheme {
  return SCHEMES.find((s) => s.number === number) ?? SCHEMES[0];
}

export const isDarkScheme = (number: number): boolean => number === 2 || number === 17;
