// The station details panel inside the dashboard: read from its template
// once, filled from the current station at every opening. Everything the
// service sent goes in as text; links carry only addresses built and checked
// here (web, mail and telephone), and open through the desktop's handlers.
import { OSapi } from "../runtime/osapi";
import { applyStrings, countryName, genreName, isRightToLeft } from "../runtime/strings";
import { currentStation, type StationRecord } from "../service/stations";
import { byId, clearChildren, setDisplay, type Display } from "./dom";
import { fillSlotOnce } from "./skeleton";

/** Pages outside the app that a station's profile and app ids lead to. */
const OUTSIDE_PAGES = {
  profile: "https://www.facebook.com/",
  appStore: "https://apps.apple.com/app/",
  playStore: "https://play.google.com/store/apps/details?id=",
  microsoftStore: "https://apps.microsoft.com/store/detail/",
} as const;

const MAX_GENRES = 5;

// ---------------------------------------------------------------- addresses

/**
 * A homepage as a web address: http or https only (a bare host, with or
 * without a port, is taken as http); null otherwise.
 */
export function webAddress(value: string): string | null {
  const text = value.trim();
  if (!text) return null;
  // "host:8000/live" names a port, not a scheme.
  const withScheme = /^[a-z][a-z0-9+.-]*:(?!\d+(?:[/?#]|$))/i.test(text) ? text : `http://${text}`;
  try {
    const url = new URL(withScheme);
    if ((url.protocol === "http:" || url.protocol === "https:") && url.hostname) return withScheme;
  } catch {
    // not an address
  }
  return null;
}

/** "tel:+" and the number's digits, without blanks or signs between; null without digits. */
export function phoneAddress(number: string): string | null {
  const digits = number.replace(/\D/g, "");
  return digits ? `tel:+${digits}` : null;
}

/** The number as shown: "+" and the number as the station wrote it. */
export const phoneText = (number: string): string => `+${number.trim().replace(/^\+/, "")}`;

/** "mailto:" and a plain address (no fields, no second address); null otherwise. */
export function mailAddress(address: string): string | null {
  const text = address.trim();
  return /^[^\s@?#&/\\:;,<>"'()[\]]+@[^\s@?#&/\\:;,<>"'()[\]]+\.[^\s@?#&/\\:;,<>"'()[\]]+$/.test(text) ? `mailto:${text}` : null;
}

/** The social-network page of a profile name. */
export function profileAddress(name: string): string | null {
  const text = name.trim().replace(/^@/, "");
  return text ? OUTSIDE_PAGES.profile + encodeURIComponent(text) : null;
}

export type AppStore = "appStore" | "playStore" | "microsoftStore";

/** The store page of a station's own app. */
export function appAddress(store: AppStore, id: string): string | null {
  const text = id.trim();
  return text ? OUTSIDE_PAGES[store] + encodeURIComponent(text) : null;
}

/** Up to five genre names, one per entry, and "..." when the station names more. */
export function genreLines(genres: string): string[] {
  const keys = genres.split(",").filter((key) => key.trim() !== "");
  const names = keys.slice(0, MAX_GENRES).map((key) => genreName(key.trim()).replaceAll("❮ ", ""));
  return keys.length > MAX_GENRES ? [...names, "..."] : names;
}

// ---------------------------------------------------------------- filling

const open = (address: string): void => void OSapi.openExternal(address).catch(() => {});

/**
 * Addresses and numbers read left to right in every language: set apart from
 * a right-to-left line, "+1 555" would show as "1 555+". A profile name takes
 * the direction of its own first letter.
 */
export type ValueDirection = "ltr" | "auto";

function link(text: string, address: string, dir: ValueDirection): HTMLAnchorElement {
  const anchor = document.createElement("a");
  anchor.href = address;
  anchor.tabIndex = 22;
  anchor.dir = dir;
  anchor.textContent = text;
  anchor.addEventListener("click", (event) => {
    event.preventDefault();
    open(address);
  });
  return anchor;
}

/** A contact row: a fresh link (or the bare text when no safe address can be made), or hidden. */
function contactRow(rowId: string, containerId: string, value: string, text: string, address: string | null, dir: ValueDirection): void {
  const container = byId(containerId);
  clearChildren(container);
  if (!value.trim()) {
    setDisplay(byId(rowId), "none");
    return;
  }
  container?.appendChild(address ? link(text, address, dir) : isolated(text, dir));
  setDisplay(byId(rowId), "block");
}

/** Text of its own direction inside the line (a `bdi`). */
function isolated(text: string, dir: ValueDirection = "auto"): HTMLElement {
  const part = document.createElement("bdi");
  part.dir = dir;
  part.textContent = text;
  return part;
}

/**
 * The region line: country, region and city, each set apart so that a name in
 * another script keeps its place, with arrows that point along the reading
 * direction. The arrows between the names take the line's direction, so
 * right to left the bidirectional mirroring draws the region's "❯" pointing
 * left; the city's "❮" is written as it is to be seen, and kept from being
 * mirrored back.
 */
function fillRegionLine(station: StationRecord): void {
  const country = byId("countryDetails");
  country?.replaceChildren(isolated(countryName(station.country)));
  const region = byId("regionNameDetails");
  if (station.region) region?.replaceChildren(" ❯ ", isolated(station.region), " ");
  else region?.replaceChildren(" ");
  const city = byId("cityDetails");
  if (!station.city) city?.replaceChildren();
  else if (isRightToLeft()) city?.replaceChildren(isolated("❮", "ltr"), " ", isolated(station.city));
  else city?.replaceChildren("❯ ", isolated(station.city));
  setDisplay(byId("regionDetails"), station.country || station.region || station.city ? "block" : "none");
}

function textRow(rowId: string, textId: string, value: string, display: Display = "block"): void {
  const el = byId(textId);
  if (el) el.textContent = value;
  setDisplay(byId(rowId), value ? display : "none");
}

const APP_LINKS: readonly [string, AppStore, (s: StationRecord) => string][] = [
  ["iosappicon", "appStore", (s) => s.appIOS],
  ["androidappicon", "playStore", (s) => s.appAndroid],
  ["windowsappicon", "microsoftStore", (s) => s.appWindows],
];

/** Fills the panel from the current station. */
export function fillDetailsPanel(station: StationRecord = currentStation): Promise<void> {
  const name = byId("detailsName");
  if (name) name.textContent = station.name;
  const slogan = byId("detailsSlogan");
  if (slogan) slogan.textContent = station.slogan;

  const genres = byId("detailsGenresTopics");
  clearChildren(genres);
  const lines = genreLines(station.genres);
  lines.forEach((line, i) => {
    if (i > 0) genres?.appendChild(document.createElement("br"));
    genres?.appendChild(document.createTextNode(line));
  });
  setDisplay(byId("detailsGenres"), lines.length ? "block" : "none");

  textRow("detailsDescription", "detailsDescription", station.description);
  for (const id of ["leftDetailsPanel", "rightDetailsPanel"]) byId(id)?.removeAttribute("style");

  contactRow("detailsHomepage", "detailsHomepageLink", station.homepage, station.homepage.trim(), webAddress(station.homepage), "ltr");
  contactRow("detailsPhone", "detailsPhoneNumber", station.phone, phoneText(station.phone), phoneAddress(station.phone), "ltr");
  contactRow("detailsEmail", "detailsEmailAddress", station.email, station.email.trim(), mailAddress(station.email), "ltr");
  contactRow(
    "detailsFacebookProfile",
    "detailsFacebookProfileLink",
    station.facebook,
    station.facebook.trim(),
    profileAddress(station.facebook),
    "auto",
  );

  fillRegionLine(station);

  textRow("detailsCallSign", "detailsCallSignText", station.callSign);

  for (const [id, store, idOf] of APP_LINKS) {
    const icon = byId<HTMLAnchorElement>(id);
    const address = appAddress(store, idOf(station));
    if (!icon) continue;
    if (address) {
      icon.href = address;
      setDisplay(icon, "inline-block");
    } else {
      icon.removeAttribute("href");
      setDisplay(icon, "none");
    }
  }
  return Promise.resolve();
}

function wireAppLinks(): void {
  for (const [id] of APP_LINKS) {
    const icon = byId<HTMLAnchorElement>(id);
    // One listener for the panel's life: it opens whatever station the panel shows now.
    icon?.addEventListener("click", (event) => {
      event.preventDefault();
      const address = icon.getAttribute("href");
      if (address) open(address);
    });
    icon?.addEventListener("keydown", (event) => {
      if (event.key === " ") {
        event.preventDefault();
        icon.click();
      }
    });
  }
}

let reading: Promise<boolean> | null = null;

/** The "info" panel's preparation: the template on first opening, then the current station's details. */
export async function prepareDetailsPanel(): Promise<boolean> {
  if (!byId("detailsName")) {
    reading ??= fillSlotOnce("detailspanel", "detailsPanel.html").then((slot) => {
      reading = null;
      if (!slot || !byId("detailsName")) return false;
      slot.tabIndex = -1;
      applyStrings(slot);
      wireAppLinks();
      return true;
    });
    if (!(await reading)) return false;
  }
  await fillDetailsPanel();
  return true;
}
