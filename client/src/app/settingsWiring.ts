// The settings panel as the app installs it. The account, updater, tray and
// zapping members are left out until their modules are part of the build;
// the controls that need them hide themselves meanwhile.
import { goBack, isPanelOpen, navigateTo } from "../views/index";
import { followSession, installSettingsPanel } from "./settings/index";

export function installSettingsWithApp(): void {
  installSettingsPanel({
    showFavourites: () => void navigateTo("favorites").catch(() => {}),
    openChangelog: () => void navigateTo("changelog").catch(() => {}),
    close: () => {
      if (isPanelOpen("settings")) void goBack().catch(() => {});
    },
  });
  followSession();
}
