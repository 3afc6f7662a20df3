// The changelog overlay: the release notes, the running version and the
// link to the full changelog. Title and notes come from the string table, so
// they are built from text (never inserted as markup) and rebuilt when the
// language changes while the overlay is open.
import { shellConfig } from "../runtime/config";
import { OSapi } from "../runtime/osapi";
import { applyStrings, onTextsChanged } from "../runtime/strings";
import { isDarkScheme } from "./schemeTable";
import { themeState } from "./themes";

const VERSION = "{version}";

/**
 * The title's text holds "{version}" where the number goes; the number gets
 * its own left-to-right span, so that its full stops stay in place inside a
 * right-to-left sentence.
 */
function renderTitle(title: HTMLElement, version: string): void {
  const text = title.textContent ?? "";
  const at = text.indexOf(VERSION);
  const number = document.createElement("span");
  number.id = "whatsversion";
  number.dir = "ltr";
  number.textContent = version;
  if (at < 0) title.replaceChildren(text, " ", number);
  else title.replaceChildren(text.slice(0, at), number, text.slice(at + VERSION.length));
}

/** One change per line, each followed by a line break; a line that starts with a space keeps it visible. */
function renderNotes(notes: HTMLElement): void {
  const lines = (notes.textContent ?? "").split(/\r?\n/).filter((line, i, all) => line !== "" || i < all.length - 1);
  notes.replaceChildren(...lines.flatMap((line) => [line.startsWith(" ") ? `\u00a0${line}` : line, document.createElement("br")]));
}

function render(root: HTMLElement): void {
  const { major, minor, build } = OSapi.appVersion();
  const title = root.querySelector<HTMLElement>("#titlechangelog");
  if (title) renderTitle(title, `${major}.${minor}.${build}`);
  const notes = root.querySelector<HTMLElement>("#newstuff");
  if (notes) renderNotes(notes);
}

let stopFollowing: (() => void) | null = null;

/** Fills the changelog overlay's template (already inserted into `root`). */
export function fillChangelog(root: HTMLElement): void {
  applyStrings(root);
  render(root);
  // A language change puts the raw texts back (the page's strings are applied
  // before listeners run); build them again while this overlay is shown.
  const title = root.querySelector("#titlechangelog");
  stopFollowing?.();
  const stop = onTextsChanged(() => {
    if (title?.isConnected) render(root);
    else stop();
  });
  stopFollowing = () => void stop();
  root.querySelector("#fullchangelogbutton")?.addEventListener("click", () => {
    const colour = isDarkScheme(themeState.scheme) ? "dark" : "light";
    OSapi.openExternal(`${shellConfig().siteUrl}changelog?from=app&color=${colour}`).catch(() => {});
  });
}
