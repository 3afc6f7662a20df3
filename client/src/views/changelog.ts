// The changelog overlay: the template's notes, the running version and the
// link to the full changelog.
import { shellConfig } from "../runtime/config";
import { OSapi } from "../runtime/osapi";
import { applyStrings } from "../runtime/strings";
import { isDarkScheme } from "./schemeTable";
import { themeState } from "./themes";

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
