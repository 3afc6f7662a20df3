// Interim views that browsing needs before their own modules exist: a plain
// connection notice (the notices module replaces it) and a plain genres menu
// (replaced once the genres-menu template is read into `genreblock`).
import { GENRE_KEYS } from "../runtime/languages";
import { genreName, lookupString, sortGenres } from "../runtime/strings";
import { byId, setDisplay } from "./dom";

const REASON_KEYS: Readonly<Record<string, string>> = {
  cantConnect: "notice.connectionFailed",
  tooMany: "notice.429",
  deadApi: "notice.apiDisabled",
  nosearchresults: "search.notFound",
  listUnreadable: "notice.listUnreadable",
};

/** Shows the reason's text in the general notice; nothing is logged. */
export function showConnectionNotice(reason: string): void {
  const notice = byId("noticegeneral");
  if (!notice) return;
  const key = REASON_KEYS[reason];
  notice.textContent = key ? lookupString(key) : reason;
  notice.dataset.reason = reason;
  setDisplay(notice, "block");
}

/**
 * A genres menu with the home country and one entry per genre, built when
 * no genres-menu template has filled the slot.
 */
export function ensureGenresMenu(choose: (genre: string) => void): boolean {
  if (byId("genremenu")) return true;
  const slot = byId("genreblock");
  if (!slot) return false;
  const menu = document.createElement("section");
  menu.id = "genremenu";
  menu.className = "genremenus floatingPanel light-mode";
  Object.assign(menu.style, { top: "58px", right: "200px", width: "260px", maxHeight: "calc(100vh - 92px)", overflowY: "auto", padding: "6px" });
  const entry = (id: string, genre: string, text: string) => {
    const item = document.createElement("div");
    item.className = "userMenuItem";
    item.tabIndex = 0;
    item.dataset.genre = genre;
    if (id) item.id = id;
    item.textContent = text;
    item.addEventListener("click", () => choose(genre));
    item.addEventListener("keyup", (e) => {
      if (e.key === "Enter" || e.key === " ") choose(genre);
    });
    return item;
  };
  menu.appendChild(entry("countrygenreli", "currentcountry", lookupString("settings.initialView.myCountry")));
  // One entry per label: single-tag keys only, the first key of each label.
  const byLabel = new Map<string, string>();
  for (const [key, label] of Object.entries(GENRE_KEYS)) {
    if (!key.includes(",") && !byLabel.has(label)) byLabel.set(label, key);
  }
  const genres = sortGenres([...byLabel.values()], (key) => key);
  for (const genre of genres) menu.appendChild(entry("", genre, genreName(genre)));
  slot.appendChild(menu);
  return true;
}
