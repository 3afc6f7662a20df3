// The report panel of the dashboard: the listener tells the service what is
// wrong with the current station.
import { lookupString } from "../runtime/strings";
import { byId, setDisplay } from "../views/dom";
import { showConnectionNotice } from "../views/notices";
import { closePanel, openPanel } from "../views/panels";
import { reportStation } from "./healer";

const MANUAL_ADDRESS = /https?:\/\/.{6,}/;

let textEntry = false;
/** Text-entry mode suspends single-key shortcuts while the address field is in use. */
export const inTextEntry = (): boolean => textEntry;

function notice(text: string, height?: string): void {
  const el = byId("reportNotice");
  if (!el) return;
  el.textContent = text;
  setDisplay(el, "block");
  const panel = byId("reportOptionsPanel");
  if (panel && height) panel.style.height = height;
  el.scrollTop = 0;
}

/** Back to the first state; run each time the panel is prepared for opening. */
export function resetReportPanel(): void {
  const select = byId<HTMLSelectElement>("reportSelect");
  if (select) {
    select.selectedIndex = 0;
    setDisplay(select, "block");
  }
  setDisplay(byId("reportRequirements"), "none");
  setDisplay(byId("reportNotice"), "none");
  const notice = byId("reportNotice");
  if (notice) notice.textContent = "";
  setDisplay(byId("submitReport"), "inline-block");
  const title = byId("titleReport");
  if (title) title.textContent = lookupString("report.issuesHeader");
  setDisplay(title, "block");
  const panel = byId("reportOptionsPanel");
  if (panel) panel.style.removeProperty("height");
}

/** The station is marked dead: the panel opens by itself with the dead-station text. */
export async function openReportPanelForDeadStation(): Promise<void> {
  await openPanel("report").catch(() => {});
  notice(lookupString("report.deadTitle"));
  setDisplay(byId("reportSelect"), "none");
  setDisplay(byId("titleReport"), "none");
}

function thankYou(): void {
  notice(lookupString("report.provideReason.thankYou"));
  setDisplay(byId("reportRequirements"), "none");
}

function submitReport(): void {
  const select = byId<HTMLSelectElement>("reportSelect");
  const choice = select?.value ?? "";
  if (select && select.selectedIndex > 0) {
    for (const id of ["titleReport", "reportSelect", "reportRequirements", "submitReport"]) setDisplay(byId(id), "none");
  }
  if (byId("reportNotice")?.textContent === lookupString("report.deadTitle")) {
    reportStation(2).then(
      () => {
        thankYou();
        setDisplay(byId("submitReport"), "none");
      },
      () => showConnectionNotice("cantConnect"),
    );
    return;
  }
  if (choice === "unav") notice(lookupString("report.unav.reason"), "250px");
  else if (choice === "stop") notice(lookupString("report.stopping.reason"), "250px");
  else if (choice === "wrong") {
    setDisplay(byId("reportRequirements"), "block");
    textEntry = true;
  }
}

function submitManualReport(): void {
  const button = byId<HTMLButtonElement>("submitManualReport");
  const field = byId<HTMLInputElement>("streamReport");
  if (!button || !field) return;
  button.disabled = true;
  const address = field.value;
  if (!MANUAL_ADDRESS.test(address)) {
    button.disabled = false;
    field.classList.add("aniNoNo");
    setTimeout(() => field.classList.remove("aniNoNo"), 300);
    return;
  }
  reportStation(3, address).then(
    () => {
      setDisplay(byId("reportRequirements"), "none");
      button.disabled = false;
      field.value = "";
      thankYou();
    },
    () => {
      button.disabled = false;
      showConnectionNotice("cantConnect");
    },
  );
}

/** Closing the panel ends text entry and gives the focus back to the more-actions button. */
export function reportPanelClosed(): void {
  textEntry = false;
  byId("moreActionsButton")?.focus();
}

export function wireReportPanel(): void {
  byId("submitReport")?.addEventListener("click", submitReport);
  byId("submitManualReport")?.addEventListener("click", submitManualReport);
  byId("closeReportPanel")?.addEventListener("click", () => {
    closePanel("report");
    reportPanelClosed();
  });
}
