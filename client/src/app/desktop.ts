// The desktop features the shell offers: the tray icon (with hiding the window
// on close) and signed updates of the installed package. The shell owns the
// manifest address, the update key and the installer; the page decides when
// to ask and shows what happened.
import { bridge } from "../runtime/bridge";
import { shellConfig } from "../runtime/config";
import { localSettings } from "../runtime/settings";
import { appState } from "../runtime/state";
import { applyStrings, lookupString, putStrings } from "../runtime/strings";
import { fillFailureLine } from "../views/dom";
import { isPanelOpen } from "../views/panels";

// ---------------------------------------------------------------- tray

let trayOn = false;

/** The tray icon with its Open / Quit menu, and hiding the window on close while a tray shows it. */
async function createTray(): Promise<void> {
  // Hiding is asked for first: the shell only hides while a tray host shows the icon,
  // and a host may show it (and the user close the window) as soon as it exists.
  try {
    await bridge().invoke("tray.setHideOnClose", { enabled: true });
  } catch (error) {
    console.error("Error setting up hide on close:", error);
  }
  await bridge().invoke("tray.create", {
    tooltip: "Orvella",
    open: lookupString("tray.open"),
    quit: lookupString("tray.quit"),
  });
  trayOn = true;
}

async function closeTray(): Promise<void> {
  if (!trayOn) return;
  trayOn = false;
  try {
    await bridge().invoke("tray.close");
  } catch (error) {
    console.error(error);
  }
}

export const tray = {
  /** Start-up with the tray switched on. A missing tray library only means no icon. */
  create(): void {
    createTray().catch((error: unknown) => console.error("Error creating the tray icon:", error));
  },
  /** Page unload. */
  close(): void {
    void closeTray();
  },
};

/** The settings panel's tray switch: stores the choice and applies it at once. */
export async function setTrayEnabled(on: boolean): Promise<void> {
  appState.systrayIcon = on;
  localSettings.set("systrayIcon", on);
  if (on) await createTray();
  else await closeTray();
}

// ---------------------------------------------------------------- updates

export type InstallKind = "linux-deb" | "linux-rpm";

interface CommandOutput {
  code: number;
  stdout: string;
}

/**
 * How this copy was installed, from the package managers' own answers: dpkg's
 * state "ii" (installed; a removed package's "rc" line does not count) or rpm's
 * success status. Null when neither knows the package.
 */
export async function installKind(): Promise<InstallKind | null> {
  const run = (name: string) => bridge().invoke<CommandOutput>("command.execute", { name });
  try {
    const dpkg = await run("dpkg-exists");
    if (dpkg.code === 0 && /^ii\s+orvella(:\S+)?\s/m.test(dpkg.stdout)) return "linux-deb";
  } catch {
    // no dpkg on this system
  }
  try {
    const rpm = await run("rpm-exists");
    if (rpm.code === 0) return "linux-rpm";
  } catch {
    // no rpm either
  }
  return null;
}

export interface UpdateCheck {
  /** The newer version offered, or null when this copy is current or not installed from a package. */
  version: string | null;
  /** False when this copy was not installed from a package, so it cannot update itself. */
  packaged: boolean;
  /** True when this build has no update key: the system's package manager updates it. */
  fromPackageManager?: boolean;
}

type Phase = "idle" | "available" | "working" | "failed";

const update = {
  version: null as string | null,
  phase: "idle" as Phase,
  failure: "",
  checkedAtStart: false,
};

function showDot(visible: boolean): void {
  const dot = document.getElementById("settingsDot");
  if (dot) dot.style.display = visible ? "inline" : "none";
}

/**
 * Asks the shell whether a newer signed package is offered for this install
 * kind. Rejects when the check itself fails (the settings panel says so); the
 * start-up check swallows that.
 */
export async function checkNow(): Promise<UpdateCheck> {
  const kind = await installKind();
  if (!kind) return { version: null, packaged: false };
  if (!shellConfig().updates) return { version: null, packaged: true, fromPackageManager: true };
  const offer = await bridge().invoke<{ version: string } | null>("updater.check", { target: kind });
  if (!offer) {
    if (update.phase !== "working") Object.assign(update, { version: null, phase: "idle" });
    return { version: null, packaged: true };
  }
  if (update.phase !== "working") Object.assign(update, { version: offer.version, phase: "available" });
  // The panel only fills its notice as it opens: one already open shows it now, not a dot on its own button.
  if (!(isPanelOpen("settings") && showUpdateNotice())) showDot(true);
  return { version: offer.version, packaged: true };
}

export const updater = {
  /** Once per start, after start-up: quiet unless an update is offered. */
  startCheck(): void {
    if (update.checkedAtStart) return;
    update.checkedAtStart = true;
    checkNow().catch(() => {});
  },
};

/** Whether an update is offered (or being installed): the settings panel then shows the notice. */
export function updatePending(): boolean {
  return update.version !== null;
}

function noticeLink(): HTMLAnchorElement | null {
  return document.getElementById("updateLinkInstaller") as HTMLAnchorElement | null;
}

function setLinkEnabled(link: HTMLAnchorElement, enabled: boolean): void {
  link.toggleAttribute("aria-disabled", !enabled);
  link.style.pointerEvents = enabled ? "" : "none";
}

function showFailure(reason: string): void {
  const failure = document.getElementById("updateFailure");
  if (!failure) return;
  fillFailureLine(failure, "updater.failed", reason);
  failure.style.display = reason ? "block" : "none";
}

/** Download, verification, installation and the restart; a failure shows its reason and offers the link again. */
async function installUpdate(): Promise<void> {
  const link = noticeLink();
  if (!link || update.phase === "working") return;
  update.phase = "working";
  showFailure("");
  setLinkEnabled(link, false);
  putStrings(link, { textContent: "updater.downloading" });
  try {
    await bridge().invoke("updater.download");
    putStrings(link, { textContent: "updater.downloaded" });
    await bridge().invoke("updater.install");
    await bridge().invoke("process.relaunch");
  } catch (error) {
    update.phase = "failed";
    update.failure = error instanceof Error ? error.message : String(error);
    showFailure(update.failure);
    putStrings(link, { textContent: "updater.retry" });
    setLinkEnabled(link, true);
  }
}

/**
 * Fills the settings panel's update notice ("updateWarning") when an update is
 * offered, and takes the dot away: the user has seen it. Returns whether it shows.
 */
export function showUpdateNotice(target: HTMLElement | null = document.getElementById("updateWarning")): boolean {
  if (!target || update.version === null) return false;
  const title = document.createElement("span");
  title.id = "updateAppTitle";
  // One text with the version in it, so the language places it and writes its own brackets.
  title.setAttribute("data-win-template", "updater.titleVersion");
  const version = document.createElement("span");
  version.setAttribute("data-win-slot", "version");
  version.textContent = update.version;
  title.append(version);
  applyStrings(title);
  const message = document.createElement("span");
  putStrings(message, { textContent: "updater.message" });
  const link = document.createElement("a");
  link.id = "updateLinkInstaller";
  link.href = "#";
  link.style.color = "#528BDB";
  putStrings(link, { textContent: update.phase === "failed" ? "updater.retry" : "updater.link" });
  link.addEventListener("click", (event) => {
    event.preventDefault();
    void installUpdate();
  });
  const failure = document.createElement("div");
  failure.id = "updateFailure";
  failure.setAttribute("role", "alert");
  failure.style.display = "none";
  target.replaceChildren(title, document.createTextNode(" - "), message, document.createElement("br"), link, failure);
  if (update.phase === "working") {
    setLinkEnabled(link, false);
    putStrings(link, { textContent: "updater.downloading" });
  }
  if (update.phase === "failed") showFailure(update.failure);
  target.style.display = "block";
  showDot(false);
  return true;
}
