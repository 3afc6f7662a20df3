// Loads the real page skeleton into the test document.
import { readFileSync } from "node:fs";
import path from "node:path";

const indexHtml = readFileSync(path.resolve(__dirname, "../../static/index.html"), "utf8");

export function loadSkeleton(): void {
  // Style sheets are added by id and never fetched here; count them as loaded.
  const happy = (window as unknown as { happyDOM?: { settings: { handleDisabledFileLoadingAsSuccess: boolean } } }).happyDOM;
  if (happy) happy.settings.handleDisabledFileLoadingAsSuccess = true;
  const body = /<body[^>]*>([\s\S]*)<\/body>/i.exec(indexHtml)![1];
  document.head.innerHTML = "";
  document.body.innerHTML = body;
  document.body.removeAttribute("style");
  document.body.className = "";
  localStorage.clear();
}

/** A system colour preference the themes module can follow, switchable by the test. */
export function fakePreference(dark: boolean) {
  const listeners = new Set<(e: { matches: boolean }) => void>();
  const query = {
    get matches() {
      return dark;
    },
    media: "(prefers-color-scheme: dark)",
    addEventListener: (_: string, fn: (e: { matches: boolean }) => void) => listeners.add(fn),
    removeEventListener: (_: string, fn: (e: { matches: boolean }) => void) => listeners.delete(fn),
  };
  globalThis.matchMedia = ((q: string) =>
    q === "(prefers-color-scheme)" ? { ...query, media: q } : query) as unknown as typeof matchMedia;
  return {
    change(toDark: boolean) {
      dark = toDark;
      for (const fn of listeners) fn({ matches: toDark });
    },
    listenerCount: () => listeners.size,
  };
}
