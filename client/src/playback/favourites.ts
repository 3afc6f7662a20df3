// The dashboard's favourite button against the favourites store: signed in,
// the station answer's flag tells; signed out, the local list file does.
import { session } from "../runtime/session";
import { appState } from "../runtime/state";
import { callService } from "../service/callService";
import { addFavourite as addToFavourites, isLocalFavourite, removeFavourites } from "../service/favourites";
import { fieldString } from "../service/fields";
import { sameId, type StationGroup, type StationRecord } from "../service/stations";
import { selectedIndex } from "../views/dom";
import { currentLocation, reloadCurrentLocation } from "../views/navigation";

export async function isFavourite(station: StationRecord, answerFlag: unknown): Promise<boolean> {
  return session.signedIn ? Number(answerFlag ?? 0) !== 0 : isLocalFavourite(station.id);
}

/**
 * Whether the station is a favourite when no station answer says so (the session
 * changed while it was on the dashboard): signed in, the account's list is asked.
 */
export async function isFavouriteNow(station: StationRecord): Promise<boolean> {
  if (!session.signedIn) return isLocalFavourite(station.id);
  const fields = fieldString("RF", [
    ["cid", appState.cachedCurrentCountryId],
    ["lastUpdated", "INIT", true],
  ]);
  const reply = await callService("GET", fields, true, null, true);
  const groups = Array.isArray(reply.json) ? (reply.json as StationGroup[]) : [];
  return groups.some((g) => Array.isArray(g?.ch) && g.ch.some((e) => sameId(e?.id, station.id)));
}

/** Rejects when the station was not added (the button then keeps its add form). */
export function addFavourite(station: StationRecord): Promise<void> {
  return addToFavourites(station);
}

/** Rejects when the station was not removed (the button then keeps its remove form). */
export function removeFavourite(station: StationRecord): Promise<void> {
  return removeFavourites([station.id]);
}

/** Rebuilds the favourites list when the favourites tab shows it. */
export function refreshShownFavourites(): void {
  if (selectedIndex() === 1 && currentLocation() === "favorites") void reloadCurrentLocation().catch(() => {});
}
