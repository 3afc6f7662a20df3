// Localization: the chosen language, its string table, and putting texts into the page.
import { shellConfig } from "./config";
import { desktopTable } from "./desktopLanguage";
import { OSapi } from "./osapi";
import { dateTimeText, fillPlaceholders, formatLocale, numberText, PLURAL_CATEGORIES, pluralCategory } from "./forms";
import {
  COUNTRY_NAMES,
  FIXED_GENRE_NAMES,
  GENRE_KEYS,
  LANGUAGE_ALIASES,
  LANGUAGES,
  MACHINE_TRANSLATED_NOTE,
  RTL_LANGUAGES,
  TABLE_CODES,
} from "./languages";
import { cancelSync, localSettings, roamingSettings, syncedStore, writeSynced } from "./settings";

let table: Record<string, string> = {};
let currentLanguage = "";
let rightToLeft = false;
/** The code of the table on show: English while a chosen language's table cannot be had. */
let shownTable = "en";

export function language(): string {
  return currentLanguage;
}

export function isRightToLeft(): boolean {
  return rightToLeft;
}

export function lookupString(key: string): string {
  return Object.hasOwn(table, key) ? table[key]! : key;
}

function hasString(key: string): boolean {
  return Object.hasOwn(table, key);
}

/** The language whose texts are on show, as a table code ("en" after a fallback). */
export function shownLanguage(): string {
  return shownTable;
}

/** Whether the program ships a string table for the code. */
export function hasTable(code: string): boolean {
  return TABLE_CODES.has(tableCode(code));
}

const locale = (): string => formatLocale(shownTable);

/**
 * The text of a key with plural variants ("key.one", "key.few", "key.other" …)
 * for a count, its "{n}" given the count as the language writes numbers. The
 * category comes from the web view's plural rules for the language on show;
 * a table without that category's variant gives "key.other", and a table
 * without the key gives the key.
 */
export function countString(key: string, count: number, values: Readonly<Record<string, string>> = {}): string {
  const variant = `${key}.${pluralCategory(locale(), count)}`;
  const text = hasString(variant) ? table[variant]! : hasString(`${key}.other`) ? table[`${key}.other`]! : key;
  return fillPlaceholders(text, { n: formatNumber(count), ...values });
}

function hasCountString(key: string): boolean {
  return PLURAL_CATEGORIES.some((category) => hasString(`${key}.${category}`));
}

/** A key's text with its "{name}" placeholders filled. */
export function formatString(key: string, values: Readonly<Record<string, string>>): string {
  return fillPlaceholders(lookupString(key), values);
}

/** A number as the language on show writes it. */
export function formatNumber(value: number, options?: Intl.NumberFormatOptions): string {
  return numberText(locale(), value, options);
}

/** A number with exactly `digits` decimals, in the language's decimal sign ("12,00" in German). */
export function formatFixed(value: number, digits = 2): string {
  return formatNumber(value, { minimumFractionDigits: digits, maximumFractionDigits: digits });
}

/** A time or date in the interface language, not the system's. */
export function formatDateTime(date: Date, options?: Intl.DateTimeFormatOptions): string {
  return dateTimeText(locale(), date, options);
}

const countryKeys = new Map(COUNTRY_NAMES.map((name, index) => [name, `c[${index}]`]));

/** The string key of a country name as the service sends it, when the table knows the name. */
export function countryKey(name: string): string | undefined {
  return countryKeys.get(name);
}

export function countryName(name: string): string {
  const key = countryKeys.get(name);
  return key ? lookupString(key) : name;
}

export function genreName(tag: string): string {
  const key = Object.hasOwn(GENRE_KEYS, tag) ? GENRE_KEYS[tag] : undefined;
  if (key) return lookupString(key);
  return Object.hasOwn(FIXED_GENRE_NAMES, tag) ? FIXED_GENRE_NAMES[tag]! : tag;
}

let collator: { code: string; compare: (a: string, b: string) => number } | null = null;

/**
 * Locale-aware comparison of translated names, for country and genre lists.
 * A stored code of earlier versions ("419") is mapped first; a code the
 * collation does not know sorts with the default collation.
 */
export function compareNames(a: string, b: string): number {
  if (collator?.code !== currentLanguage) {
    let compare: (a: string, b: string) => number;
    try {
      compare = new Intl.Collator(currentLanguage ? tableCode(currentLanguage) : undefined).compare;
    } catch {
      compare = new Intl.Collator().compare;
    }
    collator = { code: currentLanguage, compare };
  }
  return collator.compare(a, b);
}

export function sortCountries<T>(items: T[], nameOf: (item: T) => string): T[] {
  return items.sort((a, b) => compareNames(countryName(nameOf(a)), countryName(nameOf(b))));
}

export function sortGenres<T>(items: T[], tagOf: (item: T) => string): T[] {
  return items.sort((a, b) => compareNames(genreName(tagOf(a)), genreName(tagOf(b))));
}

/**
 * Picks the start language: the stored code, else (the first start) the table
 * that best serves the desktop's languages, English when none does.
 */
export function chooseLanguage(desktopLanguages: readonly string[] = shellConfig().desktopLanguages): string {
  const stored = syncedStore("languageCode").get("languageCode");
  if (stored !== null && stored !== "") {
    currentLanguage = String(stored);
    return currentLanguage;
  }
  currentLanguage = desktopTable(desktopLanguages);
  localSettings.set("languageCode", currentLanguage);
  roamingSettings.set("languageCode", currentLanguage);
  return currentLanguage;
}

export function tableCode(code: string): string {
  return Object.hasOwn(LANGUAGE_ALIASES, code) ? LANGUAGE_ALIASES[code]! : code;
}

/** Reads a table's text; null when it is not a JSON object of texts. */
function parseTable(text: string): Record<string, string> | null {
  try {
    const parsed: unknown = JSON.parse(text);
    return parsed && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as Record<string, string>) : null;
  } catch {
    return null;
  }
}

/**
 * Loads a language's table. A table that cannot be had, or that does not parse,
 * falls back to English: a broken translation must not leave the page showing raw keys.
 */
export async function loadStrings(code: string): Promise<void> {
  const mapped = tableCode(code);
  let text: string;
  try {
    const answer = await OSapi.requestFileStatus(`system/strings/${mapped}/resources.resjson`);
    // The asset table answers a missing table with 404; that is a missing table, not an empty one.
    if (answer.status !== 200) throw new Error(`string table ${mapped}: status ${answer.status}`);
    text = answer.text;
  } catch (error) {
    if (mapped !== "en") return loadStrings("en");
    throw error;
  }
  const parsed = parseTable(text);
  if (parsed) {
    showTable(mapped, parsed);
    return;
  }
  if (mapped !== "en") {
    return loadStrings("en");
  }
  showTable("en", {});
}

// Screen readers pick their voice, and the engine its glyphs (CJK), by the page's language.
function showTable(code: string, next: Record<string, string>): void {
  table = next;
  shownTable = code;
  document.documentElement.lang = code;
}

/** Test helper and later language tables: replace the loaded table directly (as the table of `code`). */
export function setStringTable(next: Record<string, string>, code = "en"): void {
  table = next;
  shownTable = code;
}

function setIcon(element: Element | null, symbol: string): void {
  const use = element?.querySelector("use");
  if (!use) return;
  use.setAttribute("href", `#${symbol}`);
}

const BODY_TEXTS: [string, string][] = [
  ["notificationDismissButton", "button.close"],
  ["notificationDontShowAgain", "button.dontShowAgain"],
  ["addCategoryBtn", "user.add"],
  ["closeCategoryName", "button.cancel"],
  ["regionmodeLabel", "title.browse"],
  ["favmodeLabel", "title.favorites"],
  ["settingsLabel", "title.settings"],
  ["searchLabel", "title.search"],
  ["noticesearch", "search.notice"],
];
const BODY_MENU_ITEMS: [string, string][] = [
  ["favoritesli", "title.favorites"],
  ["savedsongsli", "title.savedSongs"],
  ["historyli", "title.history"],
];
const BODY_TITLES: [string, string][] = [
  ["editCategoriesButton", "user.manageFavs"],
  ["playButton", "player.play"],
  ["volumeslider", "player.volume"],
  ["volumesymbol", "player.volume"],
  ["saveSongButton", "user.addSong"],
  ["searchLyricsButton", "user.searchLyrics"],
  ["songSocialShare", "player.shareSong"],
];

function applyBody(): void {
  const byId = (id: string) => document.getElementById(id);
  setIcon(byId("backbutt"), rightToLeft ? "backAndroidRTL" : "backAndroid");
  for (const [id, key] of BODY_TEXTS) {
    const element = byId(id);
    if (element) element.textContent = lookupString(key);
  }
  for (const [id, key] of BODY_MENU_ITEMS) {
    const item = byId(id);
    if (!item) continue;
    const caption = item.getElementsByClassName("menuCaption")[0];
    if (caption) caption.textContent = lookupString(key);
    item.setAttribute("aria-label", lookupString(key));
  }
  const categoryInput = byId("categoryNameInput") as HTMLInputElement | null;
  if (categoryInput) categoryInput.placeholder = lookupString("user.categoryName");
  for (const [id, key] of BODY_TITLES) {
    const element = byId(id);
    if (element) element.title = lookupString(key);
  }
}

export const PROPERTY_NAMES = ["value", "textContent", "placeholder", "title", "innerHTML", "aria-label"] as const;
export type ResProperty = (typeof PROPERTY_NAMES)[number];
// Quote a property name only where it stands as a name (after "{" or ","), never
// inside a key such as 'title.browse'.
const NAME_POSITION = new RegExp(`([{,]\\s*)(${PROPERTY_NAMES.join("|")})(\\s*:)`, "g");

/** Reads the relaxed notation of a data-win-res attribute; null when it cannot be read. */
export function parseResAttribute(text: string): Partial<Record<ResProperty, string>> | null {
  const json = text.replace(NAME_POSITION, '$1"$2"$3').replaceAll("'", '"');
  try {
    const parsed: unknown = JSON.parse(json);
    return parsed && typeof parsed === "object" ? (parsed as Partial<Record<ResProperty, string>>) : null;
  } catch {
    return null;
  }
}

/** The count an element's keys are said for ("data-win-n"); null when its keys have no plural variants. */
function countOf(element: Element): number | null {
  const attribute = element.getAttribute("data-win-n");
  if (attribute === null || attribute.trim() === "") return null;
  const count = Number(attribute);
  return Number.isFinite(count) ? count : null;
}

/**
 * Sets the element's properties from their keys; `onlyKnown` leaves a property whose key the table lacks alone.
 * An element with "data-win-n" names keys with plural variants, said for that count.
 */
function fill(element: Element, spec: Partial<Record<ResProperty, string>>, onlyKnown = true): void {
  const count = countOf(element);
  for (const [property, key] of Object.entries(spec)) {
    if (typeof key !== "string") continue;
    if (onlyKnown && !(count === null ? hasString(key) : hasCountString(key))) continue;
    const text = count === null ? lookupString(key) : countString(key, count);
    if (property === "aria-label") element.setAttribute("aria-label", text);
    else if ((PROPERTY_NAMES as readonly string[]).includes(property)) {
      (element as unknown as Record<string, string>)[property] = text;
    }
  }
}

/**
 * Lays out an element whose text is one sentence with values in it
 * ("data-win-template" names the key, "Using ~{rate} Kbps"): the text around
 * the placeholders becomes text nodes, each "{name}" the element's child with
 * "data-win-slot" name, so the language decides the order and the values keep
 * their elements. A slot the text does not name stays, at the end.
 */
function layOut(element: Element): void {
  const key = element.getAttribute("data-win-template") ?? "";
  if (!hasString(key)) return;
  const slots = new Map<string, Element>();
  for (const child of element.children) {
    const name = child.getAttribute("data-win-slot");
    if (name) slots.set(name, child);
  }
  const nodes: Node[] = [];
  lookupString(key)
    .split(/\{([A-Za-z0-9_]+)\}/)
    .forEach((piece, index) => {
      const slot = index % 2 === 1 ? slots.get(piece) : undefined;
      if (slot) {
        nodes.push(slot);
        slots.delete(piece);
      } else if (index % 2 === 1) nodes.push(document.createTextNode(`{${piece}}`));
      else if (piece) nodes.push(document.createTextNode(piece));
    });
  element.replaceChildren(...nodes, ...slots.values());
}

function applyElement(root: Element): void {
  if (root.hasAttribute("data-win-res")) {
    const own = parseResAttribute(root.getAttribute("data-win-res") ?? "");
    if (own) fill(root, own);
  }
  for (const element of root.querySelectorAll("[data-win-res]")) {
    const spec = parseResAttribute(element.getAttribute("data-win-res") ?? "");
    if (spec) fill(element, spec);
  }
  if (root.hasAttribute("data-win-template")) layOut(root);
  for (const element of root.querySelectorAll("[data-win-template]")) layOut(element);
}

/**
 * Gives an element texts by key and records the keys on it, so that a later
 * language change puts the same texts in the new language (for elements whose
 * key changes with their state, such as the favourite button).
 */
export function putStrings(element: Element | null, spec: Partial<Record<ResProperty, string>>, count?: number): void {
  if (!element) return;
  const notation = Object.entries(spec)
    .map(([property, key]) => `'${property}': '${key}'`)
    .join(", ");
  element.setAttribute("data-win-res", `{${notation}}`);
  if (count === undefined) element.removeAttribute("data-win-n");
  else element.setAttribute("data-win-n", String(count));
  fill(element, spec, false);
}

export function applyStrings(target: "body" | Element): void {
  if (target === "body") applyBody();
  else applyElement(target);
}

/**
 * Right-to-left mode for a right-to-left language that has its table; a
 * language without one shows English, which runs left to right.
 */
export function setDirection(code: string): void {
  const volume = document.getElementById("volumeslider");
  const headerDashboard = document.getElementById("headerDashboard");
  if (RTL_LANGUAGES.has(tableCode(code)) && hasTable(code)) {
    rightToLeft = true;
    document.documentElement.dir = "rtl";
    headerDashboard?.setAttribute("dir", "ltr");
    document.body.setAttribute("dir", "rtl");
    pointBackButtons();
    if (!document.getElementById("rtlcss")) {
      const link = document.createElement("link");
      link.id = "rtlcss";
      link.rel = "stylesheet";
      link.href = "system/styles/rtl.css";
      document.head.appendChild(link);
    }
    return;
  }
  rightToLeft = false;
  document.documentElement.dir = "ltr";
  volume?.removeAttribute("dir");
  headerDashboard?.removeAttribute("dir");
  document.body.removeAttribute("dir");
  document.getElementById("rtlOtherscss")?.remove();
  document.getElementById("rtlcss")?.remove();
  pointBackButtons();
}

// The page's back buttons, the overlay's and the dashboard's among them, point the way the page runs.
const BACK_BUTTONS = ["backbutt", "owBackbutton", "backbuttDashboard"];
function pointBackButtons(): void {
  for (const id of BACK_BUTTONS) setIcon(document.getElementById(id), rightToLeft ? "backAndroidRTL" : "backAndroid");
}

const textsListeners = new Set<() => void>();

/** Views that composed texts from the table rebuild them after a language change. */
export function onTextsChanged(listener: () => void): () => void {
  textsListeners.add(listener);
  return () => textsListeners.delete(listener);
}

export async function changeLanguage(code: string, byUser: boolean): Promise<void> {
  cancelSync("languageCode");
  currentLanguage = code;
  if (byUser) writeSynced("languageCode", code);
  setDirection(code);
  await loadStrings(code);
  applyStrings("body");
  applyStrings(document.body);
  for (const listener of textsListeners) listener();
  const panel = document.getElementById("settingsCentered");
  if (panel && panel.style.display !== "none") document.getElementById("setts1Tab")?.click();
}

/**
 * The settings panel's note under the language list: shown only for
 * machine-translated languages, and never over English texts (a language
 * without its table shows English).
 */
export function showLanguageDescription(code: string): void {
  const note = document.getElementById("langDescription");
  if (!note) return;
  const entry = LANGUAGES.find((item) => item.code === tableCode(code));
  note.textContent = entry?.machineTranslated && hasTable(code) ? MACHINE_TRANSLATED_NOTE : "";
}
