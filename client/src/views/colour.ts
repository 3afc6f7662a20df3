// Colour arithmetic for schemes and night mode.

export type Rgb = readonly [number, number, number];

/** "#abc" or "#aabbcc" (case-insensitive) to channels; null for anything else. */
export function parseHex(colour: string): Rgb | null {
  let hex = colour.trim().replace(/^#/, "");
  if (/^[0-9a-f]{3}$/i.test(hex)) hex = hex.replace(/./g, (c) => c + c);
  if (!/^[0-9a-f]{6}$/i.test(hex)) return null;
  const n = parseInt(hex, 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

export const toHex = ([r, g, b]: Rgb): string =>
  "#" + [r, g, b].map((c) => c.toString(16).padStart(2, "0")).join("");

/**
 * Lightens (f > 0) or darkens (f < 0) by moving every channel c to c + c·f,
 * limited to 0..255 and rounded. Unparseable input comes back unchanged.
 */
export function shade(colour: string, f: number): string {
  const rgb = parseHex(colour);
  if (!rgb) return colour;
  return toHex(rgb.map((c) => Math.min(255, Math.max(0, Math.round(c + c * f)))) as unknown as Rgb);
}

export const lighten = (colour: string, f: number): string => shade(colour, f);
export const darken = (colour: string, f: number): string => shade(colour, -f);
