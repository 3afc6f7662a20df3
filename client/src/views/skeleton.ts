// The page skeleton's own behaviour: template slots, the header title, the
// splash cover and the transitions that start only after the first layout.
import { OSapi } from "../runtime/osapi";
import { addClass, byId, removeClass, setDisplay } from "./dom";
import { setIcon } from "./icons";
import { transitionWait } from "./motion";

export type FileReader = (path: string, keep: boolean) => Promise<string>;
let readFile: FileReader = (path, keep) => OSapi.requestFile(path, keep);

/** Lets tests and other hosts read templates from elsewhere. */
export function setTemplateReader(reader: FileReader): void {
  readFile = reader;
}

/** Body markup of a template file, read once per run; null when the text is empty or unreadable. */
export async function readTemplate(file: string): Promise<string | null> {
  let text: string;
  try {
    text = await readFile(`system/templates/${file}`, true);
  } catch {
    return null;
  }
  if (!text || !text.trim()) return null;
  const body = /<body[^>]*>([\s\S]*)<\/body>/i.exec(text);
  return body ? body[1] : text;
}

/** The mark a slot holds while its template is on its way. */
const PENDING = " ";

/**
 * Fills a slot that is filled once and kept. Returns the slot when it holds
 * the template (now or from before), null when it cannot: the template is
 * empty, or `guarded` and another request is already reading it.
 */
export async function fillSlotOnce(slotId: string, file: string, guarded = false): Promise<HTMLElement | null> {
  const slot = byId(slotId);
  if (!slot) return null;
  if (slot.innerHTML === PENDING) return null;
  if (slot.childElementCount > 0) return slot;
  if (guarded) slot.innerHTML = PENDING;
  const markup = await readTemplate(file);
  // An empty template leaves the mark in place: later openings give up too.
  if (markup === null) return null;
  if (guarded) slot.innerHTML = "";
  slot.insertAdjacentHTML("afterbegin", markup);
  return slot;
}

/** Fills a slot afresh (settings panel, overlay window): emptied first, read from the cache. */
export async function fillSlotFresh(slotId: string, file: string): Promise<HTMLElement | null> {
  const slot = byId(slotId);
  if (!slot) return null;
  slot.innerHTML = "";
  const markup = await readTemplate(file);
  if (markup === null) return null;
  slot.insertAdjacentHTML("afterbegin", markup);
  return slot;
}

/** Reads templates ahead so their first opening is quick; failures are for the opening to meet. */
export function prefetchTemplates(files: string[]): void {
  for (const file of files) void readTemplate(file);
}

/** The templates read ahead near the end of start-up. */
export function startupTemplates(autoplay: boolean, signedIn: boolean): string[] {
  const files = autoplay ? [] : ["dashboard.html"];
  files.push("genresMenu.html", "settingsPanel.html");
  if (signedIn) files.push("commandButtons.html");
  return files;
}

export function setHeaderTitle(icon: string, text: string): void {
  const title = byId("headerTitleTop");
  const iconEl = byId("headerIconTop");
  if (title) title.textContent = text;
  if (!icon) {
    setDisplay(iconEl, "none");
    addClass(title, "headerTitleTopMargin");
  } else {
    setIcon(iconEl, icon);
    setDisplay(iconEl, "");
    removeClass(title, "headerTitleTopMargin");
  }
}

/** Fades the start-up cover out and removes it 100 ms later. */
export function removeSplash(): void {
  const splash = byId("splashScreenWeb");
  if (!splash) return;
  splash.style.opacity = "0";
  setTimeout(() => setDisplay(splash, "none"), transitionWait(100));
}

/**
 * Near the end of start-up: the tab underline appears, and the player bar's
 * and the page's transitions switch on only after the first layout.
 */
export function finishSkeletonStart(): void {
  setDisplay(byId("selectionThing"), "block");
  setTimeout(() => {
    addClass(byId("playerBar"), "playerBarTransition");
    addClass(document.body, "bodyTransition");
  }, 400);
}

/** Inserts the icon sprite at the start of the head; a failed read leaves icons blank. */
export async function loadIconSprite(reader: FileReader = readFile): Promise<boolean> {
  try {
    const text = await reader("assets/images/icons.svg", false);
    if (!text.includes("<symbol")) return false;
    // Parsed apart and moved in as a node: the head's own parsing rules would push markup out of it.
    const holder = document.createElement("template");
    holder.innerHTML = text;
    const sprite = holder.content.querySelector("svg");
    if (!sprite) return false;
    document.head.insertBefore(sprite, document.head.firstChild);
    return true;
  } catch {
    return false;
  }
}
