// Volume: the slider, the volume symbol and the saved setting.
import { writeSynced } from "../runtime/settings";
import { appState } from "../runtime/state";
import { isRightToLeft } from "../runtime/strings";
import { byId, setDisplay } from "../views/dom";
import { setIcon } from "../views/icons";
import { playerEvents } from "./events";
import { player } from "./state";
import { Timers } from "./timers";

const SAVE_DELAY_MS = 800;
const timers = new Timers<"save" | "hide" | "hideEnd">();

const slider = () => byId<HTMLInputElement>("volumeslider");

/** The symbol for a volume 0..1: bands 0, 0.01–0.39, 0.4–0.79, 0.8–1. */
export function volumeSymbolFor(value: number): string {
  if (value >= 0.8) return "volume3";
  if (value >= 0.4) return "volume2";
  if (value >= 0.01) return "volume1";
  return "volume0";
}

function paintSlider(value: number): void {
  const el = slider();
  if (!el) return;
  const ua = navigator.userAgent;
  if (!ua.includes(" AppleWebKit/") || ua.includes(" Edge/")) return;
  const percent = Math.round(value * 100);
  const side = isRightToLeft() ? "left" : "right";
  requestAnimationFrame(() => {
    el.style.background = `linear-gradient(to ${side}, rgba(255,255,255,0.98) ${percent}%, rgba(0,0,0,0.7) 0%)`;
  });
}

/** Share of the volume the element gets, 0..1: below 1 only while an alarm fades in. */
let fadeShare = 1;
let lastVolume = -1;

/** The alarm's fade-in: the element plays at this share of the volume it would have. */
export function setFadeShare(share: number): void {
  fadeShare = Math.min(1, Math.max(0, share));
  if (player.media) player.media.volume = Math.min(1, Math.max(0, (lastVolume < 0 ? sliderVolume() : lastVolume) * fadeShare));
}

/** The slider's volume, 0..1. */
export const sliderVolume = (): number => Number(slider()?.value ?? 80) * 0.01;

/** Sets the volume: `value` 0..1, or −1 for the slider's value. Transient calls are not remembered. */
export function applyVolume(value: number, transient = false): void {
  const el = slider();
  const volume = value === -1 ? Number(el?.value ?? 80) * 0.01 : value;
  lastVolume = volume;
  if (player.media) player.media.volume = Math.min(1, Math.max(0, volume * fadeShare));
  paintSlider(volume);
  if (transient) return;
  appState.volume = volume;
  playerEvents.emit("volumeChanged", { volume });
  setIcon(byId("volumesymbol"), volumeSymbolFor(volume));
  timers.after("save", SAVE_DELAY_MS, () => {
    // Held back here already: sent at once, so the service has it 800 ms after the last move.
    writeSynced("volume", Number(el?.value ?? volume * 100) * 0.01, "userNow");
  });
}

/** A volume change is waiting for the end of its 800 ms: the account's older value must not replace it. */
export const volumeSavePending = (): boolean => timers.pending("save");

/** Start-up: the slider at the stored volume and the symbol to match. */
export function showVolume(percent: number): void {
  const el = slider();
  if (el) el.value = String(Math.round(percent));
  setIcon(byId("volumesymbol"), volumeSymbolFor(percent / 100));
  paintSlider(percent / 100);
}

function showSlider(): void {
  timers.cancel("hide", "hideEnd");
  const el = slider();
  el?.classList.remove("volumesliderHide");
  setDisplay(el, "block");
  setDisplay(byId("volumesymbol"), "none");
}

/** Whether the pointer is on the slider: it stays on show while the pointer or focus is on it. */
let pointerOnSlider = false;

/** Whether focus is on the slider: the user is working it, and no other part takes focus away from it. */
export const volumeSliderFocused = (): boolean => {
  const el = slider();
  return !!el && document.activeElement === el;
};

function pointerEntered(): void {
  pointerOnSlider = true;
  showSlider();
}

function pointerLeft(): void {
  pointerOnSlider = false;
  if (!volumeSliderFocused()) hideSliderSoon();
}

function sliderBlurred(): void {
  if (!pointerOnSlider) hideSliderSoon();
}

function hideSliderSoon(): void {
  timers.after("hide", 1000, () => {
    const el = slider();
    el?.classList.add("volumesliderHide");
    timers.after("hideEnd", 100, () => {
      el?.classList.remove("volumesliderHide");
      setDisplay(el, "none");
      setDisplay(byId("volumesymbol"), "");
    });
  });
}

/**
 * The back action's step for the slider: hides it when open and focuses the symbol.
 * A slider already on its way out (focus or the pointer left it) is no step: the key
 * goes back instead of pulling focus back to the volume button.
 */
export function closeVolumeSlider(): boolean {
  const el = slider();
  if (el?.style.display !== "block" || timers.pending("hide") || timers.pending("hideEnd")) return false;
  timers.cancel("hide", "hideEnd");
  // Hidden under the pointer, it may get no leave event: the next showing starts without the pointer on it.
  pointerOnSlider = false;
  setDisplay(el, "none");
  const symbol = byId("volumesymbol");
  setDisplay(symbol, "");
  returning = true;
  symbol?.focus();
  returning = false;
  return true;
}

/** Set while the closed slider hands focus back to its button, which must not open it again. */
let returning = false;

/** The button gives way to the slider when it takes focus: the focus goes along, not into the page. */
function onSymbolFocus(): void {
  if (returning) return;
  showSlider();
  slider()?.focus();
}

const RAISE = new Set([203, 211]);
const LOWER = new Set([204, 212]);

export function attachVolumeHandlers(): void {
  const el = slider();
  const symbol = byId("volumesymbol");
  if (!el || !symbol) return;
  const applyFromSlider = () => applyVolume(-1);
  for (const type of ["pointerdown", "pointermove", "pointerup", "input", "change"]) el.addEventListener(type, applyFromSlider);
  el.addEventListener("keydown", (event) => {
    const code = event.keyCode;
    if (RAISE.has(code)) el.value = String(Math.min(100, Number(el.value) + 1));
    if (LOWER.has(code)) el.value = String(Math.max(0, Number(el.value) - 1));
  });
  el.addEventListener("keyup", applyFromSlider);
  pointerOnSlider = false;
  el.addEventListener("mouseenter", pointerEntered);
  symbol.addEventListener("mouseenter", showSlider);
  el.addEventListener("focus", showSlider);
  symbol.addEventListener("focus", onSymbolFocus);
  // It hides 1000 ms after the pointer and focus have both left it, not while either is still on it.
  el.addEventListener("mouseleave", pointerLeft);
  el.addEventListener("blur", sliderBlurred);
  symbol.addEventListener("keyup", (event) => {
    if ([13, 32, 142, 195].includes(event.keyCode)) {
      showSlider();
      el.focus();
    }
  });
}
