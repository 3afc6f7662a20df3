// Entry of system/app: installs the views and the player (each with what it
// reaches of the other), hands start-up its parts, publishes the objects
// other scripts use, and starts the client.
import * as Views from "./views/index";
import * as Playback from "./playback/index";
import { scriptLoad } from "./app/boot";
import * as Desktop from "./app/desktop";
import { ORV } from "./app/orv";
import { installSettingsWithApp } from "./app/settingsWiring";
import { settingsPanelForAccount } from "./app/settings/index";
import { installStartup } from "./app/startupParts";
import * as Account from "./app/account";
import { installAccountLayer, loadAccountRecord } from "./app/account";
import { installViewsWithPlayer } from "./app/viewWiring";
import { OSapi } from "./runtime/osapi";

installViewsWithPlayer();
installSettingsWithApp();
Playback.installPlayback();
const showFavouritesManagement = (signedIn: boolean): void => {
  const edit = document.getElementById("editCategoriesButton");
  if (edit) edit.style.display = signedIn ? "" : "none";
};
installAccountLayer({
  startLastStation: Playback.playbackStartup.startLastStation,
  showFavouritesManagement,
  settingsPanel: settingsPanelForAccount,
});
installStartup({
  views: Views.viewsStartup,
  player: Playback.playbackStartup,
  account: { start: () => {}, showFavouritesManagement, loadRecord: loadAccountRecord },
  tray: Desktop.tray,
  updater: Desktop.updater,
});
Views.setTemplateReader((path, keep) => OSapi.requestFile(path, keep));

declare global {
  interface Window {
    OSapi: typeof OSapi;
    ORV: typeof ORV;
    View: typeof Views;
    Account: typeof Account;
  }
}
window.OSapi = OSapi;
window.ORV = Object.assign(ORV, Playback, {
  checkForUpdate: Desktop.checkNow,
  showUpdateNotice: Desktop.showUpdateNotice,
  setTrayEnabled: Desktop.setTrayEnabled,
});
window.View = Views;
window.Account = Account;

scriptLoad();
