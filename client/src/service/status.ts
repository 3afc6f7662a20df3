// Service status: the status endpoint, the service-load display of the
// About tab and the announcement request.
import { shellConfig } from "../runtime/config";
import { OSapi } from "../runtime/osapi";
import { lookupString } from "../runtime/strings";
import { callService, ServiceFailure } from "./callService";
import { fieldString } from "./fields";

export interface StatusReading {
  status: number;
  text: string;
}

/** One read of "status.php", never from a cache. */
export async function readServiceStatus(): Promise<StatusReading> {
  const response = await OSapi.http(shellConfig().statusUrl, { method: "GET", cache: "no-store", headers: { "Cache-Control": "no-store" } });
  return { status: response.status, text: (await response.text()).trim() };
}

export interface LoadLook {
  key: string;
  colour: string;
}

const LOAD_LOOKS: Readonly<Record<string, LoadLook>> = {
  verylow: { key: "about.state.1", colour: "#42ca30" },
  low: { key: "about.state.1", colour: "#42ca30" },
  medium: { key: "about.state.2", colour: "#42ca30" },
  mediumhigh: { key: "about.state.3", colour: "#83ca30" },
  high: { key: "about.state.4", colour: "#cac830" },
  veryhigh: { key: "about.state.5", colour: "#ca7530" },
  overloaded: { key: "about.state.6", colour: "#ca3030" },
};
const UNREACHABLE: LoadLook = { key: "about.state.unav", colour: "#ff0000" };

/** The text key and colour for a load level; null for a level this client does not know. */
export const loadLook = (level: unknown): LoadLook | null =>
  typeof level === "string" && Object.hasOwn(LOAD_LOOKS, level) ? LOAD_LOOKS[level]! : null;

const LOAD_LIMIT_MS = 8000;

/** Fills "serviceStateLabel" with the service's load ("GSL"); 8 s without an answer reads as unreachable. */
export async function checkServiceLoad(): Promise<void> {
  const label = document.getElementById("serviceStateLabel");
  const shown = document.getElementById("serviceLabel");
  if (shown) shown.style.display = "block";
  if (!label) return;
  label.style.color = "";
  label.textContent = "...";
  const show = (look: LoadLook) => {
    label.textContent = lookupString(look.key);
    label.style.color = look.colour;
  };
  const request = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    request.abort();
    show(UNREACHABLE);
  }, LOAD_LIMIT_MS);
  try {
    const answer = await callService("GET", fieldString("GSL"), false, null, true, request.signal);
    clearTimeout(timer);
    const look = loadLook((answer.json as { l?: unknown } | null)?.l);
    if (look) show(look);
    else label.textContent = "";
  } catch {
    clearTimeout(timer);
    if (!timedOut) show(UNREACHABLE);
  }
}

export interface Announcement {
  id: number;
  title: string;
  text: string;
  link?: string;
  linkName?: string;
  dismissable?: number | string;
}

/** The service's announcement for a language: null when there is none, "invalidAccess" on HTTP 401. */
export async function requestAnnouncement(languageCode: string): Promise<Announcement | null | "invalidAccess"> {
  try {
    const answer = await callService("GET", fieldString("SN", [["lg", languageCode, true]]), false, null, true);
    const json = answer.json as Record<string, unknown> | null;
    if (!json || typeof json !== "object" || "status" in json) return null;
    return json as unknown as Announcement;
  } catch (error) {
    if (error instanceof ServiceFailure && error.status === 401) return "invalidAccess";
    return null;
  }
}
