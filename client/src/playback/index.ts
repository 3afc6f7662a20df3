// Playback's entry: the start-up hooks it fills and the handlers it attaches.
import { hooks, installHooks } from "../runtime/hooks";
import { appState } from "../runtime/state";
import { currentStation } from "../service/stations";
import { attachNoticeHandlers, retranslateNotice, showConnectionNotice, showNews } from "../views/notices";
import { attachPlayerHandlers } from "./controls";
import { _playRadio } from "./engine";
import { createMediaElement } from "./machine";
import { enterBackground, restartNowPlaying, setWindowFocused } from "./nowPlaying";
import { applyConnectionProfile } from "./profile";
import { showVolume } from "./volume";
import { showDeferredArtistImage } from "./artistImage";
import { startTileCaptions, stopTileCaptions } from "./tileCaptions";
import { connectPlaybackWithBrowsing } from "./wiring";

export { _playRadio, startStream, openStreamUrl, restartStream, resumePlayback, pausePlayback, togglePlayback } from "./engine";
export { toggleHighQuality, goLive } from "./engine";
export { _playing, _paused, _error, onConnecting, onStalled } from "./machine";
export { applyVolume } from "./volume";
export { flashPlayerBarMessage, playSoundEffect } from "./playerBar";
export { mediaState, MediaState } from "./state";
export { loadDashboard, openDashboard, closeDashboard, resetDashboard, fillDashboard } from "./dashboard";
export { showDashboardHeader, hideDashboardHeader } from "./dashboard";
export { setRateDisplay } from "./dataUsage";
export { setLiveSwitch, setHighQualityLook } from "./dashboardFlags";
export { reportStation, showQualityNotice, hideQualityNotice } from "./healer";
export { startNowPlaying, stopNowPlaying, pollNowPlaying, applyNowPlaying } from "./nowPlaying";
export { startTileCaptions, stopTileCaptions } from "./tileCaptions";
export { connectPlayback } from "./links";
export { checkServiceLoad } from "../service/status";
export { showConnectionNotice, showNews } from "../views/notices";

function startLastStation(): void {
  if (appState.savedRadioId > 0) void _playRadio(appState.savedRadioId, { stayOnView: true, autoplay: true });
}

function adoptLastStation(id: number, name: string): void {
  currentStation.id = id;
  currentStation.name = name;
}

/** Installs playback's start-up hooks; call after the views installed theirs. */
export function installPlayback(): void {
  connectPlaybackWithBrowsing();
  const viewHandlers = hooks.attachViewHandlers;
  const viewTexts = hooks.textsChanged;
  installHooks({
    textsChanged: () => {
      viewTexts();
      retranslateNotice();
    },
    createMediaElement: () => void createMediaElement(),
    showVolume,
    showConnectionNotice,
    showServiceNotice: showNews,
    enterBackground: () => {
      enterBackground();
      stopTileCaptions();
    },
    enterForeground: showDeferredArtistImage,
    restartNowPlaying,
    startLastStation,
    adoptLastStation,
    setDefaultConnectionProfiles: applyConnectionProfile,
    applyConnectionProfile,
    attachViewHandlers: () => {
      viewHandlers();
      attachPlayerHandlers();
      attachNoticeHandlers();
      window.addEventListener("blur", () => {
        setWindowFocused(false);
        stopTileCaptions(true);
      });
      window.addEventListener("focus", () => {
        setWindowFocused(true);
        startTileCaptions();
      });
    },
  });
}
