// The back action (Escape, Backspace outside text fields, gamepad back):
// closes the topmost open panel, and only when none is open goes back.
import { byId } from "./dom";
import { canGoBack, goBack } from "./navigation";
import { closePanel, isPanelOpen, type PanelName } from "./panels";
import type { SavedSongs, SearchSuggestions } from "./parts";

/** Steps whose controls live in other modules; each answers true when it handled the key. */
export interface BackActionParts {
  closeVolumeSlider?: () => boolean;
  songs?: Pick<SavedSongs, "leaveRow">;
  suggestions?: SearchSuggestions;
}

let parts: BackActionParts = {};

export function installBackAction(next: BackActionParts): void {
  parts = next;
}

interface Step {
  applies(): boolean;
  run(): void;
}

const focus = (id: string) => byId(id)?.focus();
const focusButtonOf = (iconId: string) => byId(iconId)?.closest<HTMLElement>("button")?.focus();

function closing(name: PanelName, after?: () => void): Step {
  return {
    applies: () => isPanelOpen(name),
    run: () => {
      closePanel(name);
      after?.();
    },
  };
}

const STEPS: readonly Step[] = [
  closing("cast"),
  closing("report"),
  closing("categories"),
  { applies: () => parts.closeVolumeSlider?.() ?? false, run: () => {} },
  closing("dashboard", () => focus("showMoreDashboardItems")),
  closing("moreActions", () => focus("moreActionsButton")),
  closing("category"),
  closing("user", () => focusButtonOf("favmode")),
  {
    applies: () => isPanelOpen("settings"),
    run: () => {
      goBack().catch(() => {});
      focusButtonOf("settingsButton");
    },
  },
  closing("data"),
  closing("info"),
  { applies: () => parts.songs?.leaveRow() ?? false, run: () => {} },
  // Rows left in the box after a choice closed the search panel are out of sight: not a step.
  { applies: () => isPanelOpen("search") && (parts.suggestions?.clear() ?? false), run: () => {} },
  closing("browse", () => focusButtonOf("regionmode")),
  { applies: canGoBack, run: () => void goBack().catch(() => {}) },
];

/** Runs the first step that applies; true when one did (the key's default is then suppressed). */
export function backAction(): boolean {
  for (const step of STEPS) {
    if (step.applies()) {
      step.run();
      return true;
    }
  }
  return false;
}
