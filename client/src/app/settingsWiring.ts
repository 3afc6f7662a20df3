// The settings panel as the app installs it. The updater, tray and zapping
// members are left out until their modules are part of the build; the
// controls that need them hide themselves meanwhile.
import { goBack, isPanelOpen, navigateTo } from "../views/index";
import * as Account from "./account";
import { followSession, installSettingsPanel } from "./settings/index";

export function installSettingsWithApp(): void {
  installSettingsPanel({
    account: {
      signedInUser: Account.signedInUser,
      signOut: Account.signOut,
      openAccountPanel: Account.openAccountPanel,
      setSyncSwitch: Account.setSyncSwitch,
      isDefaultSync: Account.isDefaultSync,
      restoreDefaultSync: Account.restoreDefaultSync,
      isConfirmed: () => Account.account.confirmed,
      showAccountStatus: Account.showAccountStatus,
    },
    showFavourites: () => void navigateTo("favorites").catch(() => {}),
    openChangelog: () => void navigateTo("changelog").catch(() => {}),
    close: () => {
      if (isPanelOpen("settings")) void goBack().catch(() => {});
    },
  });
  followSession();
}
