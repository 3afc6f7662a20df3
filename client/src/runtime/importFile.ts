// A station list chosen for import. In the shell the user picks it in the
// desktop's open dialog ("files.pickImport"): the page never names a path and
// gets only the file's text and base name. Outside the shell (a plain browser)
// the browser's own file input does the same.
import { bridge, hasShell } from "./bridge";

export type PickRefusal = "wrongType" | "tooLarge" | "notText" | "notFile";
export type PickedList = { name: string; text: string } | { name: string; refused: PickRefusal };

const REFUSALS: readonly string[] = ["wrongType", "tooLarge", "notText", "notFile"];
export const IMPORT_ACCEPT = ".m3u,.m3u8,.pls,.xspf";
const LIMIT = 1024 * 1024;

function read(reply: unknown): PickedList | null {
  if (reply === null || reply === undefined) return null;
  const value = reply as { name?: unknown; text?: unknown; refused?: unknown };
  const name = typeof value.name === "string" ? value.name : "";
  if (typeof value.text === "string") return { name, text: value.text };
  if (typeof value.refused === "string" && REFUSALS.includes(value.refused)) return { name, refused: value.refused as PickRefusal };
  throw new Error("files.pickImport: unreadable answer");
}

function pickInBrowser(): Promise<PickedList | null> {
  return new Promise((resolve, reject) => {
    const input = document.createElement("input");
    input.type = "file";
    input.accept = IMPORT_ACCEPT;
    input.addEventListener("change", () => {
      const file = input.files?.[0];
      if (!file) return resolve(null);
      if (!/\.(m3u8?|pls|xspf)$/i.test(file.name)) return resolve({ name: file.name, refused: "wrongType" });
      if (file.size > LIMIT) return resolve({ name: file.name, refused: "tooLarge" });
      file.text().then((text) => resolve({ name: file.name, text }), reject);
    });
    input.addEventListener("cancel", () => resolve(null));
    input.click();
  });
}

/** The chosen file, null when the user cancelled; rejects when the file could not be read. */
export async function pickImportFile(): Promise<PickedList | null> {
  if (!hasShell()) return pickInBrowser();
  return read(await bridge().invoke("files.pickImport"));
}
