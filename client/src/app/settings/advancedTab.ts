// The Advanced tab: the detected country, resetting the app, the visual
// options and the gesture options.
import { localSettings } from "../../runtime/settings";
import { resetApp } from "../../runtime/reset";
import { session } from "../../runtime/session";
import { appState } from "../../runtime/state";
import { countryName } from "../../runtime/strings";
import { OSapi } from "../../runtime/osapi";
import { callService, FORM_CONTENT_TYPE } from "../../service/callService";
import { fieldString } from "../../service/fields";
import { byId, setDisplay } from "../../views/dom";
import { gestureSwitches, setGestureAnimations, setGestures, type GestureSwitches } from "../../views/index";
import { animationsEnabled } from "../../views/motion";
import { glassToggleUsable, setBackgroundImage, setGlass, themeState, toggleAnimations } from "../../views/themes";
import { enableSwitch, showSwitch, wireSwitch } from "./controls";

/** The signed-out lists live outside local storage; a reset removes them too. */
const LIST_FILES = ["ListCache/favorites.json", "ListCache/history.json", "ListCache/songs.json"];

// The label names the detected country once one is known: one text in which the language places the name.
function showCountrySuffix(): void {
  const suffix = byId("resetCountrySuffix");
  if (!suffix) return;
  const country = appState.cachedCurrentCountry;
  suffix.textContent = country ? countryName(country) : "";
  setDisplay(byId("resetCountryNamed"), country ? "" : "none");
  setDisplay(byId("resetCountryPlain"), country ? "none" : "");
}

/**
 * Before everything stored is cleared: end the session at the service, so it
 * does not stay valid with nobody holding it, and remove the list files.
 */
export async function beforeReset(): Promise<void> {
  if (session.signedIn) {
    await callService("POST", fieldString("ULO"), true, FORM_CONTENT_TYPE, false).catch(() => {});
  }
  for (const file of LIST_FILES) await OSapi.deleteFile(file).catch(() => true);
}

export function buildAdvancedTab(): void {
  showCountrySuffix();
  byId("resetCurrentCountryButt")?.addEventListener("click", () => {
    appState.cachedCurrentCountry = "";
    appState.cachedCurrentCountryId = "";
    localSettings.remove("cachedCurrentCountry");
    localSettings.remove("cachedCurrentCountryId");
    showCountrySuffix();
  });

  const reset = byId<HTMLButtonElement>("resetsettingsbutt");
  reset?.addEventListener("click", () => {
    reset.disabled = true;
    void resetApp(false, undefined, beforeReset);
  });

  refreshAdvancedTab();
  wireSwitch("acrylicToggle", (on) => {
    setGlass(on);
    appState.acrylicEffect = on;
  });
  showSwitch("brushToggle", themeState.backgroundImage);
  wireSwitch("brushToggle", (on) => {
    setBackgroundImage(on);
    appState.backgroundBrush = on;
  });
  showSwitch("animationsToggle", animationsEnabled());
  wireSwitch("animationsToggle", (on) => {
    toggleAnimations(on);
    appState.animations = on;
  });

  // The gesture code owns both switches: gestures off takes their animations with them.
  const gestureAnimations = byId<HTMLInputElement>("gesturesAnimationsCheck");
  const showGestureSwitches = (now: GestureSwitches): void => {
    showSwitch("gesturesToggle", now.gestures);
    if (!gestureAnimations) return;
    gestureAnimations.checked = now.animations;
    gestureAnimations.disabled = !now.animationsUsable;
  };
  showGestureSwitches(gestureSwitches());
  gestureAnimations?.addEventListener("change", () => showGestureSwitches(setGestureAnimations(gestureAnimations.checked)));
  wireSwitch("gesturesToggle", (on) => showGestureSwitches(setGestures(on)));
}

/** Shown again in the same visit: night mode or the scheme may have changed in the General tab since it was built. */
export function refreshAdvancedTab(): void {
  showSwitch("acrylicToggle", themeState.glass);
  enableSwitch("acrylicToggle", glassToggleUsable());
}
