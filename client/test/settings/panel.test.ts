// The settings panel in the real templates: each control writes its setting to
// the store the synced-settings rule names, and only synced settings reach the
// sender; plus the user file, manual data mode and reset.
import { readFileSync } from "node:fs";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installSettingsPanel, buildSettingsPanel, showSettingsTab } from "../../src/app/settings/index";
import { setBridge, webkitBridge } from "../../src/runtime/bridge";
import { SYNCED_ROWS } from "../../src/runtime/keys";
import { platform } from "../../src/runtime/platform";
import { resetApp } from "../../src/runtime/reset";
import { signIn, signOutLocally } from "../../src/runtime/session";
import { localSettings, roamingSettings, setSyncSender, type SettingValue } from "../../src/runtime/settings";
import { appState } from "../../src/runtime/state";
import { changeLanguage, language, setStringTable } from "../../src/runtime/strings";
import { OFFERED_LANGUAGES } from "../../src/runtime/languages";
import { beforeReset } from "../../src/app/settings/advancedTab";
import { checkNow } from "../../src/app/desktop";
import {
  activeProfile,
  applyConnectionProfile,
  buildProfileTable,
  localProfileFor,
  profileValues,
  setDataControlMode,
  setProfileValue,
  type ProfileName,
} from "../../src/playback/profile";
import { restoreDefaultSync, setSyncSwitch } from "../../src/service/account";
import { importUserFile, refuseUserFile } from "../../src/service/userFile";
import { attachGestures, resetGestures } from "../../src/views/gestures";
import { installNotices } from "../../src/views/notices";
import { setTemplateReader } from "../../src/views/skeleton";
import { themeState } from "../../src/views/themes";
import { useFileBackend } from "../../src/runtime/fileStore";
import { FakeShell, serveStaticFiles, staticDir } from "../support";
import { loadSkeleton } from "../views/page";

const english = JSON.parse(readFileSync(path.join(staticDir, "system/strings/en/resources.resjson"), "utf8")) as Record<string, string>;

let sent: [string, SettingValue | null][];
let shell: FakeShell;
let replies: { status: number; body: string }[];
const tray = { setEnabled: vi.fn() };

function signInWithAllSwitches(): void {
  for (const row of SYNCED_ROWS) localSettings.set(row.switchKey, 1);
  signIn("session-1");
}

beforeEach(() => {
  loadSkeleton();
  setStringTable(english);
  window.__ORVELLA__ = { siteUrl: "http://127.0.0.1:5555/", statusUrl: "http://127.0.0.1:5555/status.php" };
  platform.appVersion = "6.5.2";
  serveStaticFiles();
  setTemplateReader(async (file) => readFileSync(path.join(staticDir, file), "utf8"));
  sent = [];
  setSyncSender({ send: (key, value) => sent.push([key, value]), cancel: () => {} });
  replies = [];
  shell = new FakeShell({
    "http.fetch": () => replies.shift() ?? { status: 200, body: "[]" },
    "files.remove": () => null,
    "opener.open": () => null,
  });
  setBridge(shell);
  appState.showAllSettings = true;
  appState.autoDataControl = true;
  appState.dataControlMode = 2;
  appState.profileValues = {};
  tray.setEnabled.mockClear();
  installSettingsPanel({ tray });
  signOutLocally();
});
afterEach(() => {
  signOutLocally();
  setBridge(webkitBridge);
});

type Act = (el: HTMLElement) => void | Promise<void>;
const flip = (on: boolean): Act => (el) => {
  const box = el instanceof HTMLInputElement ? el : el.querySelector<HTMLInputElement>("input")!;
  box.checked = on;
  box.dispatchEvent(new Event("change"));
};
const choose = (value: string): Act => (el) => {
  (el as HTMLInputElement | HTMLSelectElement).value = value;
  el.dispatchEvent(new Event("change"));
};
const click: Act = (el) => el.click();
/** A switch's own check box clicked, as the user does (a disabled one does not change). */
const clickBox: Act = (el) => el.querySelector<HTMLInputElement>("input")!.click();
const german = JSON.parse(readFileSync(path.join(staticDir, "system/strings/de/resources.resjson"), "utf8")) as Record<string, string>;
/** German chosen: the page's texts follow at once (the list's own name among them). */
const chooseGerman: Act = async (el) => {
  choose("de")(el);
  await vi.waitFor(() => expect(el.getAttribute("aria-label")).toBe(german["settings.language"]));
};
const manualDataMode = () => {
  setDataControlMode(2);
  setDataControlMode(3);
};

// tab, control (or selector), action, setting key, stored value (null: removed), synced with the account, set-up
const CASES: [number, string, Act, string, SettingValue | null, boolean, (() => void)?][] = [
  [1, "toggleAutoPlayRadio", flip(true), "autoplay", true, true],
  [1, "toggleZappingModeCheck", flip(true), "zappingMode", true, true],
  [1, "toggleAlwaysHQS", flip(false), "HQStream", false, true],
  [1, "lightsOffToggle", flip(true), "lightsOff", true, true],
  [1, "startingViewSelect", choose("7"), "initialView", 7, true],
  [1, "#colorSchemesDD [data-scheme='4']", click, "colorScheme", 4, true],
  [1, "manualSchemeRadio", flip(true), "schemeModeAuto", false, false],
  [1, "systemSchemeRadio", flip(true), "schemeModeAuto", true, false],
  [1, "languageSelect", chooseGerman, "languageCode", "de", true],
  [1, "systemTrayToggle", flip(true), "systrayIcon", true, false],
  [2, "toggleUserHistory", flip(false), "saveUserHistory", false, false],
  [3, "dataControlMode", choose("1"), "dataControlMode", 1, false],
  [3, "rnoTilesToggle", clickBox, "local.rnoTiles", false, false, manualDataMode],
  [3, "toggleArt", clickBox, "local.artEnabled", false, false, manualDataMode],
  [3, "toggleLogos", clickBox, "local.showRadioLogos", false, false, manualDataMode],
  [4, "resetCurrentCountryButt", click, "cachedCurrentCountry", null, false, () => localSettings.set("cachedCurrentCountry", "PT")],
  [4, "acrylicToggle", flip(false), "acrylicEffect", false, false],
  [4, "brushToggle", flip(false), "backgroundBrush", false, false],
  [4, "animationsToggle", flip(false), "animations", false, false],
  [4, "gesturesToggle", flip(false), "invokeGestures", false, false],
  [4, "gesturesAnimationsCheck", flip(false), "runGesturesAnimations", false, false],
];

const find = (selector: string): HTMLElement => {
  const el = selector.startsWith("#") ? document.querySelector<HTMLElement>(selector) : document.getElementById(selector);
  expect(el, selector).not.toBeNull();
  return el!;
};

describe("control ↔ setting", () => {
  afterEach(async () => {
    vi.useRealTimers();
    if (language() !== "de") return;
    await changeLanguage("en", false);
    setStringTable(english);
  });

  it.each(CASES)("tab %i: %s", async (tab, control, act, key, stored, synced, setUp) => {
    // A control's delayed request (the history switch's, for one) ends with its test, never reaching a later test's shell.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    signInWithAllSwitches();
    themeState.automatic = control === "manualSchemeRadio";
    setUp?.();
    expect(await buildSettingsPanel()).toBe(true);
    await showSettingsTab(tab as 1 | 2 | 3 | 4 | 5);
    await act(find(control));
    const store = synced ? roamingSettings : localSettings;
    const other = synced ? localSettings : roamingSettings;
    expect(store.get(key)).toBe(stored);
    expect(other.has(key)).toBe(false);
    expect(sent.some(([name]) => name === key)).toBe(synced);
  });

  it("the language list offers the languages with a table, and a stored one without shows English and no note", async () => {
    // Esperanto is not among the languages, so it never has a table.
    await changeLanguage("eo", false);
    await buildSettingsPanel();
    await showSettingsTab(1);
    const select = find("languageSelect") as HTMLSelectElement;
    // OFFERED_LANGUAGES is held to the table folders by the language-list test.
    expect([...select.options].map((o) => o.value)).toEqual(OFFERED_LANGUAGES.map((l) => l.code));
    expect(select.value).toBe("en");
    expect(find("langDescription").textContent).toBe("");
    await changeLanguage("en", false);
  });

  it("a synced control signed out writes the signed-out store and sends nothing", async () => {
    await buildSettingsPanel();
    await showSettingsTab(1);
    flip(true)(find("toggleAutoPlayRadio"));
    flip(false)(find("toggleAlwaysHQS"));
    expect(localSettings.get("autoplay")).toBe(true);
    expect(roamingSettings.get("HQStream")).toBe(false);
    expect(sent).toEqual([]);
  });

  it("the show-all switch stores its roaming value and shows the Advanced tab", async () => {
    appState.showAllSettings = false;
    await buildSettingsPanel();
    expect(find("setts4Tab").style.display).toBe("none");
    click(find("showAllSetts"));
    expect(roamingSettings.get("showAllSettings")).toBe(true);
    expect(find("setts4Tab").style.display).toBe("");
    expect(find("showAllSetts").textContent).toBe("-");
  });

  it("the tray switch hides itself without the tray module and reaches it with one", async () => {
    await buildSettingsPanel();
    await showSettingsTab(1);
    flip(true)(find("systemTrayToggle"));
    expect(tray.setEnabled).toHaveBeenCalledWith(true);
    installSettingsPanel({});
    await buildSettingsPanel();
    expect(find("systemTrayLi").style.display).toBe("none");
  });

  it("the starting view saves nothing for a country until one is picked", async () => {
    replies.push({ status: 200, body: JSON.stringify([{ i: 12, n: "Portugal", nen: "Portugal" }]) });
    await buildSettingsPanel();
    await showSettingsTab(1);
    choose("4")(find("startingViewSelect"));
    await vi.waitFor(() => expect((find("startingViewSelectExtended") as HTMLSelectElement).options.length).toBe(2));
    expect(localSettings.has("initialView") || roamingSettings.has("initialView")).toBe(false);
    choose("0")(find("startingViewSelectExtended"));
    expect(roamingSettings.has("initialView")).toBe(false);
    choose("12")(find("startingViewSelectExtended"));
    expect(roamingSettings.get("initialView")).toBe(4);
    expect(roamingSettings.get("initialViewExt")).toBe(12);
  });

  it("the genre starting view offers the genres menu's keys by their names, and shows a stored one", async () => {
    Object.assign(appState, { initialView: 1, initialViewExt: "0", initialViewExt2: "0" });
    await buildSettingsPanel();
    await showSettingsTab(1);
    choose("5")(find("startingViewSelect"));
    const genres = find("startingViewSelectExtended") as HTMLSelectElement;
    await vi.waitFor(() => expect(genres.options.length).toBeGreaterThan(40));
    const options = [...genres.options].map((o) => [o.value, o.textContent!]);
    expect(options[0]).toEqual(["0", "< pick a genre >"]);
    const offered = new Map(options.slice(1) as [string, string][]);
    for (const [key, name] of [["pop", "Pop"], ["jazz", "Jazz"], ["r&b", "R&B"], ["reggae", "Reggae"], ["metal", english["genres.metal"]],
      ["house", "House"], ["trance", "Trance"], ["techno", "Techno"], ["punk", "Punk Rock"], ["hqstreams", english["genres.hq"]],
      ["oldies,00s,90s,80s,70s,60s,50s", english["genres.oldies"]]]) {
      expect(offered.get(key!), key).toBe(name);
    }
    for (const key of ["menu", "currentcountry", "index", "historyg", "hiphop", ""]) expect(offered.has(key), key).toBe(false);
    const names = options.slice(1).map(([, text]) => text);
    expect(names).toEqual([...names].sort(new Intl.Collator("en").compare));
    expect(new Set(names).size).toBe(names.length);
    choose("r&b")(genres);
    expect([roamingSettings.get("initialView"), roamingSettings.get("initialViewExt")]).toEqual([5, "r&b"]);

    await buildSettingsPanel();
    await showSettingsTab(1);
    const again = find("startingViewSelectExtended") as HTMLSelectElement;
    await vi.waitFor(() => expect(again.value).toBe("r&b"));
    expect(again.style.display).toBe("block");
  });

  it("the region starting view saves the view, the country and the region once a region is picked", async () => {
    signInWithAllSwitches();
    // A starting view left by an earlier test would fill the lists while the panel is built.
    Object.assign(appState, { initialView: 1, initialViewExt: "0", initialViewExt2: "0" });
    replies.push({ status: 200, body: JSON.stringify([{ i: 12, n: "Portugal", nen: "Portugal" }]) });
    // Element 0 of the regions answer is no region.
    replies.push({ status: 200, body: JSON.stringify([{ i: 0, n: "" }, { i: 33, n: "Norte" }]) });
    await buildSettingsPanel();
    await showSettingsTab(1);
    choose("9")(find("startingViewSelect"));
    await vi.waitFor(() => expect((find("startingViewSelectExtended") as HTMLSelectElement).options.length).toBe(2));
    choose("12")(find("startingViewSelectExtended"));
    const regions = find("startingViewSelectExtended2") as HTMLSelectElement;
    await vi.waitFor(() => expect([...regions.options].map((o) => o.value)).toEqual(["0", "33"]));
    expect(regions.style.display).toBe("block");
    expect(String(shell.named("http.fetch")[1]!.args.url)).toContain("country=12");
    expect(roamingSettings.has("initialView")).toBe(false);
    choose("0")(regions);
    expect(roamingSettings.has("initialView")).toBe(false);
    choose("33")(regions);
    const saved = ["initialView", "initialViewExt", "initialViewExt2"].map((key) => roamingSettings.get(key));
    expect(saved).toEqual([9, 12, 33]);
    expect(sent.map(([name]) => name)).toEqual(expect.arrayContaining(["initialView", "initialViewExt", "initialViewExt2"]));
    expect(localSettings.has("initialViewExt2")).toBe(false);
  });

  it("signed out, the User tab shows the sync switch disabled and no account buttons", async () => {
    await buildSettingsPanel();
    await showSettingsTab(2);
    expect(find("toggleSyncDefaults").classList.contains("toggleSwitchDisabled")).toBe(true);
    for (const id of ["changePasswordButton", "changeEmailButton", "importUserButton", "exportUserButton", "deleteUserButton"]) {
      expect(find(id).style.display, id).toBe("none");
    }
  });
});

describe("gesture switches", () => {
  // A touch drag of 60 px on the lists: past the point where the list follows the finger, short of a tab change.
  function dragList(): string {
    const tabby = find("tabby");
    const send = (type: string, x: number) =>
      tabby.dispatchEvent(new PointerEvent(type, { pointerId: 3, pointerType: "touch", clientX: x, clientY: 300, bubbles: true }));
    send("pointerdown", 300);
    send("pointermove", 240);
    const left = find("browseTab").style.left;
    send("pointerup", 240);
    // The list slides back on its own; the next drag starts from a list at rest.
    find("browseTab").removeAttribute("style");
    return left;
  }

  it("act at once: gestures off stops the list following the finger and takes the animations check with it", async () => {
    resetGestures();
    appState.invokeGestures = true;
    appState.runGesturesAnimations = true;
    attachGestures();
    await buildSettingsPanel();
    await showSettingsTab(4);
    const check = find("gesturesAnimationsCheck") as HTMLInputElement;
    expect(dragList()).toBe("-60px");

    flip(false)(find("gesturesToggle"));
    expect([check.checked, check.disabled]).toEqual([false, true]);
    expect(dragList()).toBe("");
    expect(localSettings.get("runGesturesAnimations")).toBe(false);

    flip(true)(find("gesturesToggle"));
    expect([check.checked, check.disabled]).toEqual([true, false]);
    expect(dragList()).toBe("-60px");

    flip(false)(check);
    expect(dragList()).toBe("");
    expect(appState.invokeGestures).toBe(true);
  });
});

describe("the glass switch", () => {
  it("follows night mode and the scheme chosen in the General tab during the same visit", async () => {
    themeState.nightMode = false;
    themeState.scheme = 4;
    await buildSettingsPanel();
    await showSettingsTab(4);
    const glass = () => (find("acrylicToggle").querySelector("input") ?? find("acrylicToggle")) as HTMLInputElement;
    expect(glass().disabled).toBe(false);
    await showSettingsTab(1);
    flip(true)(find("lightsOffToggle"));
    await showSettingsTab(4);
    expect(glass().disabled).toBe(true);
    await showSettingsTab(1);
    flip(false)(find("lightsOffToggle"));
    await showSettingsTab(4);
    expect(glass().disabled).toBe(false);
    await showSettingsTab(1);
    click(find("#colorSchemesDD [data-scheme='2']"));
    await showSettingsTab(4);
    expect(glass().disabled).toBe(true);
  });
});

describe("sync switches on the User tab", () => {
  const openBox = vi.fn();
  const boxes = () => SYNCED_ROWS.map((row) => find(row.switchKey) as HTMLInputElement);
  const defaultsBox = () => find("toggleSyncDefaults").querySelector<HTMLInputElement>("input")!;
  const ssRequests = () => shell.named("http.fetch").filter((c) => String(c.args.body).includes("a=SS"));

  beforeEach(async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    openBox.mockClear();
    const nothing = () => {};
    installNotices({ openBox, closeBox: nothing, hideLoading: nothing, finishListView: nothing, currentLocation: () => "browse", reloadCurrentLocation: nothing });
    // The account's own switch saving, over the fake shell; every switch on, so none is at its default.
    installSettingsPanel({
      account: {
        signedInUser: () => "ana@example.org",
        signOut: async () => {},
        openAccountPanel: () => {},
        setSyncSwitch,
        restoreDefaultSync,
        isDefaultSync: () => false,
      },
    });
    signInWithAllSwitches();
    await buildSettingsPanel();
    await showSettingsTab(2);
  });
  afterEach(() => vi.useRealTimers());

  // what the service answers SS, the box after the answer, the stored switch, a failure notice
  it.each([
    ["fails", { status: 500, body: "" }, true, 1, true],
    ["takes it", { status: 200, body: "ok" }, false, 0, false],
  ] as const)("one box clicked off, the service %s", async (_what, reply, checked, stored, notice) => {
    const box = find("userSyncVolume") as HTMLInputElement;
    expect([box.checked, box.disabled]).toEqual([true, false]);
    replies.push(reply);
    box.click();
    expect([box.checked, box.disabled]).toEqual([false, true]);
    await vi.advanceTimersByTimeAsync(0);
    expect(ssRequests()).toHaveLength(1);
    expect(box.checked).toBe(checked);
    expect(localSettings.get("userSyncVolume")).toBe(stored);
    expect(openBox).toHaveBeenCalledTimes(notice ? 1 : 0);
    if (notice) expect(find("notificationTitle").textContent).toBe(english["settings.failed"]);
    await vi.advanceTimersByTimeAsync(399);
    expect(box.disabled).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(box.disabled).toBe(false);
  });

  // what the service answers SS, the switch after the answer, the boxes after it, a failure notice
  const DEFAULTS = SYNCED_ROWS.map((row) => row.switchDefault === 1);
  const ALL_ON = SYNCED_ROWS.map(() => true);
  it.each([
    ["fails", { status: 500, body: "" }, false, ALL_ON, true],
    ["takes them", { status: 200, body: "ok" }, true, DEFAULTS, false],
  ] as const)("letting Orvella choose, the service %s", async (_what, reply, on, shown, notice) => {
    expect(defaultsBox().checked).toBe(false);
    expect(boxes().map((box) => box.checked)).toEqual(ALL_ON);
    replies.push(reply);
    defaultsBox().click();
    // At once the boxes show the defaults and cannot be changed; the request waits 2 s.
    expect(boxes().map((box) => box.checked)).toEqual(DEFAULTS);
    expect(boxes().every((box) => box.disabled)).toBe(true);
    await vi.advanceTimersByTimeAsync(1999);
    expect(ssRequests()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(ssRequests()).toHaveLength(1);
    expect(defaultsBox().checked).toBe(on);
    expect(find("toggleSyncDefaults").querySelector(".toggleState")!.textContent).toBe(english[on ? "misc.enabled" : "misc.disabled"]);
    expect(boxes().map((box) => box.checked)).toEqual(shown);
    expect(boxes().every((box) => box.disabled)).toBe(on);
    expect(SYNCED_ROWS.map((row) => localSettings.get(row.switchKey) === 1)).toEqual(shown);
    expect(openBox).toHaveBeenCalledTimes(notice ? 1 : 0);
  });
});

describe("about tab", () => {
  // stored setting → badge shown, address opened
  it.each([
    ["not set", null, null],
    ["a store page", "https://store.example.org/orvella", "https://store.example.org/orvella"],
    ["not a web address", "javascript:alert(1)", null],
    ["not an address at all", "orvella phone", null],
  ] as const)("the phone edition's badge: %s", async (_name, stored, opened) => {
    if (stored === null) localSettings.remove("mobileEditionUrl");
    else localSettings.set("mobileEditionUrl", stored);
    await buildSettingsPanel();
    await showSettingsTab(5);
    expect(find("androidAppDiv").style.display).toBe(opened ? "" : "none");
    if (!opened) return;
    click(find("playStoreButton"));
    await vi.waitFor(() => expect(shell.named("opener.open").map((c) => c.args.url)).toEqual([opened]));
  });

  it("a failed check for updates says why, as text, and the next check takes it away", async () => {
    // The desktop module's own check over the fake shell: installed from a package, the check itself fails.
    shell.on("command.execute", (args) => ({ code: args.name === "dpkg-exists" ? 0 : 1, stdout: "ii  orvella 6.5.2 amd64 x\n" }));
    shell.on("updater.check", () => {
      throw new Error("the server answered 404 <b>x</b>");
    });
    installSettingsPanel({ updater: { checkNow } });
    await buildSettingsPanel();
    await showSettingsTab(5);
    const button = find("checkUpdatesButton") as HTMLButtonElement;
    const failure = find("updateCheckFailure");
    expect(failure.style.display).toBe("none");
    click(button);
    expect(button.disabled).toBe(true);
    await vi.waitFor(() => expect(button.disabled).toBe(false));
    expect(failure.style.display).toBe("block");
    expect(failure.textContent).toBe(`${english["updater.failed"]} the server answered 404 <b>x</b>`);
    expect(failure.querySelector("b")).toBeNull();

    shell.on("updater.check", () => null);
    click(button);
    expect(failure.style.display).toBe("none");
    await vi.waitFor(() => expect(button.disabled).toBe(false));
    expect(shell.named("updater.check")).toHaveLength(2);
    expect(failure.style.display).toBe("none");
    // Nothing newer: the check says this copy is current rather than nothing at all.
    const result = find("updateCheckResult");
    expect(result.style.display).toBe("block");
    expect(result.textContent).toBe(english["updater.upToDate"]);
  });

  it("a build with no update key says its package manager brings updates, and asks the updater nothing", async () => {
    shell.on("command.execute", (args) => ({ code: args.name === "dpkg-exists" ? 0 : 1, stdout: "ii  orvella 6.5.2 amd64 x\n" }));
    const injected = window.__ORVELLA__;
    window.__ORVELLA__ = { ...injected, updates: false };
    try {
      installSettingsPanel({ updater: { checkNow } });
      await buildSettingsPanel();
      await showSettingsTab(5);
      const button = find("checkUpdatesButton") as HTMLButtonElement;
      click(button);
      await vi.waitFor(() => expect(button.disabled).toBe(false));
      expect(find("updateCheckResult").textContent).toBe(english["updater.fromPackageManager"]);
      expect(find("updateCheckFailure").style.display).toBe("none");
      expect(shell.named("updater.check")).toHaveLength(0);
    } finally {
      window.__ORVELLA__ = injected;
    }
  });

  it("a copy not installed from a package says it cannot update itself, and asks the service nothing", async () => {
    shell.on("command.execute", () => ({ code: 1, stdout: "", stderr: "not installed" }));
    installSettingsPanel({ updater: { checkNow } });
    await buildSettingsPanel();
    await showSettingsTab(5);
    const button = find("checkUpdatesButton") as HTMLButtonElement;
    click(button);
    await vi.waitFor(() => expect(button.disabled).toBe(false));
    expect(find("updateCheckResult").textContent).toBe(english["updater.notPackaged"]);
    expect(find("updateCheckFailure").style.display).toBe("none");
    expect(shell.named("updater.check")).toHaveLength(0);
  });
});

describe("user file", () => {
  const file = (name: string, text: string, size = text.length) => {
    const read = vi.fn(async () => text);
    return { file: { name, size, text: read } as unknown as File, read };
  };

  it.each([
    ["user.orvuser", 10, null],
    ["USER.ORVUSER", 10, null],
    ["user.orvuser.txt", 10, "wrongType"],
    ["user.json", 10, "wrongType"],
    ["big.orvuser", 1024 * 1024 + 1, null],
    ["huge.orvuser", 8 * 1024 * 1024 + 1, "tooLarge"],
  ] as const)("%s of %i bytes: %s", (name, size, refusal) => {
    expect(refuseUserFile({ name, size })).toBe(refusal);
  });

  it("refuses a large file without reading or sending it", async () => {
    signIn("s");
    const { file: big, read } = file("a.orvuser", "{}", 9 * 1024 * 1024);
    expect(await importUserFile(big)).toBe("tooLarge");
    expect(read).not.toHaveBeenCalled();
    expect(shell.named("http.fetch")).toHaveLength(0);
  });

  it("sends a 643 KB file whose request nearly doubles; one whose request would pass the service's limit, or that the service finds too large (413), is too large", async () => {
    signIn("s");
    // An export's shape: mostly JSON marks, each of which becomes three characters.
    const entry = '{"id":123456,"n":"Radio","t":1700000000000},';
    const text = `{"history":[${entry.repeat(Math.floor((643 * 1024) / entry.length))}{}]}`;
    replies.push({ status: 200, body: "ok" });
    expect(await importUserFile(file("a.orvuser", text).file)).toBe("imported");
    expect(String(shell.named("http.fetch")[0]!.args.body).length).toBeGreaterThan(1024 * 1024);
    const marks = "{}".repeat(1.5 * 1024 * 1024);
    expect(await importUserFile(file("b.orvuser", marks).file)).toBe("tooLarge");
    expect(shell.named("http.fetch")).toHaveLength(1);
    replies.push({ status: 413, body: "request body too large" });
    expect(await importUserFile(file("c.orvuser", "{}").file)).toBe("tooLarge");
  });

  it("tells a file the service refused (400) from a failed connection", async () => {
    signIn("s");
    replies.push({ status: 400, body: "user file refused: not JSON" });
    expect(await importUserFile(file("a.orvuser", "nonsense").file)).toBe("refused");
    replies.push({ status: 500, body: "" });
    expect(await importUserFile(file("a.orvuser", "{}").file)).toBe("cantConnect");
    const body = String(shell.named("http.fetch")[0]!.args.body);
    expect(body).toContain("a=IU");
    expect(body).toContain("json=nonsense");
  });

  it("shows the refusal in the User tab and marks no list for reloading", async () => {
    const account = { signedInUser: () => "ana@example.org", signOut: async () => {}, openAccountPanel: vi.fn() };
    installSettingsPanel({ account });
    signIn("s");
    await buildSettingsPanel();
    await showSettingsTab(2);
    replies.push({ status: 400, body: "user file refused" });
    const input = find("importUserInput") as HTMLInputElement;
    Object.defineProperty(input, "files", { value: [file("x.orvuser", "{}").file], configurable: true });
    input.dispatchEvent(new Event("change"));
    await vi.waitFor(() => expect(find("userFileMessage").style.display).toBe("block"));
    expect(find("userFileMessage").textContent).toBe(english["settings.importRefused"]);
    expect((find("importUserButton") as HTMLButtonElement).disabled).toBe(false);
    expect(localSettings.has("cache.favorites.refresh")).toBe(false);
  });
});

describe("connection profiles", () => {
  // pauseMode, streamStayAlive, neverHQMobileData, rnoTiles, artEnabled, showRadioLogos
  const SAVING = "1 1 on off off off";
  const FULL = "2 2 off on on on";
  const METERED = "1 2 on on on on";
  const ROWS: [ProfileName, string, string, string][] = [
    ["local", SAVING, FULL, FULL],
    ["meteredLocal", SAVING, METERED, FULL],
    ["EDGE", SAVING, SAVING, FULL],
    ["HSPA", SAVING, METERED, FULL],
    ["LTE", SAVING, METERED, FULL],
    ["NR", SAVING, METERED, FULL],
  ];
  const row = (name: ProfileName): string =>
    Object.values(profileValues(name))
      .map((v) => (v === true ? "on" : v === false ? "off" : String(v)))
      .join(" ");
  it.each(ROWS)("%s in modes 1, 2 and 4", (name, mode1, mode2, mode4) => {
    buildProfileTable(1);
    expect(row(name)).toBe(mode1);
    buildProfileTable(2);
    expect(row(name)).toBe(mode2);
    buildProfileTable(4);
    expect(row(name)).toBe(mode4);
  });

  it("manual mode reads stored values of every profile over the balanced table, and applies local", () => {
    appState.autoDataControl = false;
    appState.dataControlMode = 3;
    appState.profileValues = { "local.artEnabled": false, "EDGE.rnoTiles": true, "LTE.pauseMode": 2, "NR.pauseMode": 7 };
    applyConnectionProfile();
    expect({ ...activeProfile() }).toEqual({ ...localProfileFor(2), artEnabled: false });
    expect(localSettings.get("artEnabled")).toBe(false);
    expect(profileValues("EDGE").rnoTiles).toBe(true);
    expect(profileValues("LTE").pauseMode).toBe(2);
    // A stored value of the wrong kind is ignored.
    expect(profileValues("NR").pauseMode).toBe(1);
    Object.assign(appState, { autoDataControl: true, dataControlMode: 2, profileValues: {} });
    applyConnectionProfile();
  });
});

describe("manual data mode", () => {
  it.each([1, 2, 4] as const)("entered from mode %i, takes every value never changed from the balanced table, in this run and after a restart", (from) => {
    setDataControlMode(from);
    setDataControlMode(3);
    expect({ ...activeProfile() }).toEqual(localProfileFor(2));
    for (const name of Object.keys(localProfileFor(2))) expect(localSettings.get(`local.${name}`)).toBe(null);
    // The one value the listener changes is kept; the others still follow the balanced table.
    setProfileValue("artEnabled", false);
    expect({ ...activeProfile() }).toEqual({ ...localProfileFor(2), artEnabled: false });
    // A restart reads the stored values over the mode-2 table.
    appState.profileValues = {};
    for (const name of Object.keys(localProfileFor(2))) {
      const stored = localSettings.get(`local.${name}`);
      if (stored !== null) appState.profileValues[`local.${name}`] = stored;
    }
    expect(appState.profileValues).toEqual({ "local.artEnabled": false });
    applyConnectionProfile();
    expect({ ...activeProfile() }).toEqual({ ...localProfileFor(2), artEnabled: false });
    Object.assign(appState, { profileValues: {} });
    for (const name of Object.keys(localProfileFor(2))) localSettings.remove(`local.${name}`);
  });
});

describe("reset", () => {
  it("ends the session at the service and removes the list files before clearing", async () => {
    signIn("s");
    localSettings.set("volume", 0.5);
    vi.stubGlobal("confirm", () => true);
    useFileBackend("shell");
    const reload = vi.fn();
    await resetApp(false, reload, beforeReset);
    const posted = shell.named("http.fetch").map((c) => String(c.args.body));
    expect(posted.some((body) => body.includes("a=ULO"))).toBe(true);
    expect(shell.named("files.remove")).toHaveLength(3);
    expect(localStorage.length).toBe(0);
    expect(reload).toHaveBeenCalled();
    useFileBackend(null);
  });

  it("the Advanced tab's button ends the session at the service while the settings are still there, then clears them", async () => {
    signIn("s");
    localSettings.set("volume", 0.5);
    vi.stubGlobal("confirm", () => true);
    const reload = vi.spyOn(location, "reload").mockImplementation(() => {});
    let storedAtSignOut = -1;
    shell.on("http.fetch", (args) => {
      if (String(args.body).includes("a=ULO")) storedAtSignOut = localStorage.length;
      return { status: 200, body: "[]" };
    });
    await buildSettingsPanel();
    await showSettingsTab(4);
    const button = find("resetsettingsbutt") as HTMLButtonElement;
    button.click();
    expect(button.disabled).toBe(true);
    await vi.waitFor(() => expect(reload).toHaveBeenCalled());
    expect(storedAtSignOut).toBeGreaterThan(0);
    expect(localStorage.length).toBe(0);
    reload.mockRestore();
  });
});
