// The dashboard's favourite button against the favourites store: signed in,
// the station answer's flag tells; signed out, the local list file does.
import { session } from "../runtime/session";
import { addLocalFavourite, isLocalFavourite, removeLocalFavourites } from "../service/favourites";
import type { StationRecord } from "../service/stations";
import { selectedIndex } from "../views/dom";
import { currentLocation, reloadCurrentLocation } from "../views/navigation";

export async function isFavourite(station: StationRecord, answerFlag: unknown): Promise<boolean> {
  return session.signedIn ? Number(answerFlag ?? 0) !== 0 : isLocalFavourite(station.id);
}

export async function addFavourite(station: StationRecord): Promise<void> {
  if (session.signedIn) throw new Error("account favourites are not available yet");
  await addLocalFavourite(station);
}

export async function removeFavourite(station: StationRecord): Promise<void> {
  if (session.signedIn) throw new Error("account favourites are not available yet");
  await removeLocalFavourites([station.id]);
}

/** Rebuilds the favourites list when the favourites tab shows it. */
export function refreshShownFavourites(): void {
  if (selectedIndex() === 1 && currentLocation() === "favorites") void reloadCurrentLocation().catch(() => {});
}
