// Notices: the notifications box for service and connection failures and
// for the service's announcements, and the changelog overlay.
import { shellConfig, serviceEndpoint } from "../runtime/config";
import { OSapi } from "../runtime/osapi";
import { applyStrings, lookupString } from "../runtime/strings";
import { isAnnouncementDismissed, markAnnouncementDismissed } from "../service/listCache";
import { signOutLocally } from "../service/session";
import { currentStation } from "../service/stations";
import { readServiceStatus, requestAnnouncement, type Announcement } from "../service/status";
import { _playRadio } from "../playback/engine";
import { links } from "../playback/links";
import { playSoundEffect } from "../playback/playerBar";
import { byId, clearChildren, setDisplay } from "./dom";
import { isDarkScheme } from "./schemeTable";
import { themeState } from "./themes";

const FAILURE_SOUND = "assets/audio/noconnection.mp3";
const NEWS_SOUND = "assets/audio/newnotification.mp3";

export type NoticeReason =
  | "cantConnect"
  | "settingFailed"
  | "tooMany"
  | "deadApi"
  | "invalidAccess"
  | "invalidSessionid"
  | "nosearchresults"
  | "listUnreadable";

const L1 = ["notice.reason.3", "notice.reason.2", "notice.reason.5"];
const L2 = ["notice.reason.3", "notice.reason.2"];
const L3 = ["notice.reasonIssues.1", "notice.reasonIssues.2", "notice.reasonIssues.3", "notice.reasonIssues.4"];

/** The body's lines for a status answer: a known state, or the likely reasons. */
export function statusBody(reading: { status: number; text: string } | null): string[] {
  if (reading === null) return [lookupString("notice.reasonIssues.main"), ...L3.map(bullet)];
  if (reading.status !== 200) return [lookupString("notice.possibleReasons"), ...L2.map(bullet)];
  if (reading.text === "maintenance") return [lookupString("notice.maintenance")];
  if (reading.text === "long") return [lookupString("notice.long")];
  return [lookupString("notice.possibleReasons"), ...L1.map(bullet)];
}

function bullet(key: string): string {
  return `• ${lookupString(key)}`;
}

const box = {
  title: () => byId("notificationTitle"),
  body: () => byId("notificationBody"),
  link: () => byId<HTMLAnchorElement>("notificationLink"),
  dismiss: () => byId<HTMLButtonElement>("notificationDismissButton"),
};

/** Bumped at each filling, so a late status answer cannot overwrite a newer notice. */
let filling = 0;
let dismissAction: () => void = () => closeBox();
let linkAction: (() => void) | null = null;

function closeBox(): void {
  links.closePanel("notification");
}

function openBox(): void {
  links.openPanel("notification");
}

function setLines(lines: string[]): void {
  const body = box.body();
  if (!body) return;
  clearChildren(body);
  lines.forEach((line, i) => {
    if (i > 0) body.appendChild(document.createElement("br"));
    body.appendChild(document.createTextNode(line));
  });
}

function setLink(text: string, action: (() => void) | null, tabIndex = 19): void {
  const link = box.link();
  if (!link) return;
  link.textContent = text;
  link.tabIndex = tabIndex;
  link.href = "#";
  linkAction = action;
  setDisplay(link, action ? "" : "none");
}

function fill(title: string, lines: string[], dismissText = lookupString("button.close")): number {
  filling += 1;
  const titleEl = box.title();
  if (titleEl) titleEl.textContent = title;
  setLines(lines);
  setLink("", null);
  const dismiss = box.dismiss();
  if (dismiss) dismiss.textContent = dismissText;
  dismissAction = () => closeBox();
  return filling;
}

function retry(): void {
  closeBox();
  if (links.currentLocation() === "dashboard") {
    if (currentStation.id) void _playRadio(currentStation.id, { stayOnView: true });
  } else {
    links.reloadCurrentLocation();
  }
}

/** Fills the body from the status endpoint (online) or with the offline text. */
function explain(stamp: number, withRetry: boolean): void {
  if (!OSapi.isOnline()) {
    setLines([lookupString("notice.reason.1")]);
    return;
  }
  readServiceStatus().then(
    (reading) => {
      if (stamp !== filling) return;
      setLines(statusBody(reading));
      if (withRetry) setLink(lookupString("notice.retry"), retry);
    },
    () => {
      if (stamp !== filling) return;
      const title = box.title();
      if (title) title.textContent = lookupString("notice.connectionFailed");
      setLines(statusBody(null));
    },
  );
}

function hidePage(): void {
  for (const id of ["tabby", "header", "playerBar"]) setDisplay(byId(id), "none");
}

let newsTimer: ReturnType<typeof setTimeout> | undefined;

/** The one place where service and connection failures are shown. */
export function showConnectionNotice(reason: NoticeReason | string): void {
  links.hideLoading();
  byId("notificationDontShowAgain")?.style.removeProperty("display");
  switch (reason) {
    case "cantConnect":
    case "settingFailed": {
      const title = reason === "cantConnect" ? "notice.connectionFailed" : "settings.failed";
      const stamp = fill(lookupString(title), []);
      explain(stamp, reason === "cantConnect");
      break;
    }
    case "tooMany":
      fill(lookupString("notice.connectionFailed"), [lookupString("notice.429")]);
      break;
    case "deadApi": {
      clearTimeout(newsTimer);
      fill(lookupString("notice.apiDisabled"), [lookupString("notice.moreInfoApi")], lookupString("notice.checkUpdates"));
      const address = `${shellConfig().siteUrl}support/app-troubleshooting/update-required`;
      const more = document.createElement("a");
      more.href = address;
      more.tabIndex = 0;
      more.textContent = ` ${address}`;
      more.addEventListener("click", (event) => {
        event.preventDefault();
        OSapi.openExternal(address).catch(() => {});
      });
      box.body()?.appendChild(more);
      // Updates come from the system's package manager on this host.
      dismissAction = () => {};
      playSoundEffect(FAILURE_SOUND, 0.6);
      openBox();
      hidePage();
      return;
    }
    case "invalidAccess": {
      fill(lookupString("notice.connectionFailed"), ["Access Error"]);
      hidePage();
      playSoundEffect(FAILURE_SOUND, 0.6);
      openBox();
      const frame = document.createElement("iframe");
      frame.id = "webview";
      frame.addEventListener("load", () => frame.remove(), { once: true });
      frame.src = `${serviceEndpoint()}?a=TAU`;
      document.body.appendChild(frame);
      return;
    }
    case "invalidSessionid":
      signOutLocally();
      return;
    case "nosearchresults": {
      const notice = byId("noticesearch");
      if (notice) notice.textContent = lookupString("search.notFound");
      setDisplay(notice, "block");
      setDisplay(byId("searchList"), "none");
      return;
    }
    case "listUnreadable":
      fill(lookupString("notice.listUnreadable.title"), [lookupString("notice.listUnreadable")]);
      byId("notificationDontShowAgain")?.style.setProperty("display", "none");
      break;
    default:
      fill(lookupString("notice.connectionFailed"), []);
  }
  playSoundEffect(FAILURE_SOUND, 0.6);
  openBox();
  links.finishListView();
}

/** Wires the box's buttons once: each filling replaces what they do. */
export function attachNoticeHandlers(): void {
  box.dismiss()?.addEventListener("click", () => dismissAction());
  box.link()?.addEventListener("click", (event) => {
    event.preventDefault();
    linkAction?.();
  });
}

// ---------- announcements ----------

function showAnnouncement(news: Announcement): void {
  fill(String(news.title ?? ""), [String(news.text ?? "")]);
  const address = typeof news.link === "string" ? news.link : "";
  if (address.length > 4) {
    setLink(String(news.linkName ?? address), () => OSapi.openExternal(address).catch(() => {}));
  }
  if (Number(news.dismissable) === 1) {
    dismissAction = () => {
      void markAnnouncementDismissed(news.id).finally(closeBox);
    };
  }
  clearTimeout(newsTimer);
  newsTimer = setTimeout(() => {
    playSoundEffect(NEWS_SOUND, 0.8);
    openBox();
  }, 2000);
}

/** The start-up announcement check, once per start. */
export async function showNews(languageCode: string): Promise<void> {
  try {
    const news = await requestAnnouncement(languageCode);
    if (news === "invalidAccess") {
      showConnectionNotice("invalidAccess");
      return;
    }
    if (!news) return;
    if (Number(news.dismissable) === 1 && (await isAnnouncementDismissed(news.id))) return;
    showAnnouncement(news);
  } catch {
    // no announcement
  }
}

// ---------- changelog overlay ----------

/** Fills the changelog overlay's template (already inserted into `root`). */
export function fillChangelog(root: HTMLElement): void {
  applyStrings(root);
  const notes = root.querySelector<HTMLElement>("#newstuff");
  if (notes) {
    const lines = notes.innerHTML.split(/\r?\n/).filter((line, i, all) => line !== "" || i < all.length - 1);
    notes.innerHTML = lines.map((line) => (line.startsWith(" ") ? `&nbsp;${line}` : line)).join("<br>") + "<br>";
  }
  const version = root.querySelector<HTMLElement>("#whatsversion");
  if (version) {
    const { major, minor, build } = OSapi.appVersion();
    version.textContent = `${major}.${minor}.${build}`;
  }
  root.querySelector("#fullchangelogbutton")?.addEventListener("click", () => {
    const colour = isDarkScheme(themeState.scheme) ? "dark" : "light";
    OSapi.openExternal(`${shellConfig().siteUrl}changelog?from=app&color=${colour}`).catch(() => {});
  });
}
