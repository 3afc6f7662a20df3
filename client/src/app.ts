// Entry of system/app: installs the views and the player (each with what it
// reaches of the other), hands start-up its parts, publishes the objects
// other scripts use, and starts the client.
import * as Views from "./views/index";
import * as Playback from "./playback/index";
import { scriptLoad } from "./app/boot";
import * as Desktop from "./app/desktop";
import { ORV } from "./app/orv";
import { installStartup } from "./app/startupParts";
import { installViewsWithPlayer } from "./app/viewWiring";
import { OSapi } from "./runtime/osapi";

installViewsWithPlayer();
Playback.installPlayback();
installStartup({
  views: Views.viewsStartup,
  player: Playback.playbackStartup,
  tray: Desktop.tray,
  updater: Desktop.updater,
});
Views.setTemplateReader((path, keep) => OSapi.requestFile(path, keep));

declare global {
  interface Window {
    OSapi: typeof OSapi;
    ORV: typeof ORV;
    View: typeof Views;
  }
}
window.OSapi = OSapi;
window.ORV = Object.assign(ORV, Playback, {
  checkForUpdate: Desktop.checkNow,
  showUpdateNotice: Desktop.showUpdateNotice,
  setTrayEnabled: Desktop.setTrayEnabled,
});
window.View = Views;

scriptLoad();
