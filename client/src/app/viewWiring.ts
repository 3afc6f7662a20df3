// The views as the app installs them: with the player's commands, the
// dashboard, the tile captions and the player's other parts they reach.
import { playButtonAction, stationNameClicked } from "../playback/controls";
import { closeDashboard, openDashboard, showDashboardHeader } from "../playback/dashboard";
import { dashboardFlags } from "../playback/dashboardFlags";
import { countBytes } from "../playback/dataUsage";
import { isImmersive, leaveImmersive } from "../playback/immersive";
import { playerCommands } from "../playback/index";
import { activeProfile } from "../playback/profile";
import { resetReportPanel } from "../playback/reportPanel";
import { prepareTimerMenu } from "../playback/sleepTimer";
import { startTileCaptions, stopTileCaptions, tileCaptionVisible } from "../playback/tileCaptions";
import { applyVolume, closeVolumeSlider } from "../playback/volume";
import * as Lists from "../service/lists";
import { zappingLayoutActive } from "../playback/zapping";
import { installViews } from "../views/index";
import { buildSettingsPanel } from "./settings/index";
import { wireLoginPanel } from "../views/loginPanel";

export function installViewsWithPlayer(): void {
  installViews({
    player: { playStation: playerCommands.playStation, stationNameClicked },
    dashboard: { isShown: () => dashboardFlags.shown, open: openDashboard, close: closeDashboard },
    captions: { start: startTileCaptions, stop: () => stopTileCaptions(), visible: tileCaptionVisible },
    panels: { report: resetReportPanel, settings: buildSettingsPanel, dashboardMenu: prepareTimerMenu },
    countBytes,
    immersive: { isActive: isImmersive, leave: leaveImmersive },
    closeVolumeSlider,
    showRadioLogos: () => activeProfile().showRadioLogos,
    signIn: { wireOverlay: wireLoginPanel },
    lists: {
      addFavourites: Lists.addFavourites,
      removeFavourites: Lists.removeFavourites,
      moveFavourites: Lists.moveFavourites,
      createCategory: Lists.createCategory,
      deleteCategory: Lists.deleteCategory,
      listCategories: Lists.listCategories,
      removeSongs: Lists.removeSongs,
      clearHistory: Lists.clearHistory,
    },
    keys: {
      playPause: playButtonAction,
      applySliderVolume: () => applyVolume(-1),
      showDashboardHeader,
      dashboardLoaded: () => dashboardFlags.loaded,
      zap: (direction, swipe) => playerCommands.zap(direction, swipe),
      zappingLayout: zappingLayoutActive,
    },
  });
}
