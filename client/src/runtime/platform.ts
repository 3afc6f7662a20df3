// Facts about the page's environment, decided once at start.
import { bridge } from "./bridge";
import { shellConfig } from "./config";

export interface BrowserDescriptor {
  name: string;
  version: number | "";
}

export type PointerEventNames = readonly [string, string, string, string, string, string];

export const platform = {
  host: "desktop" as const,
  osCode: "lnx" as const,
  /** User agent lower-cased with spaces removed; the proving hash's first input. */
  normalizedUserAgent: "",
  mobileUserAgent: false,
  touchCapable: false,
  imageScale: ".scale-100",
  clockFormat: "24HourClock" as "12HourClock" | "24HourClock",
  /** up, out, down, move, enter, leave */
  pointerEvents: ["mouseup", "mouseout", "mousedown", "mousemove", "mouseenter", "mouseleave"] as PointerEventNames,
  appVersion: "",
  browser: { name: "", version: "" } as BrowserDescriptor,
  /** Glass and blur effects may be used on this host. */
  backdropCapable: true,
};

export function normalizeUserAgent(userAgent: string): string {
  return userAgent.toLowerCase().replaceAll(" ", "");
}

export function checkBrowser(userAgent: string = navigator.userAgent): BrowserDescriptor {
  const probes: [RegExp, string, (m: RegExpMatchArray) => number][] = [
    [/Edge\/(\d+)/, "Microsoft Edge (Legacy)", (m) => parseInt(m[1]!, 10)],
    [/Chrome\/(\d+)/, "Google Chrome", (m) => parseInt(m[1]!, 10)],
    [/Version\/(\d+\.\d+).*Safari/, "Apple Safari", (m) => parseFloat(m[1]!)],
    [/Firefox\/(\d+)/, "Mozilla Firefox", (m) => parseInt(m[1]!, 10)],
  ];
  for (const [pattern, name, version] of probes) {
    const match = userAgent.match(pattern);
    if (match) return { name, version: version(match) };
  }
  return { name: "", version: "" };
}

export function imageScaleFor(ratio: number): string {
  if (ratio > 2.5) return ".scale-400";
  if (ratio > 1.6) return ".scale-200";
  if (ratio > 1.3) return ".scale-150";
  if (ratio > 1.1) return ".scale-125";
  return ".scale-100";
}

export function clockFormatFor(language: string, now = new Date()): "12HourClock" | "24HourClock" {
  let text: string;
  try {
    text = now.toLocaleTimeString(language || undefined);
  } catch {
    text = now.toLocaleTimeString();
  }
  return /AM|PM/.test(text) ? "12HourClock" : "24HourClock";
}

export function decideTouch(): boolean {
  return "ontouchstart" in window && (navigator.maxTouchPoints ?? 0) > 0;
}

export function pointerEventsFor(touch: boolean): PointerEventNames {
  return touch
    ? ["touchend", "mouseout", "touchstart", "touchmove", "touchstart", "touchend"]
    : ["mouseup", "mouseout", "mousedown", "mousemove", "mouseenter", "mouseleave"];
}

interface AppInfo {
  version?: string;
}

/** The shell's version, falling back to the injected configuration when the bridge cannot answer. */
export async function readAppVersion(): Promise<string> {
  try {
    const info = await bridge().invoke<AppInfo>("app.info");
    if (info?.version) return info.version;
  } catch {
    // Optional step: the injected configuration carries the same version.
  }
  return shellConfig().version;
}
