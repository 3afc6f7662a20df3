// Saving a file the page made (the user file). The page starts a download of
// a blob; the shell asks the user where to put it and tells the page how it
// ended with the window event "orvella:download".
import { hasShell } from "./bridge";

export type DownloadEnd = "finished" | "failed" | "cancelled";

export const DOWNLOAD_EVENT = "orvella:download";

const isEnd = (value: unknown): value is DownloadEnd => value === "finished" || value === "failed" || value === "cancelled";

/**
 * Offers `text` as a file named `name`. Resolves with how the save ended;
 * only one save runs at a time (the buttons that start one wait for it).
 * Without the shell (a plain browser) the browser's own download handles it.
 */
export function offerDownload(name: string, text: string, type: string): Promise<DownloadEnd> {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = document.createElement("a");
  link.href = url;
  // The web view keeps only what follows the last "/" of a download name; the
  // shell makes the rest of the name safe.
  link.download = name.replace(/[/\\]/g, "_");
  link.style.display = "none";
  document.body.append(link);
  const ended = new Promise<DownloadEnd>((resolve) => {
    if (!hasShell()) {
      resolve("finished");
      return;
    }
    const onEnd = (event: Event) => {
      const result = (event as CustomEvent<{ result?: unknown }>).detail?.result;
      window.removeEventListener(DOWNLOAD_EVENT, onEnd);
      resolve(isEnd(result) ? result : "failed");
    };
    window.addEventListener(DOWNLOAD_EVENT, onEnd);
  });
  link.click();
  link.remove();
  return ended.finally(() => URL.revokeObjectURL(url));
}
