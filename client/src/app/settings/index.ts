// The settings panel's entry: what the app installs and what other modules call.
export { installSettingsPanel, type SettingsParts, type SettingsAccount, type SettingsUpdater, type KnownUpdate } from "./parts";
export { buildSettingsPanel, showSettingsTab, refreshAccountLabels, accountChanged, followSession, shownSettingsTab, settingsPanelForAccount } from "./panel";
