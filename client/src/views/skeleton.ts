// Template slots and the header title of the page skeleton. (The splash
// cover, the icon sprite and the late transitions are start-up's own steps.)
import { OSapi } from "../runtime/osapi";
import { addClass, byId, removeClass, setDisplay } from "./dom";
import { setIcon } from "./icons";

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
