// Connects playback with browsing both ways: tiles, the player bar's station
// name and navigation reach the player; the player reaches lists, panels and
// navigation through browsing's published operations.
import { session } from "../service/session";
import { addLocalFavourite, isLocalFavourite, removeLocalFavourites } from "../service/favourites";
import { connectBrowsing } from "../views/browseLinks";
import { selectedIndex } from "../views/dom";
import { finishListView, hideLoading, showLoading } from "../views/listView";
import { currentLocation, goBack, navigateTo, reloadCurrentLocation, type LocationName } from "../views/navigation";
import { fillChangelog } from "../views/notices";
import { closePanel, closePanelsExcept, isPanelOpen, openPanel, togglePanel, type PanelName } from "../views/panels";
import { stationNameClicked } from "./controls";
import { closeDashboard, openDashboard } from "./dashboard";
import { dashboardFlags } from "./dashboardFlags";
import { _playRadio } from "./engine";
import { connectPlayback } from "./links";
import { activeProfile } from "./profile";
import { showArtistImage } from "./artistImage";
import { resetReportPanel } from "./reportPanel";
import { startTileCaptions, stopTileCaptions, tileCaptionVisible } from "./tileCaptions";
import { closeVolumeSlider } from "./volume";

const ignore = () => {};

export function connectPlaybackWithBrowsing(): void {
  connectBrowsing({
    _playRadio: (id) => void _playRadio(id),
    stationNameClicked,
    isDashboardShown: () => dashboardFlags.shown,
    openDashboard,
    closeDashboard,
    prepareReportPanel: resetReportPanel,
    fillChangelog,
    showRadioLogos: () => activeProfile().showRadioLogos,
    closeVolumeSlider,
    startTileCaptions,
    stopTileCaptions: () => stopTileCaptions(),
    tileCaptionVisible,
  });
  connectPlayback({
    startTileCaptions,
    stopTileCaptions,
    showArtistImage,
    showLoading,
    hideLoading,
    finishListView,
    navigateTo: (location) => void navigateTo(location as LocationName).catch(ignore),
    goBack: () => void goBack().catch(ignore),
    currentLocation,
    reloadCurrentLocation: () => void reloadCurrentLocation().catch(ignore),
    openPanel: (name) => openPanel(name as PanelName).catch(ignore),
    closePanel: (name, immediate) => closePanel(name as PanelName, immediate),
    togglePanel: (name) => void togglePanel(name as PanelName).catch(ignore),
    closePanelsExcept: (names) => closePanelsExcept(names as PanelName[]),
    isPanelOpen: (name) => isPanelOpen(name as PanelName),
    // Signed in, the answer's flag tells; signed out, the list file does.
    isFavourite: async (station, answerFlag) =>
      session.signedIn ? Number(answerFlag ?? 0) !== 0 : isLocalFavourite(station.id),
    addFavourite: async (station) => {
      if (session.signedIn) throw new Error("account favourites are not available yet");
      await addLocalFavourite(station);
    },
    removeFavourite: async (station) => {
      if (session.signedIn) throw new Error("account favourites are not available yet");
      await removeLocalFavourites([station.id]);
    },
    refreshShownFavourites: () => {
      if (selectedIndex() === 1 && currentLocation() === "favorites") void reloadCurrentLocation().catch(ignore);
    },
  });
}
