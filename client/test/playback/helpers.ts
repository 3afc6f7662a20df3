// Shared parts of the playback tests: the real page skeleton, the real English
// string table, and a scripted shell that answers service actions.
import { readFileSync } from "node:fs";
import path from "node:path";
import { installPlayback, playerCommands } from "../../src/playback/index";
import { setBridge } from "../../src/runtime/bridge";
import { setStringTable } from "../../src/runtime/strings";
import { installNotices } from "../../src/views/notices";
import { setTemplateReader } from "../../src/views/skeleton";
import { FakeShell, loadSkeleton, staticDir } from "../support";

export type ActionAnswer = { status: number; body: string } | Promise<{ status: number; body: string }>;

/** The action code and fields of one service request the shell carried. */
export interface SentAction {
  action: string;
  fields: URLSearchParams;
  /** The field string as it went over the wire (query or body). */
  raw: string;
  method: string;
  headers: Record<string, string>;
}

export class ServiceShell extends FakeShell {
  readonly sent: SentAction[] = [];
  constructor(answer: (action: string, fields: URLSearchParams) => ActionAnswer) {
    super();
    this.on("http.fetch", (args) => {
      const url = String(args.url);
      const method = String(args.method);
      const query = method === "GET" ? url.slice(url.indexOf("?") + 1) : String(args.body ?? "");
      const fields = new URLSearchParams(query);
      const action = fields.get("a") ?? url;
      this.sent.push({ action, fields, raw: query, method, headers: (args.headers ?? {}) as Record<string, string> });
      return answer(action, fields);
    });
    this.on("http.cancel", () => null);
  }

  actions(code: string): SentAction[] {
    return this.sent.filter((s) => s.action === code);
  }
}

export const json = (value: unknown) => ({ status: 200, body: JSON.stringify(value) });

let englishTable: Record<string, string> | null = null;

/** The notice box opened and closed by its display alone (the panels' transitions are not under test here). */
function showBox(on: boolean): void {
  const box = document.getElementById("notificationsBox");
  if (!box) return;
  box.style.display = on ? "block" : "none";
  box.classList.toggle("slidePanelTransition", on);
}

let uninstallPlayback: (() => void) | null = null;

export function preparePage(shell: FakeShell): void {
  loadSkeleton();
  window.__ORVELLA__ = { siteUrl: "http://127.0.0.1:5555/", statusUrl: "http://127.0.0.1:5555/status.php", version: "6.5.2" };
  englishTable ??= JSON.parse(readFileSync(path.join(staticDir, "system/strings/en/resources.resjson"), "utf8"));
  setStringTable(englishTable!);
  setBridge(shell);
  // Templates come from client/static, as the embedded asset table serves them.
  setTemplateReader(async (file) => readFileSync(path.join(staticDir, file), "utf8"));
  // The player's modules follow its events as in the app; the views around it are left out.
  uninstallPlayback?.();
  uninstallPlayback = installPlayback();
  installNotices({
    openBox: () => showBox(true),
    closeBox: () => showBox(false),
    hideLoading: () => {},
    finishListView: () => {},
    currentLocation: () => "",
    reloadCurrentLocation: () => {},
    player: playerCommands,
  });
}

/** Lets pending promise callbacks run (fake timers do not move for them). */
export async function settle(rounds = 10): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}

/** A region group of the home list with three stations, ids rid×10 + 0…2. */
export const regionGroup = (rid: number) => ({
  n: `Region ${rid}`,
  rid,
  i: 46,
  c: "Deutschland",
  ch: [0, 1, 2].map((i) => ({ id: rid * 10 + i, n: `S${rid * 10 + i}`, c: "Deutschland", idc: 46, rid })),
});

/** The start-up's view calls, doing nothing: tests of the player's part of the lifecycle. */
export const inertStartupViews = () => {
  const none = (): void => {};
  return {
    applyColorScheme: none,
    attachHandlers: none,
    openFirstView: async () => {},
    hasSavedLocation: () => false,
    refreshVisibleList: none,
    showServiceNotice: async () => {},
    showConnectionNotice: none,
  };
};
