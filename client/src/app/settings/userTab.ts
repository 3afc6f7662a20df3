// The User tab: account buttons, the sync switches, the history switch and
// the user file's export and import, the station lists and the alarm.
import { SYNCED_ROWS } from "../../runtime/keys";
import { session } from "../../runtime/session";
import { localSettings, syncSwitch } from "../../runtime/settings";
import { appState } from "../../runtime/state";
import { OSapi } from "../../runtime/osapi";
import { lookupString, putStrings } from "../../runtime/strings";
import { callService, FORM_CONTENT_TYPE } from "../../service/callService";
import { fieldString } from "../../service/fields";
import { exportUserFile, importUserFile, type ExportEnd, type ImportEnd } from "../../service/userFile";
import { byId, setDisplay } from "../../views/dom";
import { showConnectionNotice } from "../../views/notices";
import { enableSwitch, showSwitch, switchBox, wireSwitch } from "./controls";
import { settingsParts } from "./parts";
import { buildAlarm } from "./alarm";
import { buildStationLists } from "./stationLists";

/** The nine sync check boxes are named by their switch keys. */
export const SYNC_BOXES: readonly string[] = SYNCED_ROWS.map((row) => row.switchKey);
const defaultOf = (key: string): 0 | 1 => SYNCED_ROWS.find((row) => row.switchKey === key)?.switchDefault ?? 0;

/** Every switch at its default: the account lets the client choose. */
export const syncAtDefaults = (): boolean => SYNC_BOXES.every((key) => switchValue(key) === defaultOf(key));

function switchValue(key: string): 0 | 1 {
  const row = SYNCED_ROWS.find((r) => r.switchKey === key);
  return row ? syncSwitch(row.keys[0]!) : 0;
}

const SAVE_ALL_DELAY = 2000;
const REENABLE_DELAY = 400;
const HISTORY_SEND_DELAY = 800;
let saveAllTimer: ReturnType<typeof setTimeout> | undefined;
let historyTimer: ReturnType<typeof setTimeout> | undefined;

function showSyncLists(defaultsOn: boolean): void {
  for (const key of SYNC_BOXES) {
    const box = byId<HTMLInputElement>(key);
    if (box) box.disabled = defaultsOn || !settingsParts().account?.setSyncSwitch;
  }
  setDisplay(byId("userSyncLists"), defaultsOn && !appState.showAllSettings ? "none" : "");
}

async function saveSwitch(key: string, on: boolean): Promise<void> {
  const save = settingsParts().account?.setSyncSwitch;
  if (!save) return;
  await save(key, on);
}

function buildSync(signedIn: boolean): void {
  const canSave = signedIn && !!settingsParts().account?.setSyncSwitch;
  const account = settingsParts().account;
  const defaults = signedIn ? (account?.isDefaultSync?.() ?? syncAtDefaults()) : true;
  const showStoredBoxes = (): void => {
    for (const key of SYNC_BOXES) {
      const box = byId<HTMLInputElement>(key);
      if (box) box.checked = signedIn ? switchValue(key) === 1 : defaultOf(key) === 1;
    }
  };
  showStoredBoxes();
  enableSwitch("toggleSyncDefaults", canSave);
  showSwitch("toggleSyncDefaults", defaults);
  showSyncLists(defaults || !canSave);
  if (!canSave) return;

  wireSwitch("toggleSyncDefaults", (on) => {
    if (!on) {
      clearTimeout(saveAllTimer);
      showSyncLists(false);
      return;
    }
    for (const key of SYNC_BOXES) {
      const box = byId<HTMLInputElement>(key);
      if (box) box.checked = defaultOf(key) === 1;
    }
    showSyncLists(true);
    clearTimeout(saveAllTimer);
    saveAllTimer = setTimeout(() => {
      const restore =
        account?.restoreDefaultSync?.() ??
        (async () => {
          for (const key of SYNC_BOXES) {
            if (switchValue(key) !== defaultOf(key)) await saveSwitch(key, defaultOf(key) === 1);
          }
        })();
      restore.catch(() => {
        // The service kept the switches it had: the panel shows them again.
        showSwitch("toggleSyncDefaults", false);
        showStoredBoxes();
        showSyncLists(false);
        showConnectionNotice("settingFailed");
      });
    }, SAVE_ALL_DELAY);
  });

  for (const key of SYNC_BOXES) {
    const box = byId<HTMLInputElement>(key);
    box?.addEventListener("change", () => {
      box.disabled = true;
      const on = box.checked;
      saveSwitch(key, on)
        .catch(() => {
          box.checked = !on;
          showConnectionNotice("settingFailed");
        })
        .finally(() => setTimeout(() => (box.disabled = false), REENABLE_DELAY));
    });
  }
}

function buildHistorySwitch(): void {
  showSwitch("toggleUserHistory", appState.saveUserHistory);
  wireSwitch("toggleUserHistory", (on) => {
    appState.saveUserHistory = on;
    localSettings.set("saveUserHistory", on);
    if (!session.signedIn) return;
    clearTimeout(historyTimer);
    historyTimer = setTimeout(() => {
      const fields = fieldString("SS", [
        ["setting", "syncUserHistory"],
        ["value", on ? "1" : "0"],
      ]);
      callService("POST", fields, true, FORM_CONTENT_TYPE, false).catch(() => showConnectionNotice("settingFailed"));
    }, HISTORY_SEND_DELAY);
  });
}

function showMoreOptions(shown: boolean): void {
  setDisplay(byId("moreUserOptions"), shown ? "block" : "none");
  const mark = byId("showMoreOptionsMark");
  if (mark) mark.textContent = shown ? "▴" : "▾";
  byId("showMoreOptions")?.setAttribute("aria-expanded", String(shown));
}

function showFileMessage(key: string | null): void {
  const message = byId("userFileMessage");
  if (!message) return;
  if (key === null) {
    setDisplay(message, "none");
    return;
  }
  putStrings(message, { textContent: key });
  setDisplay(message, "block");
}

function markDone(button: HTMLButtonElement, done: boolean): void {
  const mark = button.querySelector(".doneMark");
  if (mark) mark.textContent = done ? "✓" : "";
}

const IMPORT_MESSAGES: Readonly<Record<Exclude<ImportEnd, "imported" | "cantConnect">, string>> = {
  wrongType: "settings.allowed",
  tooLarge: "settings.importTooLarge",
  refused: "settings.importRefused",
};

function buildUserFile(): void {
  const exportButton = byId<HTMLButtonElement>("exportUserButton");
  const importButton = byId<HTMLButtonElement>("importUserButton");
  const input = byId<HTMLInputElement>("importUserInput");

  exportButton?.addEventListener("click", () => {
    const user = settingsParts().account?.signedInUser();
    if (!user || exportButton.disabled) return;
    exportButton.disabled = true;
    markDone(exportButton, false);
    showFileMessage(null);
    void exportUserFile(user).then((end: ExportEnd) => {
      if (end === "finished") {
        markDone(exportButton, true);
        return;
      }
      exportButton.disabled = false;
      if (end === "cantConnect") showConnectionNotice("cantConnect");
      else if (end === "failed") showFileMessage("settings.exportFailed");
    });
  });

  importButton?.addEventListener("click", () => {
    if (!input || importButton.disabled) return;
    input.value = "";
    input.click();
  });
  input?.addEventListener("change", () => {
    const file = input.files?.[0];
    if (!file || !importButton) return;
    importButton.disabled = true;
    markDone(importButton, false);
    showFileMessage(null);
    void importUserFile(file).then((end) => {
      if (end === "imported") {
        for (const list of ["favorites", "songs", "history", "favcats"]) {
          appState.listRefresh[list] = true;
          localSettings.set(`cache.${list}.refresh`, true);
        }
        markDone(importButton, true);
        settingsParts().showFavourites?.();
        return;
      }
      importButton.disabled = false;
      if (end === "cantConnect") showConnectionNotice("cantConnect");
      // A name that is not a user file's is told in a plain alert; what the file holds, under the buttons.
      else if (end === "wrongType") void OSapi.showMessage("", lookupString(IMPORT_MESSAGES[end])).catch(() => {});
      else showFileMessage(IMPORT_MESSAGES[end]);
    });
  });
}

export function buildUserTab(): void {
  const account = settingsParts().account;
  const signedIn = session.signedIn;
  const change = byId("changePasswordButton");
  const email = byId("changeEmailButton");
  setDisplay(change, signedIn && account ? "" : "none");
  setDisplay(email, signedIn && account ? "" : "none");
  change?.addEventListener("click", () => account?.openAccountPanel(session.signedIn ? "change" : "recover"));
  email?.addEventListener("click", () => account?.openAccountPanel("email"));

  buildSync(signedIn);
  buildHistorySwitch();
  buildStationLists();
  buildAlarm();

  setDisplay(byId("moreUserOptionsBlock"), appState.showAllSettings ? "" : "none");
  showMoreOptions(false);
  byId("showMoreOptions")?.addEventListener("click", () => showMoreOptions(byId("moreUserOptions")?.style.display === "none"));
  const withAccount = signedIn && account ? "" : "none";
  setDisplay(byId("importUserButton"), withAccount);
  setDisplay(byId("exportUserButton"), withAccount);
  setDisplay(byId("deleteUserButton"), withAccount);
  buildUserFile();
  const remove = byId<HTMLButtonElement>("deleteUserButton");
  remove?.addEventListener("click", () => {
    remove.disabled = true;
    account?.openAccountPanel("delete");
  });
}

/** For the panel's show-all switch: only the default-sync lists depend on it here. */
export function refreshUserTabVisibility(): void {
  setDisplay(byId("moreUserOptionsBlock"), appState.showAllSettings ? "" : "none");
  const defaults = switchBox("toggleSyncDefaults");
  if (defaults) showSyncLists(defaults.checked || defaults.disabled);
}
