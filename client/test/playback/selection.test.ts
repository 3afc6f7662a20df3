// Selecting stations and reporting them, through the real callService over a
// scripted shell.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { appState } from "../../src/runtime/state";
import { lookupString } from "../../src/runtime/strings";
import { readSynced } from "../../src/runtime/settings";
import { currentStation, resetCurrentStation } from "../../src/service/stations";
import { _playRadio } from "../../src/playback/engine";
import { reportStation, resetHealerCounts, type ReportKind } from "../../src/playback/healer";
import { playerTimers, resetPlayer } from "../../src/playback/state";
import { json, preparePage, ServiceShell, settle, type ActionAnswer } from "./helpers";

const station = (id: number, name: string) => ({
  i: id,
  n: name,
  s: `http://127.0.0.1:5555/streams/${id}/live.mp3`,
  br: 128,
  shq: `http://127.0.0.1:5555/streams/${id}/live-hq.mp3`,
  brHQ: 192,
  u: "",
  a: "",
  sa: 1,
  de: 0,
  rno: null,
  g: "jazz",
});

let shell: ServiceShell;
let answer: (action: string, fields: URLSearchParams) => ActionAnswer;

beforeEach(() => {
  answer = () => json({});
  shell = new ServiceShell((action, fields) => answer(action, fields));
  preparePage(shell);
  localStorage.clear();
  resetPlayer();
  resetCurrentStation();
  resetHealerCounts();
  appState.cachedCurrentCountry = "Deutschland";
  appState.cachedCurrentCountryId = "46";
});
afterEach(() => playerTimers.cancelAll());

describe("selecting a station", () => {
  it("applies only the second of two selections when the first answer arrives late", async () => {
    let releaseFirst!: () => void;
    const firstAnswered = new Promise<void>((resolve) => (releaseFirst = resolve));
    answer = (action, fields) => {
      if (action !== "R") return json({});
      const id = Number(fields.get("id"));
      if (id === 1) return firstAnswered.then(() => json(station(1, "First FM")));
      return json(station(2, "Second FM"));
    };
    const first = _playRadio(1, { stayOnView: true });
    const second = _playRadio(2, { stayOnView: true });
    await second;
    releaseFirst();
    await first;
    await settle();
    expect(currentStation.id).toBe(2);
    expect(document.getElementById("radioname")!.textContent).toBe("Second FM");
    expect(readSynced("savedradioid")).toBe(2);
    expect(shell.named("http.cancel").length).toBe(1);
    // The high-quality address was chosen (always-HQ is on by default).
    expect((document.getElementById("orvellaPlayer") as HTMLAudioElement).src).toBe(station(2, "").shq);
  });

  it.each([
    [410, "notice.apiDisabled", "notice.moreInfoApi"],
    [429, "notice.connectionFailed", "notice.429"],
    [500, "notice.connectionFailed", "notice.possibleReasons"],
  ])("an HTTP %i answer to the station request shows the notice %s", async (status, titleKey, bodyKey) => {
    answer = (action) => (action === "R" ? { status, body: "" } : action.endsWith("status.php") ? { status: 200, body: "ok" } : json({}));
    await _playRadio(5, { stayOnView: true });
    await settle(30);
    expect(document.getElementById("notificationTitle")!.textContent).toBe(lookupString(titleKey));
    expect(document.getElementById("notificationBody")!.textContent).toContain(lookupString(bodyKey));
    expect(document.getElementById("notificationsBox")!.style.display).toBe("block");
    expect(currentStation.name).toBe("");
  });
});

describe("station reports", () => {
  type Case = { name: string; calls: ReportKind[]; sent: string[]; areas?: string };
  it.each<Case>([
    { name: "works report once per selection", calls: [1, 1], sent: ["RWR"] },
    { name: "automatic report sends nothing and still counts as the report", calls: [0, 1], sent: [] },
    { name: "manual reports are always sent", calls: [1, 2, 2], sent: ["RWR", "RPR", "RPR"] },
    { name: "two reports with an address in a row are both sent", calls: [3, 3], sent: ["RPR", "RPR"] },
    { name: "no report for a station outside the listener's areas", calls: [1, 2], sent: [], areas: "Nederland,Belgique" },
  ])("$name", async ({ calls, sent, areas }) => {
    Object.assign(currentStation, { id: 9, areas: areas ?? "" });
    for (const kind of calls) void reportStation(kind, "http://s.example/live.mp3?a=1&b=2").catch(() => {});
    await settle(30);
    expect(shell.sent.map((s) => s.action)).toEqual(sent);
  });

  it("sends a suggested address whole, with its & intact", async () => {
    currentStation.id = 9;
    await reportStation(3, "http://s.example/live.mp3?a=1&b=2");
    const [report] = shell.actions("RPR");
    expect(report!.method).toBe("POST");
    expect(Object.fromEntries(report!.fields)).toMatchObject({
      a: "RPR",
      cid: "46",
      mode: "manual",
      id: "9",
      suggestion: "http://s.example/live.mp3?a=1&b=2",
    });
  });
});
