// Playback's entry: the player's commands, the subscriptions that make the
// modules around the engine follow the player, and what start-up calls.
import { appState } from "../runtime/state";
import { currentStation } from "../service/stations";
import { installAlarm } from "./alarm";
import { installArtistImage, showDeferredArtistImage, stopPanning } from "./artistImage";
import { attachPlayerHandlers, type SavedSongControl } from "./controls";
import { installDashboard, showDashboardHeader } from "./dashboard";
import { installDataFigures } from "./dataUsage";
import {
  _playRadio,
  dropStream,
  goLive,
  installEngine,
  pausePlayback,
  restartStream,
  resumePlayback,
  toggleHighQuality,
  type EngineParts,
} from "./engine";
import { playerEvents, type PlayerCommands } from "./events";
import { installHealer } from "./healer";
import { installImmersive, isImmersive, onWindowResize } from "./immersive";
import { createMediaElement, giveSilentClip } from "./machine";
import { installMediaSession, refreshMediaSession } from "./mediaSession";
import { enterBackground, installNowPlaying, restartNowPlaying, setWindowFocused } from "./nowPlaying";
import { applyConnectionProfile } from "./profile";
import { installSleepTimer } from "./sleepTimer";
import { installTicker } from "./ticker";
import { installTileCaptions, startTileCaptions, stopTileCaptions } from "./tileCaptions";
import { installUserLists, toggleSavedSong } from "./userLists";
import { installWakeLock, wakeLockVisibilityChanged } from "./wakeLock";
import { showVolume } from "./volume";
import { installZapping, onZappingResize, setZappingLayout, zap, zappingLayoutActive, type ZappingParts } from "./zapping";

export { _playRadio, startStream, openStreamUrl, restartStream, resumePlayback, pausePlayback, togglePlayback } from "./engine";
export { toggleHighQuality, goLive } from "./engine";
export { _playing, _paused, _error, onConnecting, onStalled } from "./machine";
export { applyVolume } from "./volume";
export { flashPlayerBarMessage } from "./playerBar";
export { playSoundEffect } from "../views/sound";
export { mediaState, MediaState } from "./state";
export { loadDashboard, openDashboard, closeDashboard, resetDashboard, fillDashboard } from "./dashboard";
export { showDashboardHeader, hideDashboardHeader } from "./dashboard";
export { setRateDisplay, dataUsedBytes } from "./dataUsage";
export { listenedSeconds } from "./ticker";
export { setLiveSwitch, setHighQualityLook } from "./dashboardFlags";
export { reportStation, showQualityNotice, hideQualityNotice } from "./healer";
export { startNowPlaying, stopNowPlaying, pollNowPlaying, applyNowPlaying } from "./nowPlaying";
export { startTileCaptions, stopTileCaptions } from "./tileCaptions";
export { toggleImmersive, leaveImmersive, isImmersive } from "./immersive";
export { wakeLockHeld } from "./wakeLock";
export { desktopActions } from "./mediaSession";
export { panningRuns } from "./artistImage";
export { playerEvents } from "./events";
export type { PlayerEvents, PlayerCommands, PlayOptions } from "./events";
export { alarmRinging, alarmFallbackRinging, alarmArmed, nextAlarmAt, snoozeAlarm, stopAlarm } from "./alarm";
export { startSleepTimer, cancelSleepTimer, sleepTimerSet, sleepTimerActive, prepareTimerMenu, openTimerMenu } from "./sleepTimer";
export { zap, toggleZappingMode, setZappingMode, setZappingLayout, zappingLayoutActive } from "./zapping";
export type { ZapDirection } from "./zapping";
export { checkServiceLoad } from "../service/status";
export { showConnectionNotice, showNews } from "../views/notices";

/** What the views and the observers of the player may ask it to do. */
export const playerCommands: PlayerCommands = {
  playStation: (id, options) => void _playRadio(id, options),
  restartStream,
  goLive,
  toggleHighQuality,
  zap: (direction, swipe) => zap(direction, swipe),
};

/** Modules that are not part of this build yet; each is optional. */
export interface PlaybackParts extends EngineParts {
  songs?: SavedSongControl;
  /** What zapping reads of the input and immersive modules. */
  zapping?: Pick<ZappingParts, "gestureAnimations" | "genreIndexShown" | "immersiveShown">;
}

let parts: PlaybackParts = {};

/**
 * Subscribes the healer, the dashboard, now playing, the ticker, the artist
 * picture and the tile captions to the player's events. Returns the
 * unsubscribe (tests install and remove it around each case).
 */
export function installPlayback(next: PlaybackParts = {}): () => void {
  parts = next;
  installEngine({ zappingLayoutWanted: zappingLayoutActive, ...next });
  installSleepTimer({ dropStream });
  installAlarm({ playStation: (id, options) => void _playRadio(id, options), dropStream, lastStationId: () => appState.savedRadioId });
  installZapping({ immersiveShown: isImmersive, ...next.zapping, playStation: _playRadio, showHeader: showDashboardHeader });
  const offs = [
    installHealer(playerEvents, playerCommands),
    installNowPlaying(playerEvents),
    installTicker(playerEvents),
    installArtistImage(playerEvents),
    installDashboard(playerEvents, playerCommands),
    installTileCaptions(playerEvents),
    installMediaSession(playerEvents, { resume: resumePlayback, pause: pausePlayback, zap: (direction) => zap(direction) }),
    installImmersive(playerEvents, {
      showDashboardHeader,
      zappingLayoutWanted: zappingLayoutActive,
      setZappingLayout: (on) => void setZappingLayout(on).catch(() => {}),
    }),
    installUserLists(playerEvents),
    installWakeLock(playerEvents),
    installDataFigures(),
  ];
  return () => {
    for (const off of offs) off();
    installEngine({});
    installSleepTimer(null);
    installAlarm(null);
    installZapping(null);
    parts = {};
  };
}

function startLastStation(): void {
  if (appState.savedRadioId > 0) void _playRadio(appState.savedRadioId, { stayOnView: true, autoplay: true });
}

function adoptLastStation(id: number, name: string): void {
  currentStation.id = id;
  currentStation.name = name;
}

function attachHandlers(): void {
  attachPlayerHandlers(parts.songs ?? { toggleSavedSong: () => void toggleSavedSong() });
  window.addEventListener("blur", () => {
    setWindowFocused(false);
    stopTileCaptions(true);
  });
  window.addEventListener("focus", () => {
    setWindowFocused(true);
    startTileCaptions();
  });
  window.addEventListener("resize", onWindowResize);
  window.addEventListener("resize", onZappingResize);
}

/** What start-up and the lifecycle call in the player. */
export const playbackStartup = {
  // Start-up gives the element its silent clip once the first list is on screen.
  createMediaElement: (): void => void createMediaElement({ clipLater: true }),
  giveSilentClip,
  attachHandlers,
  showVolume,
  adoptLastStation,
  startLastStation,
  applyConnectionProfile,
  enterBackground: (): void => {
    enterBackground();
    stopTileCaptions();
    stopPanning();
    wakeLockVisibilityChanged();
  },
  enterForeground: (): void => {
    showDeferredArtistImage();
    refreshMediaSession();
    wakeLockVisibilityChanged();
  },
  restartNowPlaying,
};
