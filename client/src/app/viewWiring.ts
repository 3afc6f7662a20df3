// The views as the app installs them: with the player's commands, the
// dashboard, the tile captions and the player's other parts they reach.
import { stationNameClicked } from "../playback/controls";
import { closeDashboard, openDashboard } from "../playback/dashboard";
import { dashboardFlags } from "../playback/dashboardFlags";
import { playerCommands } from "../playback/index";
import { activeProfile } from "../playback/profile";
import { resetReportPanel } from "../playback/reportPanel";
import { prepareTimerMenu } from "../playback/sleepTimer";
import { startTileCaptions, stopTileCaptions, tileCaptionVisible } from "../playback/tileCaptions";
import { closeVolumeSlider } from "../playback/volume";
import { installViews } from "../views/index";

export function installViewsWithPlayer(): void {
  installViews({
    player: { playStation: playerCommands.playStation, stationNameClicked },
    dashboard: { isShown: () => dashboardFlags.shown, open: openDashboard, close: closeDashboard },
    captions: { start: startTileCaptions, stop: () => stopTileCaptions(), visible: tileCaptionVisible },
    panels: { report: resetReportPanel, dashboardMenu: prepareTimerMenu },
    closeVolumeSlider,
    showRadioLogos: () => activeProfile().showRadioLogos,
  });
}
