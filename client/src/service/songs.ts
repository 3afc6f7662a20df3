// Saved songs: the list file "songs.json" signed out, the account's list
// ("AS", "RSO", "RSS") signed in. A signed-out song has no id of its own: the
// time it was saved (`t`) stands for one.
import { session } from "../runtime/session";
import { localSettings } from "../runtime/settings";
import { appState } from "../runtime/state";
import { markListChanged, readListEntries, writeListFile } from "./listCache";
import { changeLocalList, postListChange } from "./listChanges";
import { idList } from "./fields";
import type { SavedSong } from "./stations";

const FILE = "songs.json";

const isSong = (value: unknown): value is SavedSong => !!value && typeof value === "object" && !Array.isArray(value);
const sameSong = (entry: unknown, song: string, artist: string): boolean =>
  isSong(entry) && String(entry.s) === song && String(entry.a) === artist;

function setSongCount(count: number): void {
  appState.totalSongs = count;
  localSettings.set("totalSongs", count);
}

/** One read-change-write of the file; a file that is not a list was set aside and starts anew. */
function changeSongs(change: (songs: unknown[]) => unknown[] | null): Promise<void> {
  return changeLocalList(FILE, async () => {
    const read = await readListEntries(FILE);
    const songs = read === null || read === false ? [] : read;
    const next = change(songs);
    if (next === null) return;
    await writeListFile(FILE, JSON.stringify(next));
    setSongCount(next.length);
  });
}

function songsChanged(ts: number | string | boolean | null): void {
  markListChanged("songs", ts ?? Date.now());
}

/** Saves the song; saving it again moves it to the end with the time now. */
export async function saveSong(song: string, artist: string, stationId: number, now = Date.now()): Promise<void> {
  if (session.signedIn) {
    const answer = await postListChange("AS", [
      ["song", song, true],
      ["artist", artist, true],
      ["idradio", stationId],
    ]);
    if (answer.changed) songsChanged(answer.ts);
    return;
  }
  await changeSongs((songs) => [...songs.filter((entry) => !sameSong(entry, song, artist)), { s: song, a: artist, i: stationId, t: now }]);
}

/** Removes one song by title and artist. */
export async function removeSong(song: string, artist: string, stationId: number): Promise<void> {
  if (session.signedIn) {
    const answer = await postListChange("RSO", [
      ["song", song, true],
      ["artist", artist, true],
      ["idradio", stationId],
    ]);
    if (answer.changed) songsChanged(answer.ts);
    return;
  }
  await changeSongs((songs) => {
    const kept = songs.filter((entry) => !sameSong(entry, song, artist));
    return kept.length === songs.length ? null : kept;
  });
}

/** Removes several songs: the service's song ids signed in, the times saved (`t`) signed out. */
export async function removeSongs(ids: readonly (number | string)[]): Promise<void> {
  if (ids.length === 0) return;
  if (session.signedIn) {
    const answer = await postListChange("RSS", [["stringids", idList(ids)]]);
    if (answer.changed) songsChanged(answer.ts);
    return;
  }
  const wanted = new Set(ids.map(String));
  await changeSongs((songs) => {
    const kept = songs.filter((entry) => !(isSong(entry) && wanted.has(String(entry.t))));
    return kept.length === songs.length ? null : kept;
  });
}
