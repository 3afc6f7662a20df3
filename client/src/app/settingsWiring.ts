// The settings panel as the app installs it, with the account, the updater,
// the tray and zapping it reaches.
import { goBack, isPanelOpen, navigateTo, showFavouritesAgain } from "../views/index";
import * as Account from "./account";
import * as Desktop from "./desktop";
import { setZappingMode } from "../playback/index";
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
    updater: { checkNow: () => Desktop.checkNow(), showNotice: (target) => Desktop.showUpdateNotice(target) },
    zapping: { setMode: setZappingMode },
    tray: { setEnabled: (on) => void Desktop.setTrayEnabled(on).catch(() => {}) },
    // The list the tab holds is from before the import: it is built again, also when the tab shows it now.
    showFavourites: () => void showFavouritesAgain().catch(() => {}),
    openChangelog: () => void navigateTo("changelog").catch(() => {}),
    close: async () => {
      if (isPanelOpen("settings")) await goBack().catch(() => {});
    },
  });
  followSession();
}
