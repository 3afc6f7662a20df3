// Boot and lifecycle: script load, the fixed start-up order, the post-start
// step, visibility changes, unload, and the fatal start error.
import { startAppFileWorker } from "../runtime/appFiles";
import { bridge } from "../runtime/bridge";
import { OSapi } from "../runtime/osapi";
import {
  checkBrowser,
  clockFormatFor,
  decideTouch,
  imageScaleFor,
  normalizeUserAgent,
  platform,
  pointerEventsFor,
  readAppVersion,
} from "../runtime/platform";
import { resetApp } from "../runtime/reset";
import { session } from "../runtime/session";
import { appState } from "../runtime/state";
import { applyStrings, chooseLanguage, formatString, isRightToLeft, language, loadStrings, lookupString, setDirection } from "../runtime/strings";
import { RTL_LANGUAGES } from "../runtime/languages";
import { callService, FORM_CONTENT_TYPE } from "../service/callService";
import { fieldString } from "../service/fields";
import { checkListCacheVersion, loadSettings } from "./loadSettings";
import { startupParts } from "./startupParts";

const WINDOW_STATE_ALL = 63;
const ABORT_TEXT = "AbortError: signal is aborted without reason";

let foregroundTimer: ReturnType<typeof setTimeout> | undefined;
let startedOnce = false;

/** Marks the end of one start step ("orvella:<step>"); the start-up benchmark prints each step's share. */
function markStep(step: string): void {
  if (typeof performance !== "undefined" && typeof performance.mark === "function") performance.mark(`orvella:${step}`);
}

/** Runs when the script is evaluated, before the document is ready. */
export function scriptLoad(): void {
  markStep("script");
  // Desktop host ("lnx"); every request goes through OSapi.http, the shell's HTTP fetch.
  document.addEventListener("visibilitychange", onVisibilityChange);
  if (document.visibilityState !== "visible") onHidden();
  // A module script runs before DOMContentLoaded; "load" only backs it up (start runs once).
  if (document.readyState === "complete") startOnce();
  else {
    document.addEventListener("DOMContentLoaded", startOnce, { once: true });
    window.addEventListener("load", startOnce, { once: true });
  }
  window.addEventListener("beforeunload", onUnload);
}

function onVisibilityChange(): void {
  if (document.visibilityState === "visible") onShown();
  else onHidden();
}

export function onHidden(): void {
  appState.background = true;
  clearTimeout(foregroundTimer);
  startupParts()?.player.enterBackground();
}

export function onShown(): void {
  appState.background = false;
  if (!appState.initialized) return;
  const parts = startupParts();
  if (!parts) return;
  parts.player.enterForeground();
  clearTimeout(foregroundTimer);
  foregroundTimer = setTimeout(() => parts.player.restartNowPlaying(), 1500);
}

export function onUnload(): void {
  bridge()
    .invoke("windowState.save", { flags: WINDOW_STATE_ALL })
    .catch(() => {});
  startupParts()?.tray?.close();
}

function loadIconSprite(): void {
  OSapi.requestFile("assets/images/icons.svg", false).then(
    (svg) => document.head.insertAdjacentHTML("afterbegin", svg),
    () => {},
  );
}

function loadPolyfillsIfNeeded(): Promise<void> {
  if (appState.initialized || typeof AbortController !== "undefined") return Promise.resolve();
  return new Promise((resolve) => {
    const script = document.createElement("script");
    script.id = "polyfills";
    script.src = "system/polyfills?v=3";
    script.onload = () => resolve();
    script.onerror = () => resolve();
    document.head.appendChild(script);
  });
}

function startOnce(): void {
  if (startedOnce) return;
  startedOnce = true;
  void start();
}

/** The start on DOMContentLoaded; resolves when the post-start step has run. */
export async function start(): Promise<void> {
  markStep("start");
  loadIconSprite();
  platform.mobileUserAgent = /Phone|Mobile/.test(navigator.userAgent);
  await loadPolyfillsIfNeeded();
  if (appState.initialized) return; // a start station would be started here; none exists on this host
  // The platform's one bridge answer (the app version) and the string table are
  // independent: both requests are out at once, and the texts wait for both.
  const platformDone = platformStart();
  chooseLanguage();
  await Promise.all([platformDone.then(() => markStep("platform")), loadStrings(language())]);
  markStep("strings");
  applyStrings("body");
  applyStrings(document.body);
  markStep("texts");
  await mainInitialization();
}

export async function platformStart(): Promise<void> {
  platform.normalizedUserAgent = normalizeUserAgent(navigator.userAgent);
  platform.clockFormat = clockFormatFor(navigator.language);
  platform.imageScale = imageScaleFor(window.devicePixelRatio || 1);
  const parts = startupParts();
  parts?.mediaControls?.prepare();
  platform.browser = checkBrowser();
  parts?.account?.start();
  parts?.player.applyConnectionProfile();
  platform.touchCapable = decideTouch();
  if (!platform.touchCapable) document.documentElement.classList.add("not-touch");
  parts?.input?.attachDirectionalNavigation();
  const back = document.getElementById("backbutt");
  if (back) back.style.display = "block";
  platform.pointerEvents = pointerEventsFor(platform.touchCapable);
  // The worker does not need the version: it starts while the bridge answers.
  const version = readAppVersion();
  startAppFileWorker();
  platform.appVersion = await version;
}

/** Posts uncaught errors with a meaningful stack to the service ("ER"). */
export function reportUncaught(event: Event): void {
  const source =
    "reason" in event
      ? (event as PromiseRejectionEvent).reason
      : (event as ErrorEvent).error;
  const stack = typeof source?.stack === "string" ? (source.stack as string) : "";
  if (stack.length <= 50 || stack.includes(ABORT_TEXT)) return;
  const fields = fieldString("ER", [
    ["s", stack, true],
    ["u", navigator.userAgent, true],
  ]);
  callService("POST", fields, false, FORM_CONTENT_TYPE, true).catch(() => {});
}

function attachGlobalHandlers(): void {
  const parts = startupParts();
  parts?.views.attachHandlers();
  parts?.player.attachHandlers();
  window.addEventListener("error", reportUncaught, true);
  window.addEventListener("unhandledrejection", reportUncaught, true);
  window.addEventListener("devicelight", onDeviceLight);
}

function onDeviceLight(event: Event): void {
  startupParts()?.ambientLight?.onDeviceLight(event);
}

let firstScreenReady = false;

function reportFirstScreenReady(): void {
  firstScreenReady = true;
}

export function isFirstScreenReady(): boolean {
  return firstScreenReady;
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Shows what failed at start (`textKey`, a string key), with the error and the place, and offers the reset. */
export async function fatalStartError(error: unknown, place: string, textKey: string): Promise<void> {
  await OSapi.showMessage(
    lookupString("error.title"),
    `${lookupString(textKey)}\n\n${formatString("error.message", { error: errorText(error), place })}`,
  );
  await resetApp(true);
}

function fadeSplash(): void {
  const splash = document.getElementById("splashScreenWeb");
  if (!splash) return;
  splash.style.opacity = "0";
  setTimeout(() => (splash.style.display = "none"), 100);
}

export async function mainInitialization(): Promise<void> {
  let settingsError: unknown = null;
  try {
    attachGlobalHandlers();
    await checkListCacheVersion();
    try {
      loadSettings();
    } catch (error) {
      settingsError = error;
    }
    markStep("settings");
    // The first list needs only the settings: its request is out while the first screen is drawn.
    if (settingsError === null) startupParts()?.views.requestFirstViewEarly?.();
    if (appState.savedRadioId > 0 && !appState.startStation) {
      const state = document.getElementById("playerState");
      if (state) state.textContent = lookupString("player.previous");
    }
    startupParts()?.player.createMediaElement();
    fadeSplash();
    reportFirstScreenReady();
    markStep("firstScreen");
  } catch (error) {
    reportFirstScreenReady();
    await fatalStartError(error, "initApp", "error.initApp");
    return;
  }
  if (settingsError !== null) void fatalStartError(settingsError, "initSettings", "error.loadSettings");
  await new Promise((resolve) => setTimeout(resolve, 0));
  await postStart();
}

function preloadTemplates(): void {
  const templates: string[] = [];
  if (!appState.autoplay && !hasSavedLocation()) templates.push("system/templates/dashboard.html");
  templates.push("system/templates/genresMenu.html", "system/templates/settingsPanel.html");
  if (session.signedIn) templates.push("system/templates/commandButtons.html");
  for (const path of templates) OSapi.requestFile(path, true).catch(() => {});
}

/** The saved location belongs to navigation. */
function hasSavedLocation(): boolean {
  return startupParts()?.views.hasSavedLocation() ?? false;
}

export async function postStart(): Promise<void> {
  const parts = startupParts();
  try {
    if (RTL_LANGUAGES.has(language()) && !isRightToLeft()) setDirection(language());
    parts?.views.showServiceNotice(language()).catch(() => {});
    await parts?.views.openFirstView();
    markStep("firstView");
    if (appState.autoplay && appState.savedRadioId > 0 && !appState.startStation && session.userId === 0) {
      parts?.player.startLastStation();
    }
    setTimeout(() => {
      document.getElementById("playerBar")?.classList.add("playerBarTransition");
      document.body.classList.add("bodyTransition");
    }, 400);
    setTimeout(() => window.addEventListener("focus", () => parts?.views.refreshVisibleList()), 50);
    const selection = document.getElementById("selectionThing");
    if (selection) selection.style.display = "block";
    preloadTemplates();
    if (!appState.initialized) {
      appState.initialized = true;
      if (session.invalid) parts?.views.showConnectionNotice("invalidSessionid");
      setTimeout(() => {
        if (!appState.autoScheme) window.removeEventListener("devicelight", onDeviceLight);
      }, 800);
      parts?.updater?.startCheck();
    }
    window.dispatchEvent(new CustomEvent("orvella:started"));
  } catch (error) {
    await fatalStartError(error, "postSplashScreenLoad", "error.initApp");
  }
}
