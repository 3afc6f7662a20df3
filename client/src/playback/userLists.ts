// The user's lists around the player: each station start goes into the
// history, the player bar's song button saves and removes the song playing
// now, and a sign-in or sign-out switches every list to the other mode's.
import { onSessionChange, session } from "../runtime/session";
import { putStrings } from "../runtime/strings";
import { recountLocalFavourites } from "../service/favourites";
import { recordStationOpened, recountLocalHistory } from "../service/history";
import { removeSong, saveSong } from "../service/songs";
import { currentStation } from "../service/stations";
import { byId, selectedIndex } from "../views/dom";
import { iconOf, setIcon } from "../views/icons";
import { currentLocation, reloadCurrentLocation, tabView } from "../views/navigation";
import type { Emitter, PlayerEvents } from "./events";
import { refreshFavouriteButton } from "./dashboard";
import { Timers } from "./timers";

const timers = new Timers<"songForm">();
const songButton = () => byId("saveSongButton");

/** The button's two forms: save the song playing now, or remove it again. */
function setSongForm(saved: boolean): void {
  const button = songButton();
  if (!button) return;
  setIcon(button, saved ? "removeSong" : "addSong");
  const key = saved ? "user.delSong" : "user.addSong";
  putStrings(button, { title: key, "aria-label": key });
}

const songsShown = (): boolean => selectedIndex() === 1 && currentLocation() === "songs";

let songBusy = false;

/**
 * The song button: saves the song of the now-playing line, or removes it when the
 * button shows its remove form. The form changes only once the change is done.
 */
export async function toggleSavedSong(): Promise<void> {
  const button = songButton();
  if (!button || songBusy) return;
  const song = (byId("ytSearchButton")?.dataset.song ?? currentStation.song).trim();
  const artist = (byId("ytSearchButton")?.dataset.artist ?? currentStation.artist).trim();
  if (!song) return;
  const saved = iconOf(button) === "removeSong";
  songBusy = true;
  button.classList.add("disabledRadioButton");
  try {
    if (saved) {
      await removeSong(song, artist, currentStation.id);
      timers.cancel("songForm");
      setSongForm(false);
    } else {
      await saveSong(song, artist, currentStation.id);
      timers.after("songForm", 200, () => setSongForm(true));
    }
    if (songsShown()) void reloadCurrentLocation().catch(() => {});
  } catch {
    // Not changed (its notice is up): the button keeps its form.
  } finally {
    songBusy = false;
    button.classList.remove("disabledRadioButton");
  }
}

/** The favourites tab's lists belong to the mode that was left: show the new mode's. */
function switchLists(): void {
  tabView.favouritesKind = "";
  if (selectedIndex() === 1 && ["favorites", "history", "songs"].includes(currentLocation())) {
    void reloadCurrentLocation().catch(() => {});
  }
}

function sessionChanged(): void {
  timers.cancel("songForm");
  setSongForm(false);
  if (!session.signedIn) {
    // The signed-out files were kept: the counters come from them again.
    void recountLocalFavourites();
    void recountLocalHistory();
  }
  switchLists();
  void refreshFavouriteButton();
}

/** Subscribes the history to station starts and the lists to session changes; returns the unsubscribe. */
export function installUserLists(events: Emitter<PlayerEvents>): () => void {
  const offs = [
    events.on("stationLoaded", ({ station }) => void recordStationOpened(station).catch(() => {})),
    onSessionChange(sessionChanged),
  ];
  return () => {
    for (const off of offs) off();
    timers.cancelAll();
  };
}
