// Entry of system/app: installs the views and the player (each with what it
// reaches of the other), hands start-up its parts, publishes the objects
// other scripts use, and starts the client.
import * as Views from "./views/index";
import * as Playback from "./playback/index";
import { scriptLoad } from "./app/boot";
import { ORV } from "./app/orv";
import { installStartup } from "./app/startupParts";
import { OSapi } from "./runtime/osapi";
import { closeDashboard, openDashboard } from "./playback/dashboard";
import { dashboardFlags } from "./playback/dashboardFlags";
import { stationNameClicked } from "./playback/controls";
import { activeProfile } from "./playback/profile";
import { resetReportPanel } from "./playback/reportPanel";
import { startTileCaptions, stopTileCaptions, tileCaptionVisible } from "./playback/tileCaptions";
import { closeVolumeSlider } from "./playback/volume";

const commands = Playback.playerCommands;

Views.installViews({
  player: { playStation: commands.playStation, stationNameClicked },
  dashboard: { isShown: () => dashboardFlags.shown, open: openDashboard, close: closeDashboard },
  captions: { start: startTileCaptions, stop: () => stopTileCaptions(), visible: tileCaptionVisible },
  panels: { report: resetReportPanel },
  closeVolumeSlider,
  showRadioLogos: () => activeProfile().showRadioLogos,
});
Playback.installPlayback();
installStartup({ views: Views.viewsStartup, player: Playback.playbackStartup });
Views.setTemplateReader((path, keep) => OSapi.requestFile(path, keep));

declare global {
  interface Window {
    OSapi: typeof OSapi;
    ORV: typeof ORV;
    View: typeof Views;
  }
}
window.OSapi = OSapi;
window.ORV = Object.assign(ORV, Playback);
window.View = Views;

scriptLoad();
