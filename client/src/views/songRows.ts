// Saved songs as rows: title, artist, the day it was saved, and buttons that
// search the song on a video site, search its lyrics, and (signed out) remove it.
import { OSapi } from "../runtime/osapi";
import { session } from "../runtime/session";
import { formatDateTime, formatString, lookupString } from "../runtime/strings";
import { removeSong } from "../service/songs";
import { historyTime, type SavedSong, type ServiceSong } from "../service/stations";
import { byId } from "./dom";
import type { InputMode, SavedSongs, SelectionMode } from "./parts";

// The day a song was saved, as the interface language writes a short date.
const DAY: Intl.DateTimeFormatOptions = { year: "numeric", month: "numeric", day: "numeric" };

export interface SongRowParts {
  input?: Pick<InputMode, "keyboardMode">;
  selection?: Pick<SelectionMode, "toggleSong">;
  /** Removal of a signed-out user's saved song; the saved-songs store's own by default. */
  songs?: Pick<SavedSongs, "remove">;
}

let parts: SongRowParts = {};

export function installSongRows(next: SongRowParts): void {
  parts = next;
}

const FEATURING_CUTS = [" (feat.", " feat.", " feat", "(feat.", "feat.", "feat"];

/** The title part a lyrics search uses: everything before a featuring credit. */
export function lyricsTitle(title: string): string {
  let out = title;
  for (const cut of FEATURING_CUTS) {
    const at = out.indexOf(cut);
    if (at >= 0) out = out.slice(0, at);
  }
  return out;
}

export const videoSearchAddress = (title: string, artist: string): string =>
  `https://www.youtube.com/results?search_query=${encodeURIComponent(title.trim())}%20${encodeURIComponent(artist.trim())}`;

export const lyricsSearchAddress = (title: string, artist: string): string =>
  `https://www.google.com/search?q=${encodeURIComponent(lyricsTitle(title))}%20${encodeURIComponent(`${artist.trim()} lyrics`)}`;

type Song = SavedSong | ServiceSong;

const storeRemoval: Pick<SavedSongs, "remove"> = { remove: (title, artist) => removeSong(title, artist, 0) };

function onRowActivate(row: HTMLElement): void {
  if (row.classList.contains("tileChecks")) {
    parts.selection?.toggleSong(row);
    return;
  }
  if (parts.input?.keyboardMode()) row.querySelector<HTMLElement>("button")?.focus();
}

/**
 * One group of rows. `onRemoved` runs after a signed-out removal, so the
 * list can be shown again.
 */
export async function buildSongRows(songs: readonly Song[], onRemoved: () => void = () => {}): Promise<DocumentFragment> {
  const fragment = document.createDocumentFragment();
  const group = document.createElement("div");
  group.className = "newGroup bigGroup";
  const proto = document.createElement("div");
  proto.className = "savedSong";
  proto.innerHTML = byId("st")?.innerHTML ?? "";
  const videoTip = formatString("player.searchOn", { site: "Youtube" });
  for (const song of songs) {
    // An answer may hold a null or a number among its songs: it has no row.
    if (typeof song !== "object" || song === null) continue;
    const row = proto.cloneNode(true) as HTMLElement;
    const title = String(song.s ?? "");
    const artist = String(song.a ?? "");
    // A signed-out song has no id of its own: the time it was saved stands for one.
    row.dataset.id = String(session.signedIn ? song.i : song.t);
    row.tabIndex = 0;
    const spans = row.querySelectorAll(".songText span, .songText b");
    if (spans[0]) spans[0].textContent = title;
    if (spans[1]) spans[1].textContent = artist;
    const time = row.querySelector(".songTime");
    if (time) time.textContent = formatDateTime(historyTime(song.t), DAY);

    const video = row.querySelector<HTMLButtonElement>(".ytSearchButtonSongs");
    if (video) {
      video.title = videoTip;
      video.addEventListener("click", (e) => {
        e.stopPropagation();
        OSapi.openExternal(videoSearchAddress(title, artist)).catch(() => {});
      });
    }
    const lyrics = row.querySelector<HTMLButtonElement>(".searchLyricsButton");
    if (lyrics) {
      lyrics.title = lookupString("user.searchLyrics");
      lyrics.addEventListener("click", (e) => {
        e.stopPropagation();
        OSapi.openExternal(lyricsSearchAddress(title, artist)).catch(() => {});
      });
    }
    const remove = row.querySelector<HTMLButtonElement>(".removeSongButton");
    const songs = parts.songs ?? storeRemoval;
    if (remove && session.signedIn) remove.remove();
    else if (remove) {
      remove.title = lookupString("user.delSong");
      remove.addEventListener("click", (e) => {
        e.stopPropagation();
        remove.classList.add("disabledRadioButton");
        songs.remove(title, artist).then(onRemoved, () => remove.classList.remove("disabledRadioButton"));
      });
    }
    row.addEventListener("click", () => onRowActivate(row));
    row.addEventListener("keyup", (e) => {
      if (e.key === "Enter" || e.key === " ") onRowActivate(row);
    });
    row.addEventListener("keydown", (e) => {
      if (e.key === " " && e.target === row) e.preventDefault();
    });
    group.appendChild(row);
  }
  fragment.appendChild(group);
  return fragment;
}
