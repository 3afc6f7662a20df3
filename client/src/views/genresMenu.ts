// The browse menu read from its template: the home country, high-quality
// streams, the A–Z country index and the collapsible genre sections.
// Choosing an entry navigates the browse tab; navigation closes the menu.
import { appState } from "../runtime/state";
import { applyStrings, compareNames, countryName, formatString, genreName, lookupString } from "../runtime/strings";
import { failureReason, loadCountries } from "../service/catalogue";
import { flagAddress, type CountryItem } from "../service/stations";
import { byId, setDisplay } from "./dom";
import { setIcon } from "./icons";
import { transitionWait } from "./motion";
import { navigateTo } from "./navigation";
import { fillSlotOnce } from "./skeleton";

export interface GenresMenuParts {
  /** The connection notice for a failed index request. */
  showNotice?: (reason: string) => void;
}

let parts: GenresMenuParts = {};

export function installGenresMenu(next: GenresMenuParts): void {
  parts = next;
}

const SECTION_STEP_MS = 150;
const menu = () => byId("genremenu");

// ---------------------------------------------------------------- captions

/** Entries without a string key show their genre's name (names that are the same in every language). */
function writeFixedNames(root: ParentNode): void {
  for (const caption of root.querySelectorAll<HTMLElement>(".genreFixedName")) {
    const genre = caption.closest<HTMLElement>("[data-genre]")?.dataset.genre ?? "";
    caption.textContent = genreName(genre);
  }
}

/** The first entry: "Homepage ({country})", or "Homepage" while no home country is known. */
export function writeHomeCountryEntry(): void {
  const entry = byId("countrygenreli");
  if (!entry) return;
  const country = appState.cachedCurrentCountry;
  const text = country
    ? formatString("settings.initialView.myCountryNamed", { country: countryName(country) })
    : lookupString("settings.initialView.myCountry");
  setIcon(entry.querySelector("svg"), "browse");
  const caption = entry.querySelector(".menuCaption");
  if (caption) caption.textContent = text;
  entry.setAttribute("aria-label", text);
}

// ---------------------------------------------------------------- the index

/** Countries sorted by their displayed name; equal names keep the service's order. */
export function indexOrder(countries: readonly CountryItem[]): CountryItem[] {
  return countries
    .map((country, position) => ({ country, position, name: countryName(country.n) }))
    .sort((a, b) => compareNames(a.name, b.name) || a.position - b.position)
    .map((item) => item.country);
}

/**
 * One index entry; the service's names go in as text and data values only.
 * `position` is the country's place in the service's answer, kept for ties
 * when a language change sorts the entries again.
 */
export function indexEntry(country: CountryItem, position = 0): HTMLElement {
  const item = document.createElement("div");
  item.className = "genreEntry indexEntry";
  item.tabIndex = 0;
  item.setAttribute("role", "button");
  item.dataset.countryId = String(country.i);
  item.dataset.countryname = country.n;
  item.dataset.position = String(position);
  const flag = document.createElement("img");
  flag.className = "countryflagList";
  flag.draggable = false;
  flag.alt = "";
  flag.src = flagAddress(country.nen);
  const name = document.createElement("span");
  name.className = "menuCaption";
  name.textContent = countryName(country.n);
  item.append(flag, name);
  return item;
}

let indexLoad: Promise<void> | null = null;

/**
 * Fills the index section once: one request at a time, and none once it has
 * entries. A failure leaves it empty (the next opening asks again) and the
 * caption that says the index is loading.
 */
export function loadIndex(): Promise<void> {
  const section = byId("indexmenu");
  if (!section || section.childElementCount > 0) return Promise.resolve();
  if (indexLoad) return indexLoad;
  const caption = byId("indexLi")?.querySelector(".menuCaption") ?? null;
  if (caption) caption.textContent = lookupString("genres.indexLoading");
  indexLoad = (async () => {
    let countries: CountryItem[];
    try {
      countries = await loadCountries();
    } catch (error) {
      parts.showNotice?.(failureReason(error, "country"));
      return;
    }
    const position = new Map(countries.map((country, at) => [country, at]));
    const fragment = document.createDocumentFragment();
    for (const country of indexOrder(countries)) fragment.appendChild(indexEntry(country, position.get(country)));
    section.replaceChildren(fragment);
    if (caption) caption.textContent = lookupString("genres.index");
  })().finally(() => {
    indexLoad = null;
  });
  return indexLoad;
}

// ---------------------------------------------------------------- sections and choices

function toggleSection(header: HTMLElement): void {
  const section = byId(header.dataset.menu ?? "");
  const arrow = header.querySelector(".genremenuArrow");
  if (!section || !arrow) return;
  if (arrow.classList.contains("upsideArrow")) {
    section.style.removeProperty("opacity");
    section.style.removeProperty("transform");
    arrow.classList.remove("upsideArrow");
    header.setAttribute("aria-expanded", "false");
    setTimeout(() => {
      // Opened again within the step: it stays.
      if (!arrow.classList.contains("upsideArrow")) setDisplay(section, "none");
    }, transitionWait(SECTION_STEP_MS));
    return;
  }
  setDisplay(section, "block");
  void section.offsetWidth;
  section.style.opacity = "1";
  section.style.transform = "translateY(0)";
  arrow.classList.add("upsideArrow");
  header.setAttribute("aria-expanded", "true");
  if (section.id === "indexmenu") void loadIndex();
}

function choose(entry: HTMLElement): void {
  const { genre, countryId, countryname } = entry.dataset;
  if (genre === "menu") {
    toggleSection(entry);
    return;
  }
  if (genre === "currentcountry") void navigateTo("country", { countryname: "ask", id: 0 });
  else if (genre) void navigateTo("genre", { genre });
  else if (countryId) void navigateTo("country", { countryname: countryname ?? "", id: countryId });
}

function wire(root: HTMLElement): void {
  const entryOf = (event: Event) => (event.target as Element | null)?.closest<HTMLElement>(".genreEntry") ?? null;
  root.addEventListener("click", (event) => {
    const entry = entryOf(event);
    if (entry) choose(entry);
  });
  root.addEventListener("keydown", (event) => {
    if (event.key !== "Enter" && event.key !== " ") return;
    const entry = entryOf(event);
    if (!entry) return;
    event.preventDefault();
    choose(entry);
  });
}

let reading: Promise<boolean> | null = null;

/** Reads the template into its slot the first time; false when it cannot be read. */
export function prepareGenresMenu(): Promise<boolean> {
  if (menu()) return Promise.resolve(true);
  reading ??= fillSlotOnce("genreblock", "genresMenu.html").then((slot) => {
    reading = null;
    const root = menu();
    if (!slot || !root) return false;
    applyStrings(root);
    writeFixedNames(root);
    wire(root);
    return true;
  });
  return reading;
}

/** Closing the menu: back at its top; opened sections stay open for the next opening. */
export function resetGenresMenu(): void {
  const root = menu();
  if (root) root.scrollTop = 0;
}

/** A language change: the captions composed here follow the new table, and the index its collation. */
export function retranslateGenresMenu(): void {
  const root = menu();
  if (!root) return;
  writeFixedNames(root);
  writeHomeCountryEntry();
  const entries = Array.from(root.querySelectorAll<HTMLElement>("#indexmenu > .indexEntry"), (entry) => {
    const name = countryName(entry.dataset.countryname ?? "");
    const caption = entry.querySelector(".menuCaption");
    if (caption) caption.textContent = name;
    return { entry, name, position: Number(entry.dataset.position) || 0 };
  });
  if (entries.length < 2) return;
  entries.sort((a, b) => compareNames(a.name, b.name) || a.position - b.position);
  byId("indexmenu")?.append(...entries.map((item) => item.entry));
}

/**
 * The genres a starting view can be: every entry's genre key except the
 * group headers and the home country, sorted by displayed name.
 */
export async function offeredGenres(): Promise<{ value: string; text: string }[]> {
  const options = [{ value: "0", text: lookupString("settings.initialView.pickGenreOption") }];
  if (!(await prepareGenresMenu())) return options;
  const keys = new Set<string>();
  for (const entry of menu()?.querySelectorAll<HTMLElement>("[data-genre]") ?? []) {
    const genre = entry.dataset.genre ?? "";
    if (genre && genre !== "menu" && genre !== "currentcountry") keys.add(genre);
  }
  const sorted = [...keys].map((key) => ({ value: key, text: genreName(key) })).sort((a, b) => compareNames(a.text, b.text));
  return [...options, ...sorted];
}
