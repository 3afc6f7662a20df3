// Notices: the notifications box for service and connection failures and
// for the service's announcements. Every module that fails reports here, so
// the box takes what it needs of the others (the panel, the list view, the
// location, the player) when it is installed instead of importing them.
import { shellConfig, serviceEndpoint } from "../runtime/config";
import { OSapi } from "../runtime/osapi";
import { lookupString, putStrings } from "../runtime/strings";
import { isAnnouncementDismissed, markAnnouncementDismissed } from "../service/listCache";
import { signOut } from "../service/account";
import { currentStation } from "../service/stations";
import { readServiceStatus, requestAnnouncement, type Announcement } from "../service/status";
import { byId, clearChildren, setDisplay } from "./dom";
import type { StationStarter } from "./parts";
import { playSoundEffect } from "./sound";

export interface NoticeParts {
  /** The box is the "notification" panel. */
  openBox(): void;
  closeBox(): void;
  hideLoading(): void;
  finishListView(): void;
  /** The location shown now ("dashboard", "country", …) and rendering it again (the Retry). */
  currentLocation(): string;
  reloadCurrentLocation(): void;
  /** Starts the current station again (the Retry while the dashboard is shown). */
  player?: Pick<StationStarter, "playStation">;
}

let parts: NoticeParts | null = null;

export function installNotices(next: NoticeParts): void {
  parts = next;
}

function installed(): NoticeParts {
  if (!parts) throw new Error("the notices are not installed");
  return parts;
}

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
  | "listUnreadable"
  | "listNotSaved";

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
  installed().closeBox();
}

function openBox(): void {
  installed().openBox();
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

/**
 * What the open notice was made of, by key, so that a language change can put
 * it in the new language (announcements are the service's own texts: not kept).
 */
const shown: { title: string; dismiss: string; link: string; lines: (() => string[]) | null } = {
  title: "",
  dismiss: "",
  link: "",
  lines: null,
};

function remember(title: string, lines: (() => string[]) | null, dismiss = "button.close"): void {
  Object.assign(shown, { title, dismiss, link: "", lines });
}

/** Puts the notice's texts in the current language again. */
export function retranslateNotice(): void {
  if (shown.title) {
    const title = box.title();
    if (title) title.textContent = lookupString(shown.title);
  }
  if (shown.dismiss) {
    const dismiss = box.dismiss();
    if (dismiss) dismiss.textContent = lookupString(shown.dismiss);
  }
  if (shown.lines) setLines(shown.lines());
  if (shown.link) {
    const link = box.link();
    if (link) link.textContent = lookupString(shown.link);
  }
}

function fill(title: string, lines: string[], dismissText = lookupString("button.close")): number {
  remember("", null, "");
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
  const { currentLocation, reloadCurrentLocation, player } = installed();
  if (currentLocation() === "dashboard") {
    if (currentStation.id) player?.playStation(currentStation.id, { stayOnView: true });
  } else {
    reloadCurrentLocation();
  }
}

/** Fills the body from the status endpoint (online) or with the offline text. */
function explain(stamp: number, withRetry: boolean): void {
  if (!OSapi.isOnline()) {
    shown.lines = () => [lookupString("notice.reason.1")];
    setLines(shown.lines());
    return;
  }
  readServiceStatus().then(
    (reading) => {
      if (stamp !== filling) return;
      shown.lines = () => statusBody(reading);
      setLines(shown.lines());
      if (withRetry) {
        setLink(lookupString("notice.retry"), retry);
        shown.link = "notice.retry";
      }
    },
    () => {
      if (stamp !== filling) return;
      const title = box.title();
      if (title) title.textContent = lookupString("notice.connectionFailed");
      shown.title = "notice.connectionFailed";
      shown.lines = () => statusBody(null);
      setLines(shown.lines());
    },
  );
}

function hidePage(): void {
  for (const id of ["tabby", "header", "playerBar"]) setDisplay(byId(id), "none");
}

let newsTimer: ReturnType<typeof setTimeout> | undefined;

/** The one place where service and connection failures are shown. */
export function showConnectionNotice(reason: NoticeReason | string): void {
  installed().hideLoading();
  byId("notificationDontShowAgain")?.style.removeProperty("display");
  switch (reason) {
    case "cantConnect":
    case "settingFailed": {
      const title = reason === "cantConnect" ? "notice.connectionFailed" : "settings.failed";
      const stamp = fill(lookupString(title), []);
      remember(title, () => []);
      explain(stamp, reason === "cantConnect");
      break;
    }
    case "tooMany":
      fill(lookupString("notice.connectionFailed"), [lookupString("notice.429")]);
      remember("notice.connectionFailed", () => [lookupString("notice.429")]);
      break;
    case "deadApi": {
      clearTimeout(newsTimer);
      fill(lookupString("notice.apiDisabled"), [lookupString("notice.moreInfoApi")], lookupString("notice.checkUpdates"));
      remember("notice.apiDisabled", null, "notice.checkUpdates");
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
      const accessLines = () => [lookupString("notice.accessError")];
      fill(lookupString("notice.connectionFailed"), accessLines());
      remember("notice.connectionFailed", accessLines);
      hidePage();
      playSoundEffect(FAILURE_SOUND, 0.6);
      openBox();
      // The access page is read through the shell's HTTP client, not shown in a frame: the
      // web view shows no document of the service's origin, and the cookies the page sets
      // must land in the session the service requests use.
      OSapi.http(`${serviceEndpoint()}?a=TAU`, { method: "GET" }).catch(() => {});
      return;
    }
    case "invalidSessionid":
      void signOut();
      return;
    case "nosearchresults": {
      const notice = byId("noticesearch");
      putStrings(notice, { textContent: "search.notFound" });
      setDisplay(notice, "block");
      setDisplay(byId("searchList"), "none");
      return;
    }
    case "listUnreadable":
      fill(lookupString("notice.listUnreadable.title"), [lookupString("notice.listUnreadable")]);
      byId("notificationDontShowAgain")?.style.setProperty("display", "none");
      break;
    case "listNotSaved": {
      // The file store on this computer failed, not the connection: no status to read, no retry.
      const lines = () => [lookupString("notice.listNotSaved")];
      fill(lookupString("error.title"), lines());
      remember("error.title", lines);
      byId("notificationDontShowAgain")?.style.setProperty("display", "none");
      break;
    }
    default:
      fill(lookupString("notice.connectionFailed"), []);
      remember("notice.connectionFailed", () => []);
  }
  playSoundEffect(FAILURE_SOUND, 0.6);
  openBox();
  installed().finishListView();
}

/**
 * A list file could not be read and was set aside. With `restore` an intact earlier copy
 * exists: the notice says so and its link puts that copy back and shows the list again.
 */
export function showListUnreadable(restore?: () => Promise<boolean>): void {
  if (!restore) {
    showConnectionNotice("listUnreadable");
    return;
  }
  const lines = () => [lookupString("notice.listUnreadable"), lookupString("notice.listUnreadable.earlier")];
  installed().hideLoading();
  fill(lookupString("notice.listUnreadable.title"), lines());
  remember("notice.listUnreadable.title", lines);
  byId("notificationDontShowAgain")?.style.setProperty("display", "none");
  setLink(lookupString("notice.listUnreadable.restore"), () => {
    closeBox();
    void restore().then(
      (restored) => {
        if (restored) installed().reloadCurrentLocation();
      },
      () => {},
    );
  });
  shown.link = "notice.listUnreadable.restore";
  playSoundEffect(FAILURE_SOUND, 0.6);
  openBox();
  installed().finishListView();
}

const ALARM_TITLE = "alarm.title";

/** The alarm's notice: its link snoozes, its button stops. Shown again, it replaces its lines. */
export function showAlarmNotice(lines: () => string[], snooze: () => void, stop: () => void): void {
  fill(lookupString(ALARM_TITLE), lines(), lookupString("alarm.stop"));
  remember(ALARM_TITLE, lines, "alarm.stop");
  setLink(lookupString("alarm.snooze"), snooze);
  shown.link = "alarm.snooze";
  dismissAction = stop;
  byId("notificationDontShowAgain")?.style.setProperty("display", "none");
  openBox();
}

/** Closes the alarm's notice; another notice shown since stays. */
export function closeAlarmNotice(): void {
  if (shown.title === ALARM_TITLE) {
    remember("", null, "");
    closeBox();
  }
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
