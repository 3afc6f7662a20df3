// OSapi: the platform layer. Everything outside the page is reached through it.
import { clientDigest } from "./appFiles";
import { bridge } from "./bridge";
import { shellConfig } from "./config";
import * as files from "./files";
import { shellFetch, type HttpFunction } from "./http";
import { checkBrowser, platform } from "./platform";

const NO_CACHE_HEADERS = {
  "Cache-Control": "no-cache, no-store, must-revalidate",
  Pragma: "no-cache",
  Expires: "0",
};

const REACHABLE_LIMIT_MS = 8000;

const fileCache = new Map<string, string>();

/** GET of one of the client's own files; an answer that is not 2xx (the asset table's 404 text) is a failure. */
async function requestFile(path: string, cache = false): Promise<string> {
  const cached = fileCache.get(path);
  if (cached !== undefined) return cached;
  const response = await fetch(path, { method: "GET", headers: NO_CACHE_HEADERS });
  if (!response.ok) throw new Error(`${path}: status ${response.status}`);
  const text = await response.text();
  if (cache) fileCache.set(path, text);
  return text;
}

/** Like requestFile, but also tells the status; never cached. */
async function requestFileStatus(path: string): Promise<{ status: number; text: string }> {
  const response = await fetch(path, { method: "GET", headers: NO_CACHE_HEADERS });
  return { status: response.status, text: await response.text() };
}

async function openExternal(address: string): Promise<void> {
  await bridge().invoke("opener.open", { url: address });
}

/** Shows a station's own player page in the shell's one popup window (replacing its page). */
async function openPopup(address: string): Promise<void> {
  await bridge().invoke("popup.open", { url: address });
}

/** Closes the popup window; nothing happens when there is none. */
async function closePopup(): Promise<void> {
  await bridge().invoke("popup.close");
}

/** Resolves when the status endpoint answers 200 within 8 s; rejects otherwise. */
async function checkReachable(): Promise<void> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), REACHABLE_LIMIT_MS);
  try {
    const response = await OSapi.http(shellConfig().statusUrl, {
      method: "GET",
      cache: "no-store",
      signal: controller.signal,
    });
    if (response.status !== 200) throw new Error(`status endpoint answered ${response.status}`);
  } finally {
    clearTimeout(timer);
  }
}

function appVersion(): { major: number; minor: number; build: number } {
  const [major = 0, minor = 0, build = 0] = platform.appVersion.split(".").map((part) => parseInt(part, 10) || 0);
  return { major, minor, build };
}

async function showMessage(_title: string, text: string): Promise<void> {
  window.alert(text);
}

/** The page's yes/no box: resolves on yes, rejects on no. */
async function confirmBox(text: string): Promise<void> {
  if (!window.confirm(text)) throw new Error("declined");
}

function closeApp(): void {
  // The shell owns the window; ask it first, then fall back to the page's own close.
  bridge()
    .invoke("window.close")
    .catch(() => window.close());
}

export const OSapi = {
  /** HTTP function for every network request of the client. */
  http: shellFetch as HttpFunction,
  requestFile,
  requestFileStatus,
  ...files,
  openExternal,
  openPopup,
  closePopup,
  checkReachable,
  isOnline: () => navigator.onLine,
  timezoneOffset: () => new Date().getTimezoneOffset(),
  clockFormat: () => platform.clockFormat,
  appVersion,
  showMessage,
  confirm: confirmBox,
  closeApp,
  checkBrowser,
  /** SHA-256 of the two client scripts, once the app-file worker has delivered it; else "". */
  clientDigest,
  /** No share target on this host: the caller composes its text and nothing more happens. */
  share: (_text: string) => {},
};

export type OSapiType = typeof OSapi;

/** Test helper: forget cached file texts. */
export function clearFileCache(): void {
  fileCache.clear();
}
