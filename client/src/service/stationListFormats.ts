// Station lists as other players keep them: extended M3U, PLS and XSPF. Our own
// small readers and writers: the formats are plain text (XSPF is XML, read with
// the web view's DOMParser). A file is read whole or refused whole, so a damaged
// one changes nothing.

/** One station of a list: its name (may be empty), its stream address, its group ("" for none). */
export interface ListEntry {
  name: string;
  url: string;
  group: string;
}

export type ListFormat = "m3u" | "pls" | "xspf";

/** Why a file is not read: "tooLarge" also covers too many lines or entries. */
export type ListRefusal = "malformed" | "tooLarge" | "notText";

export type ListParse = { ok: true; format: ListFormat; entries: ListEntry[] } | { ok: false; reason: ListRefusal };

/** The shell reads at most this much; the page holds to the same. */
export const MAX_LIST_CHARS = 1024 * 1024;
/** More lines than any station list has (a favourites list of 2,000 in M3U takes 6,001). */
export const MAX_LIST_LINES = 20_000;
export const MAX_LIST_ENTRIES = 5_000;

export const FORMAT_EXTENSIONS: Readonly<Record<ListFormat, string>> = { m3u: ".m3u", pls: ".pls", xspf: ".xspf" };
export const FORMAT_TYPES: Readonly<Record<ListFormat, string>> = {
  m3u: "audio/x-mpegurl",
  pls: "audio/x-scpls",
  xspf: "application/xspf+xml",
};

const XSPF_NS = "http://xspf.org/ns/0/";
/** Where our XSPF keeps a station's category (XSPF has no groups of its own). */
export const XSPF_CATEGORY_REL = "urn:net.orvella:category";

// C0 controls but tab and line ends, DEL, C1 controls: never in a list's text.
// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\u007F-\u009F]/;
// eslint-disable-next-line no-control-regex
const CONTROL_ALL = /[\u0000-\u001F\u007F-\u009F]+/g;

/** A name or address written into one line: no line breaks or controls. */
const oneLine = (text: string): string => text.replace(CONTROL_ALL, " ").trim();

/** The stream addresses a list may carry; anything else (a local file, a relative path) is no station. */
export function isStreamAddress(url: string): boolean {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  return ["http:", "https:", "mms:", "mmsh:", "rtsp:", "icy:"].includes(parsed.protocol) && parsed.hostname !== "";
}

// ---------------------------------------------------------------- writing

export function writeM3u(entries: readonly ListEntry[]): string {
  let out = "#EXTM3U\n";
  for (const e of entries) {
    // #EXTGRP names the group of the entry that follows (the common extension).
    if (e.group.trim() !== "") out += `#EXTGRP:${oneLine(e.group)}\n`;
    out += `#EXTINF:-1,${oneLine(e.name)}\n${oneLine(e.url)}\n`;
  }
  return out;
}

/** PLS has no groups: the stations are written in their groups' order. */
export function writePls(entries: readonly ListEntry[]): string {
  let out = "[playlist]\n";
  entries.forEach((e, i) => {
    out += `File${i + 1}=${oneLine(e.url)}\nTitle${i + 1}=${oneLine(e.name)}\nLength${i + 1}=-1\n`;
  });
  return `${out}NumberOfEntries=${entries.length}\nVersion=2\n`;
}

const xml = (text: string): string =>
  oneLine(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");

export function writeXspf(entries: readonly ListEntry[], title = ""): string {
  let out = `<?xml version="1.0" encoding="UTF-8"?>\n<playlist version="1" xmlns="${XSPF_NS}">\n`;
  if (title) out += `  <title>${xml(title)}</title>\n`;
  out += "  <trackList>\n";
  for (const e of entries) {
    out += `    <track>\n      <location>${xml(e.url)}</location>\n`;
    if (e.name) out += `      <title>${xml(e.name)}</title>\n`;
    if (e.group.trim() !== "") out += `      <meta rel="${XSPF_CATEGORY_REL}">${xml(e.group)}</meta>\n`;
    out += "    </track>\n";
  }
  return `${out}  </trackList>\n</playlist>\n`;
}

export function writeList(format: ListFormat, entries: readonly ListEntry[], title = ""): string {
  if (format === "m3u") return writeM3u(entries);
  if (format === "pls") return writePls(entries);
  return writeXspf(entries, title);
}

// ---------------------------------------------------------------- reading

/** The title of an #EXTINF line: after the first comma outside the attributes' quotes. */
function readExtinf(rest: string): { name: string; group: string } {
  let quoted = false;
  let comma = -1;
  for (let i = 0; i < rest.length; i++) {
    const c = rest[i];
    if (c === '"') quoted = !quoted;
    else if (c === "," && !quoted) {
      comma = i;
      break;
    }
  }
  const head = comma < 0 ? rest : rest.slice(0, comma);
  const group = /group-title="([^"]*)"/i.exec(head)?.[1] ?? "";
  return { name: comma < 0 ? "" : rest.slice(comma + 1).trim(), group: group.trim() };
}

function parseM3u(lines: readonly string[]): ListEntry[] | null {
  const entries: ListEntry[] = [];
  let name = "";
  let group = "";
  let groupForAll = "";
  let locations = 0;
  for (const raw of lines) {
    const line = raw.trim();
    if (line === "") continue;
    if (line.startsWith("#")) {
      const upper = line.toUpperCase();
      if (upper.startsWith("#EXTINF:")) {
        const read = readExtinf(line.slice(8));
        name = read.name;
        if (read.group) group = read.group;
      } else if (upper.startsWith("#EXTGRP:")) {
        group = line.slice(8).trim();
      } else if (upper.startsWith("#PLAYLIST:") && groupForAll === "") {
        // The list's own title; not a group.
      }
      continue;
    }
    locations += 1;
    if (isStreamAddress(line)) entries.push({ name, url: line, group: group || groupForAll });
    name = "";
    group = "";
  }
  // Lines that are neither comments nor addresses: no station list at all.
  return entries.length === 0 || entries.length * 2 < locations ? null : entries;
}

function parsePls(lines: readonly string[]): ListEntry[] | null {
  const first = lines.findIndex((l) => l.trim() !== "");
  if (first < 0 || lines[first]!.trim().toLowerCase() !== "[playlist]") return null;
  const files = new Map<number, string>();
  const titles = new Map<number, string>();
  for (const raw of lines.slice(first + 1)) {
    const line = raw.trim();
    if (line === "" || line.startsWith(";") || line.startsWith("#")) continue;
    const eq = line.indexOf("=");
    if (eq <= 0) return null;
    const key = line.slice(0, eq).trim().toLowerCase();
    const value = line.slice(eq + 1).trim();
    const numbered = /^(file|title|length)(\d{1,6})$/.exec(key);
    if (numbered) {
      const n = Number(numbered[2]);
      if (numbered[1] === "file") files.set(n, value);
      else if (numbered[1] === "title") titles.set(n, value);
    }
  }
  const entries = [...files.entries()]
    .sort(([a], [b]) => a - b)
    .filter(([, url]) => isStreamAddress(url))
    .map(([n, url]) => ({ name: titles.get(n) ?? "", url, group: "" }));
  return entries.length === 0 ? null : entries;
}

const childrenNamed = (parent: Element, name: string): Element[] =>
  Array.from(parent.children).filter((c) => c.localName === name && (c.namespaceURI === XSPF_NS || c.namespaceURI === null));

function parseXspf(text: string): ListEntry[] | null {
  let doc: Document;
  try {
    doc = new DOMParser().parseFromString(text, "application/xml");
  } catch {
    return null;
  }
  const root = doc.documentElement;
  if (!root || doc.getElementsByTagName("parsererror").length > 0 || root.localName !== "playlist") return null;
  const trackList = childrenNamed(root, "trackList")[0];
  if (!trackList) return null;
  const entries: ListEntry[] = [];
  for (const track of childrenNamed(trackList, "track")) {
    const url = childrenNamed(track, "location")
      .map((l) => (l.textContent ?? "").trim())
      .find(isStreamAddress);
    if (!url) continue;
    const name = (childrenNamed(track, "title")[0]?.textContent ?? "").trim();
    const group = childrenNamed(track, "meta").find((m) => m.getAttribute("rel") === XSPF_CATEGORY_REL)?.textContent ?? "";
    entries.push({ name: oneLine(name), url, group: oneLine(group) });
  }
  return entries.length === 0 ? null : entries;
}

/** The format by the file's name, else by its first characters. */
export function formatOf(fileName: string, text: string): ListFormat {
  const lower = fileName.toLowerCase();
  if (lower.endsWith(".pls")) return "pls";
  if (lower.endsWith(".xspf")) return "xspf";
  if (lower.endsWith(".m3u") || lower.endsWith(".m3u8")) return "m3u";
  const start = text.trimStart().slice(0, 16).toLowerCase();
  if (start.startsWith("<")) return "xspf";
  if (start.startsWith("[playlist]")) return "pls";
  return "m3u";
}

/** Reads a station list; refuses it whole when it is too large, not text, or no list of this format. */
export function parseList(fileName: string, input: string): ListParse {
  if (input.length > MAX_LIST_CHARS) return { ok: false, reason: "tooLarge" };
  const text = input.startsWith("\uFEFF") ? input.slice(1) : input;
  if (CONTROL.test(text) || text.includes("\uFFFD")) return { ok: false, reason: "notText" };
  const lines = text.split(/\r\n|\r|\n/);
  if (lines.length > MAX_LIST_LINES) return { ok: false, reason: "tooLarge" };
  const format = formatOf(fileName, text);
  const entries = format === "m3u" ? parseM3u(lines) : format === "pls" ? parsePls(lines) : parseXspf(text);
  if (entries === null) return { ok: false, reason: "malformed" };
  if (entries.length > MAX_LIST_ENTRIES) return { ok: false, reason: "tooLarge" };
  return { ok: true, format, entries };
}

/**
 * A stream address in one form for comparing: scheme and host in lower case, the
 * scheme's default port dropped, no fragment, no trailing slash. Null when it is no address.
 */
export function normaliseStreamAddress(url: string): string | null {
  let parsed: URL;
  try {
    parsed = new URL(url.trim());
  } catch {
    return null;
  }
  const defaults: Record<string, string> = { "http:": "80", "https:": "443", "icy:": "80", "rtsp:": "554", "mms:": "1755" };
  const port = parsed.port === "" || parsed.port === defaults[parsed.protocol] ? "" : `:${parsed.port}`;
  const path = parsed.pathname.replace(/\/+$/, "");
  // icy:// is how some players write an HTTP stream.
  const scheme = parsed.protocol === "icy:" ? "http:" : parsed.protocol;
  return `${scheme}//${parsed.hostname.toLowerCase()}${port}${path}${parsed.search}`;
}
