// Selecting stations and reporting them, through the real callService over a
// scripted shell.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { appState } from "../../src/runtime/state";
import { lookupString } from "../../src/runtime/strings";
import { readSynced } from "../../src/runtime/settings";
import { currentStation, resetCurrentStation } from "../../src/service/stations";
import { _playRadio, installEngine } from "../../src/playback/engine";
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
afterEach(() => {
  playerTimers.cancelAll();
  vi.useRealTimers();
});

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

describe("the external-player link belongs to its selection", () => {
  const mmsStation = (id: number) => ({ ...station(id, "Wave MMS"), s: `mms://127.0.0.1:5555/streams/${id}/live`, shq: "" });
  const linkShown = () => !!document.querySelector("#playerState a") && document.getElementById("playerState")!.style.display === "block";

  it.each([
    { name: "while the link shows", before: 2000 },
    { name: "before the playlist came", before: 0 },
    { name: "in the 400 ms before it shows", before: 200 },
  ])("a station chosen $name takes it away", async ({ before }) => {
    vi.useFakeTimers();
    let releasePlaylist!: () => void;
    const playlist = new Promise<void>((resolve) => (releasePlaylist = resolve));
    vi.stubGlobal("fetch", vi.fn(async () => {
      await playlist;
      return new Response("http://127.0.0.1:5555/playlist.asx");
    }));
    answer = (action, fields) => (action === "R" ? json(Number(fields.get("id")) === 3 ? mmsStation(3) : station(4, "Plain FM")) : json({}));
    await _playRadio(3, { stayOnView: true });
    if (before > 0) {
      releasePlaylist();
      await settle();
      await vi.advanceTimersByTimeAsync(before);
    }
    if (before >= 2000) expect(linkShown()).toBe(true);
    await _playRadio(4, { stayOnView: true });
    expect(linkShown()).toBe(false);
    releasePlaylist();
    await settle();
    await vi.advanceTimersByTimeAsync(31000);
    expect(document.querySelector("#playerState a")).toBeNull();
    expect(document.getElementById("radioname")!.style.display).not.toBe("none");
    vi.unstubAllGlobals();
  });
});

describe("superseded selections", () => {
  const pageStation = (id: number) => ({
    ...station(id, "Page FM"),
    s: "http://127.0.0.1:5555/streams/",
    shq: "",
    u2: "page",
    s2: `http://127.0.0.1:5555/stations/${id}/player.html`,
    rno: 1,
    sa: 0,
    de: 0,
  });

  it("a scraped page that answers after the listener moved on opens nothing and starts nothing", async () => {
    let releasePage!: () => void;
    const pageAnswered = new Promise<void>((resolve) => (releasePage = resolve));
    answer = (action, fields) => {
      if (action === "R") return json(Number(fields.get("id")) === 1 ? pageStation(1) : station(2, "Second FM"));
      if (action.endsWith("/stations/1/player.html"))
        return pageAnswered.then(() => ({ status: 200, body: 'src="http://127.0.0.1:5555/streams/1/live.mp3"' }));
      return json({ status: 0 });
    };
    const first = _playRadio(1, { stayOnView: true });
    await settle(30);
    await _playRadio(2, { stayOnView: true });
    releasePage();
    await first;
    await settle(30);
    const media = document.getElementById("orvellaPlayer") as HTMLAudioElement;
    expect(media.src).toBe(station(2, "").shq);
    expect(currentStation.id).toBe(2);
    // Neither the page station's now-playing polling nor its "unreliable" note started.
    expect(shell.actions("RNO").map((s) => s.fields.get("idradio"))).not.toContain("1");
    expect(document.getElementById("playerState")!.textContent).not.toBe(lookupString("player.unreliable"));
    // The page request of the old selection was cancelled in the shell.
    const pageRequest = shell.named("http.fetch").find((c) => String(c.args.url).endsWith("/stations/1/player.html"))!;
    expect(shell.named("http.cancel").map((c) => c.args.id)).toContain(pageRequest.args.id);
  });

  it("a superseded station request does not cancel the newer selection's loading indicator", async () => {
    vi.useFakeTimers();
    const showLoading = vi.fn();
    const hideLoading = vi.fn();
    installEngine({ loading: { show: showLoading, hide: hideLoading } });
    answer = (action) => (action === "R" ? new Promise(() => {}) : json({ status: 0 }));
    void _playRadio(1, { stayOnView: true });
    void _playRadio(2, { stayOnView: true });
    await vi.advanceTimersByTimeAsync(800);
    expect(showLoading).toHaveBeenCalledTimes(1);
    expect(hideLoading).not.toHaveBeenCalled();
  });

  it("a media element that cannot be made is reported once", async () => {
    answer = (action) => (action === "R" ? json(station(3, "Third FM")) : json({ status: 0 }));
    const make = document.createElement.bind(document);
    vi.spyOn(document, "createElement").mockImplementation(((tag: string, options?: ElementCreationOptions) => {
      if (tag === "audio") throw new Error("no media support");
      return make(tag, options);
    }) as typeof document.createElement);
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    await _playRadio(3, { stayOnView: true });
    await settle(30);
    expect(alert.mock.calls).toEqual([[lookupString("player.failedStart")]]);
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
