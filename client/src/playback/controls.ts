// The player bar's controls: the play button, the station-name label, the
// song search buttons and the save-song button.
import { OSapi } from "../runtime/osapi";
import { platform } from "../runtime/platform";
import { formatString } from "../runtime/strings";
import { currentStation } from "../service/stations";
import { byId } from "../views/dom";
import { goBack, navigateTo } from "../views/navigation";
import { dashboardFlags } from "./dashboardFlags";
import { _playRadio, claimFirstStart, togglePlayback } from "./engine";
import { player } from "./state";
import { setPlayHover } from "./playerBar";
import { attachVolumeHandlers } from "./volume";

/** The saved-songs module, when it is part of the build. */
export interface SavedSongControl {
  toggleSavedSong(): void;
}

// Enter, Space and both accept codes of the key maps (142, 195).
const ACTIVATE_KEYS = new Set([13, 32, 142, 195]);

export function playButtonAction(): void {
  if (claimFirstStart()) {
    const label = byId("radioname")?.textContent ?? "";
    if (label !== "Orvella" && currentStation.id > 0) {
      void _playRadio(currentStation.id, { stayOnView: true, animateLogo: true, autoplay: true });
      return;
    }
  }
  togglePlayback();
}

/** A click on the station name, the now-playing label or the state text. */
export function stationNameClicked(): void {
  if (dashboardFlags.shown) {
    void goBack().catch(() => {});
    return;
  }
  if (!currentStation.id) return;
  void navigateTo("dashboard").catch(() => {});
  if (player.nothingStarted) {
    // The saved station starts once the dashboard has opened.
    const id = currentStation.id;
    const wait = () => {
      if (dashboardFlags.shown && !dashboardFlags.transition) void _playRadio(id, { stayOnView: true, autoplay: true });
      else setTimeout(wait, 50);
    };
    setTimeout(wait, 50);
  }
}

/** The song with anything from "feat" on cut off, for a lyrics search. */
export function songForLyrics(song: string): string {
  return song.trim().replace(/( \(|\(| )?feat[\s\S]*$/, "");
}

export function videoSearchAddress(song: string, artist: string): string {
  return `https://www.youtube.com/results?search_query=${encodeURIComponent(song)}%20${encodeURIComponent(artist)}`;
}

export function lyricsSearchAddress(song: string, artist: string): string {
  return `https://www.google.com/search?q=${encodeURIComponent(songForLyrics(song))}%20${encodeURIComponent(artist)} lyrics`;
}

function currentSong(): { song: string; artist: string } {
  const yt = byId("ytSearchButton");
  return { song: yt?.dataset.song ?? currentStation.song, artist: yt?.dataset.artist ?? currentStation.artist };
}

export function attachPlayerHandlers(songs?: SavedSongControl): void {
  const play = byId("playButton");
  if (play) {
    play.addEventListener("mouseup", (event) => {
      if (event.button === 0) playButtonAction();
    });
    play.addEventListener("keyup", (event) => {
      if (ACTIVATE_KEYS.has(event.keyCode)) playButtonAction();
    });
    for (const type of ["mousedown", "mousemove", "focus"]) play.addEventListener(type, () => setPlayHover(true));
    for (const type of ["mouseleave", "blur"]) play.addEventListener(type, () => setPlayHover(false));
  }
  const bar = byId("playerBar");
  for (const id of ["radioname", "rnoLabels", "playerState"]) {
    const el = byId(id);
    el?.addEventListener("click", (event) => {
      // A link flashed in the state text (external player) is not a station click.
      if ((event.target as Element).closest("a")) return;
      stationNameClicked();
    });
    // The name and the song shown in its place take Enter and Space as a click.
    if (id !== "playerState") {
      el?.addEventListener("keyup", (event) => {
        if (event.keyCode === 13 || event.keyCode === 32) stationNameClicked();
      });
    }
    el?.addEventListener("mouseenter", () => {
      if (!platform.mobileUserAgent) bar?.classList.add("hoverPlayer");
    });
    el?.addEventListener("mouseleave", () => bar?.classList.remove("hoverPlayer", "activePlayer"));
    el?.addEventListener("mousedown", () => bar?.classList.add("activePlayer"));
    el?.addEventListener("mouseup", () => bar?.classList.remove("activePlayer"));
  }
  const yt = byId("ytSearchButton");
  if (yt) {
    yt.title = formatString("player.searchOn", { site: "Youtube" });
    yt.addEventListener("click", () => {
      const { song, artist } = currentSong();
      OSapi.openExternal(videoSearchAddress(song, artist)).catch(() => {});
    });
  }
  byId("searchLyricsButton")?.addEventListener("click", () => {
    const { song, artist } = currentSong();
    OSapi.openExternal(lyricsSearchAddress(song, artist)).catch(() => {});
  });
  if (songs) byId("saveSongButton")?.addEventListener("click", () => songs.toggleSavedSong());
  attachVolumeHandlers();
}
