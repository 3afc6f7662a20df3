// The About tab: version, protocol version and service state, the maker's
// pages, and the user-agent line for support.
import { API_VERSION } from "../../runtime/keys";
import { shellConfig } from "../../runtime/config";
import { OSapi } from "../../runtime/osapi";
import { localSettings } from "../../runtime/settings";
import { appState } from "../../runtime/state";
import { language, putStrings } from "../../runtime/strings";
import { checkServiceLoad } from "../../service/status";
import { byId, fillFailureLine, setDisplay } from "../../views/dom";
import { themeState } from "../../views/themes";
import { settingsParts } from "./parts";

const PAGES: readonly [button: string, page: string][] = [
  ["contactSupportButton", "support"],
  ["saButton", "announcements"],
  ["tosButton", "terms"],
  ["ppButton", "privacy"],
];

/** A page of the maker's site in this language and the scheme's colour. */
export function makerPage(page: string, code = language(), scheme = themeState.scheme): string {
  const colour = scheme === 2 || scheme === 17 ? "dark" : "light";
  return `${shellConfig().siteUrl}${page}?from=app&lg=${encodeURIComponent(code)}&color=${colour}`;
}

/** The local setting "mobileEditionUrl" when it is a web address; null otherwise. */
export function mobileEditionAddress(): string | null {
  const value = localSettings.get("mobileEditionUrl");
  if (typeof value !== "string") return null;
  try {
    const url = new URL(value);
    return url.protocol === "https:" || url.protocol === "http:" ? url.href : null;
  } catch {
    return null;
  }
}

let titleTaps = 0;

/** A check that found nothing to install says why: this copy is current, or it was not installed from a package. */
function showCheckResult(
  key: "updater.upToDate" | "updater.notPackaged" | "updater.fromPackageManager" | null,
): void {
  const result = byId("updateCheckResult");
  if (!result) return;
  if (key === null) {
    result.replaceChildren();
    setDisplay(result, "none");
    return;
  }
  const text = document.createElement("span");
  putStrings(text, { textContent: key });
  result.replaceChildren(text);
  setDisplay(result, "block");
}

/** Why the last check for updates failed, under its button; null hides it. */
function showCheckFailure(reason: string | null): void {
  const failure = byId("updateCheckFailure");
  if (!failure) return;
  if (reason === null) {
    failure.replaceChildren();
    setDisplay(failure, "none");
    return;
  }
  fillFailureLine(failure, "updater.failed", reason);
  setDisplay(failure, "block");
}

/** Lines shown only with all settings: the versions and the service state. */
export function showAboutDetails(): void {
  setDisplay(byId("aboutVersions"), appState.showAllSettings ? "" : "none");
  if (appState.showAllSettings && byId("serviceLabel")?.style.display === "none") void checkServiceLoad();
}

export function buildAboutTab(): void {
  const { major, minor, build } = OSapi.appVersion();
  const version = byId("appversion");
  if (version) version.textContent = `${major}.${minor}.${build}`;
  const api = byId("apiversion");
  if (api) api.textContent = API_VERSION;
  byId("appversionlabel")?.addEventListener("click", () => settingsParts().openChangelog?.());
  byId("apiversionlabel")?.addEventListener("click", () => void checkServiceLoad());
  showAboutDetails();

  for (const [id, page] of PAGES) {
    byId(id)?.addEventListener("click", () => void OSapi.openExternal(makerPage(page)).catch(() => {}));
  }

  // The phone edition's store page is a setting: no badge leads nowhere when none is set.
  const store = mobileEditionAddress();
  setDisplay(byId("androidAppDiv"), store ? "" : "none");
  if (store) byId("playStoreButton")?.addEventListener("click", () => void OSapi.openExternal(store).catch(() => {}));

  const updater = settingsParts().updater;
  const check = byId<HTMLButtonElement>("checkUpdatesButton");
  setDisplay(check, updater ? "" : "none");
  check?.addEventListener("click", () => {
    if (!updater || check.disabled) return;
    check.disabled = true;
    showCheckFailure(null);
    showCheckResult(null);
    void updater
      .checkNow()
      .then((found) => {
        const warning = byId("updateWarning");
        if (found.version !== null) {
          if (warning && updater.showNotice?.(warning)) setDisplay(warning, "block");
          return;
        }
        if (found.fromPackageManager) showCheckResult("updater.fromPackageManager");
        else showCheckResult(found.packaged ? "updater.upToDate" : "updater.notPackaged");
      })
      .catch((error: unknown) => showCheckFailure(error instanceof Error ? error.message : String(error)))
      .finally(() => (check.disabled = false));
  });

  titleTaps = 0;
  byId("aboutTitle")?.addEventListener("click", () => {
    const extras = byId("aboutExtras");
    if (!extras) return;
    if (extras.style.display !== "none") {
      setDisplay(extras, "none");
      titleTaps = 0;
      return;
    }
    titleTaps += 1;
    if (titleTaps < 3) return;
    const agent = byId("aboutAgent");
    if (agent) agent.textContent = navigator.userAgent;
    setDisplay(extras, "block");
  });
}
