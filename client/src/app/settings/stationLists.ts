// The User tab's station lists: the favourites saved as M3U, PLS or XSPF for
// another player, and another player's list brought into the favourites. The
// file is chosen in the shell's open dialog; what was found and what was not is
// listed under the buttons (names from the file and the directory, as text).
import { pickImportFile } from "../../runtime/importFile";
import { countString, lookupString, putStrings } from "../../runtime/strings";
import type { ListFormat } from "../../service/stationListFormats";
import { exportFavourites, importStationList, type ImportReport } from "../../service/stationLists";
import { byId, setDisplay } from "../../views/dom";
import { showConnectionNotice } from "../../views/notices";

/** Rows shown of each list; the rest is counted. */
const SHOWN = 100;

const filled = (key: string, values: Record<string, string | number>): string =>
  Object.entries(values).reduce((text, [name, value]) => text.split(`{${name}}`).join(String(value)), lookupString(key));

/** A report of two sentences, joined as the language joins sentences (Japanese and Chinese with no space). */
const twoSentences = (first: string, second: string): string => filled("stationList.twoSentences", { first, second });

function showMessage(text: string | null): void {
  const message = byId("stationListMessage");
  if (!message) return;
  message.textContent = text ?? "";
  setDisplay(message, text === null ? "none" : "block");
}

function showKeyed(key: string): void {
  const message = byId("stationListMessage");
  if (!message) return;
  putStrings(message, { textContent: key });
  setDisplay(message, "block");
}

function markDone(button: HTMLButtonElement, done: boolean): void {
  const mark = button.querySelector(".doneMark");
  if (mark) mark.textContent = done ? "✓" : "";
}

function fillRows(list: HTMLElement | null, rows: string[]): void {
  if (!list) return;
  list.replaceChildren();
  for (const row of rows.slice(0, SHOWN)) {
    const item = document.createElement("li");
    item.textContent = row;
    list.append(item);
  }
  if (rows.length > SHOWN) {
    const more = document.createElement("li");
    more.textContent = countString("stationList.more", rows.length - SHOWN);
    list.append(more);
  }
}

function showReport(report: ImportReport | null): void {
  const box = byId("stationListReport");
  if (!box) return;
  if (!report) {
    setDisplay(box, "none");
    return;
  }
  const matched = report.matched.map((m) =>
    m.entry.name && m.entry.name !== m.station.name ? `${m.entry.name} → ${m.station.name}` : m.station.name,
  );
  const unmatched = report.unmatched.map((e) => e.name || e.url);
  const matchedTitle = byId("stationListMatchedTitle");
  const unmatchedTitle = byId("stationListUnmatchedTitle");
  if (matchedTitle) matchedTitle.textContent = countString("stationList.matched", matched.length);
  if (unmatchedTitle) unmatchedTitle.textContent = countString("stationList.unmatched", unmatched.length);
  setDisplay(matchedTitle, matched.length ? "" : "none");
  setDisplay(unmatchedTitle, unmatched.length ? "" : "none");
  fillRows(byId("stationListMatched"), matched);
  fillRows(byId("stationListUnmatched"), unmatched);
  setDisplay(box, "block");
}

const REFUSED: Readonly<Record<string, string>> = {
  malformed: "stationList.malformed",
  tooLarge: "stationList.tooLarge",
  notText: "stationList.notText",
  notFile: "stationList.notText",
  wrongType: "stationList.wrongType",
};

async function runImport(button: HTMLButtonElement): Promise<void> {
  let picked;
  try {
    picked = await pickImportFile();
  } catch {
    showKeyed("stationList.unreadable");
    return;
  }
  if (!picked) return;
  if ("refused" in picked) {
    showKeyed(REFUSED[picked.refused] ?? "stationList.malformed");
    return;
  }
  showMessage(lookupString("stationList.working"));
  const outcome = await importStationList(picked.name, picked.text, undefined, (done, all) =>
    showMessage(filled("stationList.progress", { done, all })),
  );
  switch (outcome.end) {
    case "imported": {
      const { report } = outcome;
      const added =
        report.category === null
          ? countString("stationList.added", report.added)
          : countString("stationList.addedTo", report.added, { category: report.category });
      showMessage(report.already > 0 ? twoSentences(added, countString("stationList.already", report.already)) : added);
      showReport(report);
      markDone(button, true);
      return;
    }
    case "noneFound":
      showKeyed("stationList.noneFound");
      showReport(outcome.report);
      return;
    case "cantConnect":
      showMessage(null);
      showConnectionNotice("cantConnect");
      return;
    case "notSaved":
      // The list operation has shown its notice.
      showMessage(null);
      return;
    default:
      showKeyed(REFUSED[outcome.end] ?? "stationList.malformed");
  }
}

async function runExport(button: HTMLButtonElement): Promise<void> {
  const format = (byId<HTMLSelectElement>("stationListFormat")?.value ?? "m3u") as ListFormat;
  showMessage(lookupString("stationList.working"));
  const outcome = await exportFavourites(format, lookupString("stationList.fileName"), (done, all) =>
    showMessage(filled("stationList.progress", { done, all })),
  );
  if (outcome.end === "cantConnect") {
    showMessage(null);
    showConnectionNotice("cantConnect");
    return;
  }
  if (outcome.end === "empty") return showKeyed("stationList.nothingToExport");
  if (outcome.end === "failed") return showKeyed("stationList.exportFailed");
  if (outcome.end === "cancelled") return showMessage(null);
  const saved = countString("stationList.exported", outcome.written);
  showMessage(outcome.left > 0 ? twoSentences(saved, countString("stationList.leftOut", outcome.left)) : saved);
  markDone(button, true);
}

/** Wires the section; one run at a time per button (each is off while it runs). */
export function buildStationLists(): void {
  const exportButton = byId<HTMLButtonElement>("exportStationListButton");
  const importButton = byId<HTMLButtonElement>("importStationListButton");
  const run = (button: HTMLButtonElement | null, work: (b: HTMLButtonElement) => Promise<void>) => {
    button?.addEventListener("click", () => {
      if (button.disabled) return;
      button.disabled = true;
      markDone(button, false);
      showReport(null);
      showMessage(null);
      void work(button).finally(() => (button.disabled = false));
    });
  };
  run(exportButton, runExport);
  run(importButton, runImport);
}
