// The station dashboard: loading its template, resetting and filling it for a
// station, opening and closing it, its header timers and its own buttons. It
// follows the player's events, announces its own opening and closing, and
// asks the player to act through the commands it was installed with.
import { OSapi } from "../runtime/osapi";
import { appState } from "../runtime/state";
import { applyStrings, formatString, genreName, isRightToLeft, lookupString, putStrings } from "../runtime/strings";
import { cutText } from "../runtime/text";
import { currentStation, hasHighQuality, stationLogo } from "../service/stations";
import { byId, setDisplay } from "../views/dom";
import { setIcon } from "../views/icons";
import { transitionWait } from "../views/motion";
import { isDarkScheme } from "../views/schemeTable";
import { fillSlotOnce } from "../views/skeleton";
import { goBack } from "../views/navigation";
import { closePanel, closePanelsExcept, isPanelOpen, openPanel, togglePanel } from "../views/panels";
import { playSoundEffect } from "../views/sound";
import { applyThemeClasses, themeState } from "../views/themes";
import { dashboardFlags, markDashboard, setHighQualityLook, setLiveSwitch } from "./dashboardFlags";
import { lastSessionMegabytes, setRateDisplay } from "./dataUsage";
import { toggleImmersive } from "./immersive";
import { playerEvents, type Emitter, type PlayerCommands, type PlayerEvents } from "./events";
import { addFavourite, isFavourite, isFavouriteNow, refreshShownFavourites, removeFavourite } from "./favourites";
import { endNowPlayingDisplay, focusStationInBar, inNavigationMode } from "./playerBar";
import { activeProfile } from "./profile";
import { openReportPanelForDeadStation, wireReportPanel } from "./reportPanel";
import { showDateInClock, startTicker } from "./ticker";
import { Timers } from "./timers";
import { volumeSliderFocused } from "./volume";
import { playerTimers } from "./state";
import { bigTimerLook, showTimerStatus, smallTimerLook, wireTimerMenu } from "./sleepTimer";
import { layoutLeavesOnClose, layoutWantedOnOpen, scrollCurrentTileIntoPlace, setZappingLayout, toggleZappingMode, WIDE_WINDOW_PX } from "./zapping";

const timers = new Timers<
  "header" | "logo" | "openShow" | "openFinish" | "closeShow" | "closeFinish" | "bigClicks" | "bigAni" | "suggest"
>();

const LIVE_OFF_MS = 2000;

let commands: Pick<PlayerCommands, "goLive" | "toggleHighQuality" | "playStation"> | null = null;
const ignore = () => {};

const PANEL_NAMES_KEPT_ON_PRESS = ["cast", "report", "search", "moreActions", "info"] as const;

// ---------- loading ----------

let loading: Promise<boolean> | null = null;

/** Inserts and wires the template once per run; resolves whether the dashboard is loaded. */
export function loadDashboard(): Promise<boolean> {
  if (dashboardFlags.loaded) return Promise.resolve(true);
  if (loading) return loading;
  loading = fillSlotOnce("radioDashboardSection", "dashboard.html", true).then((slot) => {
    loading = null;
    if (!slot || !byId("radiodashboard")) return false;
    if (!dashboardFlags.loaded) {
      applyStrings(slot);
      applyThemeClasses(slot);
      wireDashboard();
    }
    return true;
  });
  return loading;
}

function click(id: string, fn: (event: Event) => void): void {
  byId(id)?.addEventListener("click", fn);
}

/** Enter and Space act as a click on list entries that are not buttons. */
function keysClick(el: Element | null): void {
  el?.addEventListener("keyup", (event) => {
    const code = (event as KeyboardEvent).keyCode;
    if (code === 13 || code === 32) (el as HTMLElement).click();
  });
}

function wireDashboard(): void {
  for (const id of ["hqicon", "reportbutton", "timerButtonLi", "fullscreenButtonLi"]) keysClick(byId(id));
  for (const entry of Array.from(byId("timerSelectionMenu")?.children ?? [])) keysClick(entry);
  click("hqicon", () => commands?.toggleHighQuality());
  click("fullscreenButtonLi", toggleImmersive);
  click("reportbutton", () => void togglePanel("report").catch(ignore));
  click("favoritebutton", () => void favouriteButton());
  click("dataControlButton", () => void togglePanel("data").catch(ignore));
  click("showMoreDashboardItems", () => void togglePanel("dashboard").catch(ignore));
  click("zappingButton", () => void toggleZappingMode());
  wireTimerMenu(showDashboardHeader);
  click("infoicon", () => void togglePanel("info").catch(ignore));
  click("moreActionsButton", () => void togglePanel("moreActions").catch(ignore));
  click("backbuttDashboard", () => void goBack().catch(ignore));
  click("liveSwitch", () => {
    if (!byId("liveSwitch")?.classList.contains("switchedOn")) commands?.goLive();
  });
  click("biglogo", bigLogoClick);
  click("suggestMeButton", suggestClick);
  const suggest = byId("suggestMeButton");
  const title = byId("suggestMeTitle");
  const showTitle = (on: boolean) => setDisplay(title, on ? "inline-block" : "none");
  suggest?.addEventListener("mouseenter", () => showTitle(true));
  suggest?.addEventListener("focus", () => showTitle(true));
  suggest?.addEventListener("mouseleave", () => showTitle(false));
  suggest?.addEventListener("blur", () => showTitle(false));
  const clock = byId("currentProgram");
  clock?.addEventListener("mouseenter", () => showDateInClock(true));
  clock?.addEventListener("focus", () => showDateInClock(true));
  clock?.addEventListener("mouseleave", () => showDateInClock(false));
  clock?.addEventListener("blur", () => showDateInClock(false));
  wireReportPanel();

  byId("radiodashboard")?.addEventListener("pointerdown", () => {
    if (dashboardFlags.shown) closePanelsExcept(PANEL_NAMES_KEPT_ON_PRESS);
  });
  const section = byId("radioDashboardSection");
  for (const type of ["pointermove", "pointerdown"]) {
    section?.addEventListener(type, () => {
      if (dashboardFlags.shown) showDashboardHeader();
    });
  }
  if (currentStation.streamHQ && (appState.HQStream || currentStation.streamHQ === currentStation.stream)) {
    byId("hqicon")?.classList.add("hqselected");
    putStrings(byId("hqiconLabel"), { textContent: "settings.disableHQ" });
    putStrings(byId("hqicon"), { "aria-label": "settings.disableHQ" });
  }
  if (isRightToLeft()) byId("headerDashboard")?.setAttribute("dir", "ltr");
  setTimeout(() => {
    setIcon(byId("dataSymbol"), "ethernet");
    setDisplay(byId("connectionStatus"), "none");
  }, 0);
  const last = lastSessionMegabytes();
  const rules = document.querySelectorAll<HTMLElement>("#dataControlPanel .dataRule");
  if (last !== null) {
    const el = byId("dataUsedLast");
    if (el) el.textContent = last;
  } else {
    if (rules[1]) setDisplay(rules[1], "none");
    setDisplay(byId("dataUsedLastSession"), "none");
  }
  markDashboard("loaded", true);
}

// ---------- reset and fill ----------

/** A new station is being selected. */
export function resetDashboard(animateLogo: boolean): void {
  if (!dashboardFlags.loaded) return;
  for (const id of ["moreActionsButton", "favoritebutton"]) byId(id)?.classList.add("disabledRadioButton");
  const hq = byId("hqicon");
  setDisplay(hq, "none");
  hq?.classList.remove("hqselected");
  putStrings(hq, { "aria-label": "settings.enableHQ" });
  putStrings(byId("hqiconLabel"), { textContent: "settings.enableHQ" });
  endNowPlayingDisplay();
  const title = byId("currentViewTitleDashboard");
  if (title) title.textContent = "...";
  const logo = byId("biglogo");
  if (animateLogo && logo) {
    logo.classList.remove("logoShow");
    logo.classList.add("logoHide");
  }
  const body = byId("radiodashboard");
  if (body) {
    body.style.removeProperty("display");
    body.style.removeProperty("opacity");
  }
}

/** The suggestion title: "Tune in {genre}" with the first genre (cut at 38 characters in narrow windows), or "Tune in". */
export function suggestionTitle(genres: string | null | undefined, windowWidth: number): string {
  if (genres === null || genres === undefined || genres === "") return lookupString("player.suggestMe");
  let genre = genreName(genres.split(",")[0]!.trim());
  if (windowWidth < 480) genre = cutText(genre, 38, ".");
  return formatString("player.suggestMeGenre", { genre });
}

function setFavouriteLook(favourite: boolean): void {
  const button = byId("favoritebutton");
  if (!button) return;
  const key = favourite ? "user.delFavorite" : "user.addFavorite";
  setIcon(button, favourite ? "removeFavorite" : "favorite");
  button.dataset.exists = favourite ? "true" : "false";
  putStrings(button, { title: key, "aria-label": key });
}

function showLogo(address: string, animateLogo: boolean): void {
  const logo = byId("biglogo");
  if (!logo) return;
  const finish = (url: string | null) => {
    timers.after("logo", animateLogo ? transitionWait(600) : 0, () => {
      if (url) {
        logo.style.backgroundImage = `url("${url}")`;
        logo.style.backgroundColor = "";
        logo.style.borderRadius = "";
      } else {
        logo.style.backgroundImage = "none";
        logo.style.backgroundColor = "rgba(0,0,0,0.4)";
        logo.style.borderRadius = "8px";
      }
      if (animateLogo) {
        logo.classList.remove("logoHide");
        logo.classList.add("logoShow");
      }
      if (logo.classList.contains("logoPreStart")) {
        logo.classList.remove("logoPreStart");
        logo.classList.add("logoStart");
      }
    });
  };
  if (!address || !activeProfile().showRadioLogos) {
    finish(null);
    return;
  }
  const image = new Image();
  image.onload = () => finish(address);
  image.onerror = () => finish(null);
  image.src = address;
}

export async function fillDashboard(answer: Record<string, unknown>, animateLogo: boolean): Promise<void> {
  startTicker();
  const favourite = isFavourite(currentStation, answer.fe);
  if (isPanelOpen("report")) closePanel("report");
  const title = byId("currentViewTitleDashboard");
  if (title) title.textContent = currentStation.name;
  document.title = currentStation.name || "Orvella";
  showLogo(currentStation.bigLogo1x === 1 ? stationLogo(currentStation, "b") : "", animateLogo);
  const suggest = byId("suggestMeButton");
  const suggestText = suggestionTitle(answer.g as string | null, window.innerWidth);
  if (suggest) {
    suggest.title = suggestText;
    suggest.setAttribute("aria-label", suggestText);
    const label = byId("suggestMeTitle");
    if (label) label.textContent = suggestText;
    if (answer.g !== null && answer.g !== undefined) {
      suggest.removeAttribute("disabled");
      suggest.classList.remove("disabledControlBarButton");
    }
  }
  if (isPanelOpen("info")) void openPanel("info").catch(ignore);
  setFavouriteLook(await favourite.catch(() => false));
  showDateInClock(false);
  for (const id of ["favoritebutton", "moreActionsButton"]) byId(id)?.classList.remove("disabledRadioButton");
  setDisplay(byId("hqicon"), currentStation.streamHQ.length > 6 ? "" : "none");
}

/** Fills the dashboard, loading its template first; one more try 30 ms later when it is not ready. */
export async function fillDashboardWhenReady(answer: Record<string, unknown>, animateLogo: boolean): Promise<void> {
  if (await loadDashboard()) return fillDashboard(answer, animateLogo);
  await new Promise((resolve) => setTimeout(resolve, 30));
  if (await loadDashboard()) return fillDashboard(answer, animateLogo);
}

// ---------- header ----------

export function showDashboardHeader(): void {
  const header = byId("headerDashboard");
  if (header && Number(header.style.opacity || "1") < 1) {
    header.style.opacity = "1";
    setDisplay(byId("currentProgram"), "");
    smallTimerLook();
  }
  timers.after("header", inNavigationMode() ? 12000 : 6000, () => {
    hideDashboardHeader();
    focusDashboardBody();
  });
}

export function hideDashboardHeader(): void {
  timers.cancel("header");
  const header = byId("headerDashboard");
  if (header) header.style.opacity = "0";
  bigTimerLook();
}

// ---------- opening and closing ----------

const THEMED_PANELS = ["reportOptionsPanel", "castingPanel", "dashboardMoreItems", "moreActionsPanel", "dataControlPanel", "detailspanel"];

export async function openDashboard(): Promise<void> {
  // Opening again before a close has finished: the close must not hide the section afterwards.
  timers.cancel("closeShow", "closeFinish");
  markDashboard("transition", true);
  playerEvents.emit("dashboardShown", {});
  if (!(await loadDashboard())) {
    markDashboard("transition", false);
    return;
  }
  markDashboard("shown", true);
  setLiveSwitch(!!byId("liveSwitch")?.classList.contains("switchedOn"));
  if (appState.HQStream && !activeProfile().neverHQMobileData && hasHighQuality(currentStation)) {
    setHighQualityLook(currentStation.streamHQ === currentStation.stream ? "same" : "enabled");
    setRateDisplay("hq");
  } else {
    setHighQualityLook("disabled");
    setRateDisplay("default");
  }
  const dark = isDarkScheme(themeState.scheme);
  for (const id of THEMED_PANELS) {
    const panel = byId(id);
    panel?.classList.toggle("dark-mode", dark);
    panel?.classList.toggle("light-mode", !dark);
  }
  setDisplay(byId("dataUsed"), "block");
  const rules = document.querySelectorAll<HTMLElement>("#dataControlPanel .dataRule");
  if (rules[0]) setDisplay(rules[0], "block");
  if (lastSessionMegabytes() !== null) {
    if (rules[1]) setDisplay(rules[1], "block");
    setDisplay(byId("dataUsedLastSession"), "block");
  }
  setDisplay(byId("header"), "none");
  showTimerStatus();
  const logo = byId("biglogo");
  if (logo) logo.style.opacity = themeState.nightMode ? "0.8" : "1";
  const back = byId("backbuttDashboard");
  setDisplay(back, "block");
  setIcon(back, isRightToLeft() ? "backAndroidRTL" : "backAndroid");
  byId("zappingButton")?.classList.toggle("zappingButtonActive", appState.zappingMode);
  const picture = byId("artistReleaseImage");
  if (picture && picture.style.backgroundImage && picture.style.backgroundImage !== "none") {
    picture.classList.add("artistVisibleMode");
  }
  byId("tabby")?.classList.add("closeListsnNotices");
  const section = byId("radioDashboardSection");
  timers.after("openShow", transitionWait(30), () => {
    setDisplay(section, "block");
    section?.classList.remove("radioDashboardSectionOutState");
    timers.after("openFinish", transitionWait(370), () => {
      setDisplay(byId("tabby"), "none");
      if (layoutWantedOnOpen()) void setZappingLayout(true, "artistFade").then(finishOpening);
      else finishOpening();
    });
  });
}

function finishOpening(): void {
  if (!dashboardFlags.shown) return;
  showDashboardHeader();
  markDashboard("transition", false);
  if (currentStation.dead === 1) void openReportPanelForDeadStation();
  if (inNavigationMode()) focusStationInBar();
  else focusDashboardBody();
}

/** Focus to the dashboard's body, unless the user is working the volume slider: taking focus from it would hide it under their keys. */
function focusDashboardBody(): void {
  if (!volumeSliderFocused()) byId("radiodashboard")?.focus();
}

export function closeDashboard(): void {
  markDashboard("transition", true);
  markDashboard("shown", false);
  timers.cancel("openShow", "openFinish");
  // The list leaves the dashboard's side before the dashboard goes (also one still coming beside it).
  if (layoutLeavesOnClose()) void setZappingLayout(false).then(finishClosing);
  else finishClosing();
}

function finishClosing(): void {
  if (dashboardFlags.shown) return;
  markDashboard("transition", true);
  const header = byId("header");
  header?.classList.remove("headerZapping");
  setDisplay(header, "");
  setDisplay(byId("timerStatus"), "none");
  const picture = byId("artistReleaseImage");
  if (picture) {
    picture.style.transition = "none";
    picture.classList.remove("artistVisibleMode");
  }
  const section = byId("radioDashboardSection");
  section?.classList.add("radioDashboardSectionOutState");
  timers.after("closeShow", transitionWait(30), () => {
    setDisplay(byId("tabby"), "");
    if (appState.zappingMode && window.innerWidth > WIDE_WINDOW_PX) scrollCurrentTileIntoPlace();
    byId("tabby")?.classList.remove("closeListsnNotices");
    timers.after("closeFinish", transitionWait(400), () => {
      closePanelsExcept(["search"]);
      hideDashboardHeader();
      playerEvents.emit("dashboardHidden", {});
      if (section) section.removeAttribute("style");
      if (picture) picture.style.removeProperty("transition");
      if (inNavigationMode()) focusStationInBar();
      markDashboard("transition", false);
    });
  });
}

// ---------- the dashboard's own buttons ----------

/** The session changed: the favourite button follows the list of the new mode. */
export async function refreshFavouriteButton(): Promise<void> {
  if (!dashboardFlags.loaded || !(currentStation.id > 0)) return;
  const id = currentStation.id;
  try {
    const favourite = await isFavouriteNow(currentStation);
    if (currentStation.id === id) setFavouriteLook(favourite);
  } catch {
    // Not known: the button keeps its look; the next station answer sets it.
  }
}

async function favouriteButton(): Promise<void> {
  const button = byId("favoritebutton");
  if (!button) return;
  // The station may change while the question or the service is answering: the change
  // is for the station shown at the click, and the button shows it only while that one is.
  const station = { ...currentStation };
  const look = (favourite: boolean) => {
    if (currentStation.id === station.id) setFavouriteLook(favourite);
  };
  button.classList.add("disabledRadioButton");
  closePanelsExcept([]);
  if (button.dataset.exists === "false") {
    try {
      await addFavourite(station);
      look(true);
      refreshShownFavourites();
    } catch {
      // Not added (its notice is up): the button keeps its add form.
      look(false);
    }
    button.classList.remove("disabledRadioButton");
    return;
  }
  try {
    await OSapi.confirm(lookupString("dashboard.removeFavSure"));
  } catch {
    button.classList.remove("disabledRadioButton");
    return;
  }
  try {
    await removeFavourite(station);
    look(false);
    refreshShownFavourites();
  } catch {
    // the favourites module shows its own notice; the button keeps its state
  }
  button.classList.remove("disabledRadioButton");
}

let bigClicks = 0;

function bigLogoClick(): void {
  const logo = byId("biglogo");
  if (!logo) return;
  const variant = Math.random() < 0.5 ? 1 : 2;
  logo.classList.add(`bigani${variant}`);
  timers.after("bigAni", 300, () => logo.classList.remove("bigani1", "bigani2"));
  bigClicks += 1;
  if (bigClicks >= 11) {
    playSoundEffect("assets/audio/punch.mp3", 1);
    showDashboardHeader();
    document.body.classList.remove("bigb1", "bigb2");
    document.body.classList.add(`bigb${variant}`);
    if (bigClicks % 10 === 0) {
      const offset = () => (Math.random() < 0.5 ? -1 : 1) * (1 + Math.floor(Math.random() * 150));
      logo.style.transform = `translate(${offset()}px, ${offset()}px)`;
    }
  }
  timers.after("bigClicks", 450, () => {
    bigClicks = 0;
    document.body.classList.remove("bigb1", "bigb2");
    logo.style.removeProperty("transform");
  });
}

let suggestBusy = false;

function suggestClick(): void {
  const button = byId("suggestMeButton");
  if (!button || button.hasAttribute("disabled") || suggestBusy) return;
  button.setAttribute("disabled", "");
  suggestBusy = true;
  commands?.playStation(currentStation.id, { stayOnView: true, animateLogo: true, autoplay: true, suggest: true });
  timers.after("suggest", 1010, () => {
    suggestBusy = false;
    button.removeAttribute("disabled");
  });
}

/** Whether the zapping layout would be entered now (used when selecting). */
export const dashboardShown = (): boolean => dashboardFlags.shown;

// ---------- following the player ----------

function onSelection(animateLogo: boolean): void {
  const suggest = byId("suggestMeButton");
  suggest?.setAttribute("disabled", "");
  suggest?.classList.add("disabledControlBarButton");
  resetDashboard(animateLogo);
}

/** Subscribes the dashboard to the player's events; returns the unsubscribe. */
export function installDashboard(
  events: Emitter<PlayerEvents>,
  playerCommands: Pick<PlayerCommands, "goLive" | "toggleHighQuality" | "playStation">,
): () => void {
  commands = playerCommands;
  const offs = [
    events.on("stationSelected", ({ options }) => onSelection(!!options.animateLogo)),
    events.on("stationLoaded", ({ answer, options }) => void fillDashboardWhenReady(answer, !!options.animateLogo)),
    events.on("connecting", () => {
      playerTimers.cancel("liveOff");
      if (dashboardFlags.loaded) setLiveSwitch(true);
    }),
    events.on("playing", () => playerTimers.cancel("liveOff")),
    events.on("paused", () => {
      playerTimers.cancel("liveOff");
      if (dashboardFlags.loaded) playerTimers.after("liveOff", LIVE_OFF_MS, () => setLiveSwitch(false));
    }),
    events.on("failed", () => {
      if (dashboardFlags.loaded) setLiveSwitch(false);
    }),
  ];
  return () => {
    for (const off of offs) off();
    commands = null;
  };
}
