// The settings panel: built into "settingsMenu" each time the settings
// location opens; its five tabs are built the first time each is shown.
import { onSessionChange, session } from "../../runtime/session";
import { roamingSettings } from "../../runtime/settings";
import { appState } from "../../runtime/state";
import { applyStrings, putStrings } from "../../runtime/strings";
import { byId, setDisplay } from "../../views/dom";
import { isPanelOpen } from "../../views/panels";
import { fillSlotFresh, readTemplate } from "../../views/skeleton";
import { applyThemeClasses } from "../../views/themes";
import { buildAboutTab, showAboutDetails } from "./aboutTab";
import { buildAdvancedTab, refreshAdvancedTab } from "./advancedTab";
import { buildDataTab, refreshDataTab } from "./dataTab";
import { buildGeneralTab } from "./generalTab";
import { settingsParts } from "./parts";
import { buildUserTab, refreshUserTabVisibility } from "./userTab";

export type TabNumber = 1 | 2 | 3 | 4 | 5;

interface TabInfo {
  element: string;
  template: string | null;
  build(): void;
}

const TABS: Readonly<Record<TabNumber, TabInfo>> = {
  1: { element: "generalTab", template: null, build: buildGeneralTab },
  2: { element: "userTab", template: "settingsTab2.html", build: buildUserTab },
  3: { element: "dataTab", template: "settingsTab3.html", build: buildDataTab },
  4: { element: "advancedTab", template: "settingsTab4.html", build: buildAdvancedTab },
  5: { element: "aboutTab", template: "settingsTab5.html", build: buildAboutTab },
};
const TAB_NUMBERS: readonly TabNumber[] = [1, 2, 3, 4, 5];

const built = new Set<TabNumber>();
let lastTab: TabNumber = 1;
let currentTab: TabNumber | null = null;

export const shownSettingsTab = (): TabNumber | null => currentTab;

const panelOpen = (): boolean => !!byId("settingsCentered");

async function buildTab(tab: TabNumber): Promise<void> {
  const info = TABS[tab];
  const holder = byId(info.element);
  if (!holder) return;
  if (info.template) {
    const markup = await readTemplate(info.template);
    if (markup === null || byId(info.element) !== holder) return;
    holder.innerHTML = markup;
    applyStrings(holder);
  }
  info.build();
  built.add(tab);
}

/** Shows one tab, building it the first time. */
export async function showSettingsTab(tab: TabNumber): Promise<void> {
  if (tab === 4 && !appState.showAllSettings) tab = 1;
  lastTab = tab;
  currentTab = tab;
  for (const n of TAB_NUMBERS) {
    const button = byId(`setts${n}Tab`);
    button?.classList.toggle("selectedSettingsTab", n === tab);
    button?.setAttribute("aria-selected", String(n === tab));
  }
  if (!built.has(tab)) await buildTab(tab);
  else if (tab === 3) refreshDataTab();
  else if (tab === 4) refreshAdvancedTab();
  if (currentTab !== tab) return;
  for (const n of TAB_NUMBERS) setDisplay(byId(TABS[n].element), n === tab ? "block" : "none");
}

function showAllLook(): void {
  const toggle = byId("showAllSetts");
  if (toggle) toggle.textContent = appState.showAllSettings ? "-" : "+";
  toggle?.setAttribute("aria-pressed", String(appState.showAllSettings));
  setDisplay(byId("setts4Tab"), appState.showAllSettings ? "" : "none");
  setDisplay(byId("alwaysHQLi"), appState.showAllSettings ? "" : "none");
  setDisplay(byId("languageLi"), appState.showAllSettings ? "" : "none");
  if (built.has(2)) refreshUserTabVisibility();
  if (built.has(5)) showAboutDetails();
}

function toggleShowAll(): void {
  appState.showAllSettings = !appState.showAllSettings;
  roamingSettings.set("showAllSettings", appState.showAllSettings);
  showAllLook();
  void showSettingsTab(currentTab === 4 && !appState.showAllSettings ? 1 : (currentTab ?? 1));
}

/** Account lines of the panel: the user name and sign-out, or the sign-in button. */
export function refreshAccountLabels(): void {
  if (!panelOpen()) return;
  const account = settingsParts().account;
  const signedIn = session.signedIn;
  const name = byId("usernameLabel");
  if (name) name.textContent = signedIn ? (account?.signedInUser() ?? "") : "";
  for (const id of ["usernameSettingsLabel", "userTwoPoints", "usernameLabel"]) setDisplay(byId(id), signedIn ? "" : "none");
  setDisplay(byId("logoutbutton"), signedIn && account ? "" : "none");
  setDisplay(byId("notSignedInLabel"), signedIn ? "none" : "");
  setDisplay(byId("loginbutton"), !signedIn && account ? "" : "none");
}

function showKnownUpdate(): void {
  const updater = settingsParts().updater;
  const update = updater?.knownUpdate?.() ?? null;
  const warning = byId("updateWarning");
  if (warning && updater?.showNotice) {
    if (updater.showNotice(warning)) setDisplay(warning, "block");
    return;
  }
  if (!warning || !update) return;
  const title = document.createElement("span");
  title.id = "updateAppTitle";
  title.textContent = update.title;
  const link = document.createElement("a");
  link.id = "updateLinkInstaller";
  link.href = "#";
  link.style.color = "#528BDB";
  link.textContent = update.linkText;
  link.addEventListener("click", (event) => {
    event.preventDefault();
    updater?.install?.();
  });
  warning.replaceChildren(title, document.createTextNode(` - ${update.text}`), document.createElement("br"), link);
  setDisplay(warning, "block");
}

/** The panel's content preparer: fills "settingsMenu" afresh; false when the template cannot be read. */
export async function buildSettingsPanel(): Promise<boolean> {
  built.clear();
  currentTab = null;
  const slot = await fillSlotFresh("settingsMenu", "settingsPanel.html");
  if (!slot) return false;
  applyStrings(slot);
  applyThemeClasses();
  for (const n of TAB_NUMBERS) byId(`setts${n}Tab`)?.addEventListener("click", () => void showSettingsTab(n));
  byId("showAllSetts")?.addEventListener("click", toggleShowAll);
  const account = settingsParts().account;
  byId("loginbutton")?.addEventListener("click", () => {
    // The panel's own step back ends first: the account panel's location goes on top of what is left.
    void Promise.resolve(settingsParts().close?.()).then(() => account?.openAccountPanel());
  });
  const logout = byId<HTMLButtonElement>("logoutbutton");
  logout?.addEventListener("click", () => {
    if (!account || logout.disabled) return;
    // Disabled while the sign-out is out, so a second click sends nothing; usable again when it failed.
    logout.disabled = true;
    account
      .signOut()
      .catch(() => {})
      .finally(() => (logout.disabled = false));
  });
  showAllLook();
  refreshAccountLabels();
  if (session.signedIn && account?.showAccountStatus) void account.showAccountStatus().catch(() => {});
  else if (session.signedIn && account?.isConfirmed && !account.isConfirmed()) {
    const status = byId("accountStatus");
    if (status) putStrings(status, { textContent: "signin.confirmNotice" });
  }
  showKnownUpdate();
  await showSettingsTab(lastTab);
  return true;
}

/**
 * The account changed while the panel is open (sign-in, sign-out, a new
 * account record): labels again, and the shown tab rebuilt from the new values.
 */
export function accountChanged(): void {
  if (!panelOpen()) return;
  if (currentTab) lastTab = currentTab;
  void buildSettingsPanel();
}

let unsubscribe: (() => void) | null = null;

/** Follows sign-in and sign-out while the panel is open; returns the unsubscribe. */
export function followSession(): () => void {
  unsubscribe?.();
  unsubscribe = onSessionChange(() => accountChanged());
  return () => {
    unsubscribe?.();
    unsubscribe = null;
  };
}

/** What the account module calls on the panel: whether it is open, and to refresh it. */
export const settingsPanelForAccount = {
  // The panel shown, not its content: a sign-out empties the content while it builds it again.
  isOpen: () => isPanelOpen("settings"),
  refreshAccount: accountChanged,
};
