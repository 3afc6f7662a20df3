// The panel's switch controls: a "toggleSwitch" element holding a check box
// and a state text ("On"/"Off") that follows it.
import { putStrings } from "../../runtime/strings";
import { byId } from "../../views/dom";

/** The check box of a switch (its id is on the switch element), or a plain check box by id. */
export function switchBox(id: string): HTMLInputElement | null {
  const el = byId(id);
  if (!el) return null;
  if (el instanceof HTMLInputElement) return el;
  return el.querySelector<HTMLInputElement>('input[type="checkbox"]');
}

function showState(box: HTMLInputElement): void {
  const state = box.closest(".toggleSwitch")?.querySelector(".toggleState") ?? null;
  putStrings(state, { textContent: box.checked ? "misc.enabled" : "misc.disabled" });
}

/** Shows a value without reporting a change. */
export function showSwitch(id: string, on: boolean): void {
  const box = switchBox(id);
  if (!box) return;
  box.checked = on;
  showState(box);
}

export function enableSwitch(id: string, enabled: boolean): void {
  const box = switchBox(id);
  if (!box) return;
  box.disabled = !enabled;
  const holder = box.closest(".toggleSwitch");
  holder?.classList.toggle("toggleSwitchDisabled", !enabled);
}

/**
 * Calls `changed` with the new value whenever the user changes the switch.
 * Enter toggles it; Space (the check box's own key) toggles it too.
 */
export function wireSwitch(id: string, changed: (on: boolean) => void): void {
  const box = switchBox(id);
  if (!box) return;
  box.addEventListener("change", () => {
    showState(box);
    changed(box.checked);
  });
  box.addEventListener("keydown", (event) => {
    if (event.key !== "Enter" || box.disabled) return;
    event.preventDefault();
    box.checked = !box.checked;
    box.dispatchEvent(new Event("change"));
  });
}
