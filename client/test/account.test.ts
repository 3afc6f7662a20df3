// The account: the panel's forms against a scripted service (their buttons
// after every answer and failure, the user name as text), sign-out removing
// the synced settings, the account record and the playing station, the resend link and
// the sign-out button of the settings panel, sync switches that are stored
// only once the service took them, and the synced-settings sender.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { applySynced, installAccountLayer, knownLanguage } from "../src/app/account";
import { settingsPanelForAccount } from "../src/app/settings/index";
import { installSettingsWithApp } from "../src/app/settingsWiring";
import { installViewsWithPlayer } from "../src/app/viewWiring";
import { playerEvents } from "../src/playback/events";
import { localSettings, roamingSettings, readSynced, writeSynced } from "../src/runtime/settings";
import { session, signIn, signOutLocally } from "../src/runtime/session";
import { appState } from "../src/runtime/state";
import { language, lookupString } from "../src/runtime/strings";
import {
  account,
  fetchAccountRecord,
  isValidEmail,
  NO_PASSWORD_MARKER,
  readRecord,
  restoreDefaultSync,
  setSyncSwitch,
  signOut,
} from "../src/service/account";
import { addLocalFavourite } from "../src/service/favourites";
import { currentStation, emptyStation, resetCurrentStation } from "../src/service/stations";
import { useFileBackend } from "../src/runtime/fileStore";
import { resetHistories } from "../src/views/history";
import { resetLoginPanel } from "../src/views/loginPanel";
import { setAnimations } from "../src/views/motion";
import { currentLocation, goBack, navigateTo } from "../src/views/navigation";
import { serveStaticFiles } from "./support";
import { applyVolume } from "../src/playback/volume";
import { schemeByNumber } from "../src/views/schemeTable";
import { chooseScheme, setAutomaticScheme, startColourScheme, themeState } from "../src/views/themes";
import { fakePreference } from "./views/page";
import { json, preparePage, ServiceShell, type ActionAnswer } from "./playback/helpers";

let shell: ServiceShell;
let answer: (action: string, fields: URLSearchParams) => ActionAnswer;
let uninstall: () => void;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
  answer = () => json({ status: 0 });
  shell = new ServiceShell((action, fields) => answer(action, fields));
  preparePage(shell);
  localStorage.clear();
  setAnimations(false);
  resetHistories();
  installViewsWithPlayer();
  uninstall = installAccountLayer();
  signOutLocally();
  Object.assign(appState, { initialized: true, startStation: 0 });
});
afterEach(() => {
  useFileBackend(null);
  uninstall();
  resetLoginPanel();
  vi.useRealTimers();
  setAnimations(true);
});

const byId = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;
const type = (id: string, value: string) => (byId<HTMLInputElement>(id).value = value);
const click = (id: string) => byId(id).click();
const disabled = (ids: readonly string[]) => ids.filter((id) => byId<HTMLButtonElement>(id).disabled);
const header = (form: string) => byId(form).querySelector(".loginboxHeader")!.textContent;
const noticeTitle = () => document.getElementById("notificationTitle")!.textContent;
const run = (ms = 0) => vi.advanceTimersByTimeAsync(ms);

async function openPanel(form?: string): Promise<void> {
  const opened = navigateTo("login", form ? { form } : undefined);
  await run(200);
  await opened;
}

describe("e-mail addresses", () => {
  it.each([
    ["ann@example.org", true],
    ['"<b>ann lee</b>"@example.org', true],
    ["ann@example.o", false],
    ["ann lee@example.org", false],
    ["ann@example", false],
  ])("%s is %s", (text, valid) => expect(isValidEmail(text)).toBe(valid));
});

describe("the forms never stay frozen", () => {
  const FORMS = [
    { form: undefined, fill: () => (type("username", "ann@example.org"), type("password", "secret1")), submit: "submitbutton", buttons: ["submitbutton", "forgotpassword", "registerbutton"] },
    { form: "register", fill: () => (type("usernamereg", "ann@example.org"), type("passwordreg", "secret1")), submit: "submitbuttonreg", buttons: ["submitbuttonreg", "cancelregister"] },
    { form: "recover", fill: () => type("fpasswordfield", "ann@example.org"), submit: "submitrecoverpass", buttons: ["submitrecoverpass", "cancelRecoverButton"] },
    { form: "change", fill: () => (type("oldpassField", "secret1"), type("newpassField", "secret2")), submit: "submitChangePass", buttons: ["submitChangePass", "cancelChangePass"] },
    {
      form: "email",
      fill: () => (type("newEmailTextBox", "bo@example.org"), type("newEmailRetypeTextBox", "bo@example.org"), type("newEmailPassTextBox", "secret1")),
      submit: "submitChangeEmail",
      buttons: ["submitChangeEmail", "cancelChangeEmail"],
    },
    { form: "delete", fill: () => type("deletePasswordField", "secret1"), submit: "submitDeleteAccount", buttons: ["submitDeleteAccount", "deletePasswordField", "cancelDeleteAccount"] },
  ];

  it.each(FORMS.flatMap((f) => [[f.form ?? "login", "HTTP 500", f] as const, [f.form ?? "login", "an unknown status", f] as const]))(
    "%s after %s: every button usable again",
    async (_name, outcome, f) => {
      if (f.form && f.form !== "register" && f.form !== "recover") signIn("s1");
      answer = (action) => (action === "UO" || action === "ULO" ? json({ status: 0 }) : outcome === "HTTP 500" ? { status: 500, body: "" } : json({ status: 42 }));
      await openPanel(f.form);
      f.fill();
      click(f.submit);
      await run(50);
      expect(shell.sent.filter((s) => s.action !== "UO").length).toBeGreaterThan(0);
      // Any status to a sign-in reads as a mismatch: its button comes back with the form's header.
      if (f.submit === "submitbutton" && outcome === "an unknown status") await run(8000);
      expect(disabled(f.buttons)).toEqual([]);
      if (outcome === "HTTP 500") expect(noticeTitle()).toBe(lookupString("notice.connectionFailed"));
    },
  );

  it("a wrong password says so and keeps the sign-in button off for 8 s, the other two usable; a short one sends nothing", async () => {
    answer = () => json({ status: 0 });
    await openPanel();
    type("username", "ann@example.org");
    type("password", "abc");
    click("submitbutton");
    await run(10);
    expect(shell.actions("UL")).toHaveLength(0);
    expect(header("loginform")).toBe(lookupString("signin.passwordRequired"));
    type("password", "wrong-one");
    click("submitbutton");
    await run(10);
    expect(shell.actions("UL")).toHaveLength(1);
    expect(header("loginform")).toBe(lookupString("signin.invalid"));
    expect(disabled(["submitbutton", "forgotpassword", "registerbutton"])).toEqual(["submitbutton"]);
    click("submitbutton");
    await run(7900);
    expect(shell.actions("UL")).toHaveLength(1);
    expect(disabled(["submitbutton"])).toEqual(["submitbutton"]);
    await run(100);
    expect(header("loginform")).toBe(lookupString("signin.title"));
    expect(disabled(["submitbutton", "forgotpassword", "registerbutton"])).toEqual([]);
  });

  it("sign-ins and recovery mails refused for a while after too many say to try again later", async () => {
    answer = (action) => (action === "UL" || action === "RP" ? json({ status: 0, retry: 120 }) : json({ status: 0 }));
    await openPanel();
    type("username", "ann@example.org");
    type("password", "secret1");
    click("submitbutton");
    await run(10);
    expect(header("loginform")).toBe(lookupString("signin.tryLater"));
    expect(disabled(["submitbutton", "forgotpassword", "registerbutton"])).toEqual([]);
    await run(8000);
    await openPanel("recover");
    type("fpasswordfield", "ann@example.org");
    click("submitrecoverpass");
    await run(10);
    expect(header("recoverpassform")).toBe(lookupString("signin.tryLater"));
    expect(disabled(["submitrecoverpass", "cancelRecoverButton"])).toEqual([]);
  });

  it("a recovery mail on its way gives both buttons back before the panel leaves", async () => {
    answer = (action) => json({ status: action === "RP" ? 1 : 0 });
    await openPanel("recover");
    type("fpasswordfield", "ann@example.org");
    click("submitrecoverpass");
    await run(10);
    expect(header("recoverpassform")).toBe(lookupString("signin.recoverMail"));
    expect(disabled(["submitrecoverpass", "cancelRecoverButton"])).toHaveLength(2);
    await run(8000);
    expect(shell.actions("RP")[0]!.fields.get("email")).toBe("ann@example.org");
    // Nothing to go back to: the overlay closed, with the buttons usable to the end.
    expect(byId("OverWindow").style.display).toBe("none");
  });
});

describe("sign-in, registration and the user name", () => {
  it("registration with the password left to the service sends the marker and the favourites in file order, then signs in with the chosen one", async () => {
    localStorage.setItem("ListCache/favorites.json", JSON.stringify([{ id: 31 }, { id: 7 }, { id: 12 }]));
    answer = (action) =>
      action === "UR" ? json({ status: 1, pss: "chosen-pass" }) : action === "UL" ? json({ s: "sess-9" }) : json({ i: 5, u: "ann@example.org", ca: 0, sl: 0 });
    await openPanel();
    click("registerbutton");
    await run(200);
    type("usernamereg", "ann@example.org");
    click("dontDefinePassLabel");
    expect(byId("dontDefineDiv").style.display).toBe("none");
    click("submitbuttonreg");
    await run(3000);
    const sent = shell.actions("UR")[0]!.fields;
    expect(sent.get("pass")).toBe(NO_PASSWORD_MARKER);
    expect(sent.get("favoritesIds")).toBe("31,7,12");
    expect(shell.actions("UR")[0]!.raw).toMatch(/&favoritesIds=31,7,12$/);
    expect(shell.actions("UL")[0]!.fields.get("pass")).toBe("chosen-pass");
    expect(session.signedIn).toBe(true);
    expect(roamingSettings.get("sessionid")).toBe("sess-9");
    expect(localSettings.get("lastUsedEmail")).toBe("ann@example.org");
    expect(localSettings.get("cache.favorites.refresh")).toBe(true);
  });

  it("a favourite still being written when the form is sent goes to the new account", async () => {
    const files = new Map([["ListCache.favorites.json", JSON.stringify([{ id: 31 }])]]);
    let written!: () => void;
    const writing = new Promise<void>((done) => (written = done));
    shell
      .on("files.read", (a) => files.get(String(a.name)) ?? null)
      .on("files.write", async (a) => (await writing, files.set(String(a.name), String(a.text)), null));
    useFileBackend("shell");
    answer = (action) =>
      action === "UR" ? json({ status: 1, pss: "p" }) : action === "UL" ? json({ s: "sess-9" }) : json({ i: 5, u: "ann@example.org", ca: 0, sl: 0 });
    await openPanel();
    click("registerbutton");
    await run(200);
    type("usernamereg", "ann@example.org");
    type("passwordreg", "secret1");
    const adding = addLocalFavourite({ ...emptyStation(), id: 7, name: "Seven" });
    click("submitbuttonreg");
    await run(10);
    expect(shell.actions("UR")).toHaveLength(0);
    written();
    await adding;
    await run(3000);
    expect(shell.actions("UR")[0]!.fields.get("favoritesIds")).toBe("31,7");
  });

  it("a user name with markup in its quoted part is shown as text", async () => {
    const name = '"<img src=x onerror=alert(1)>"@example.org';
    signIn("s1");
    answer = (action) => (action === "UO" ? json({ i: 5, u: name, ca: 1, sl: 0 }) : json({ status: 0 }));
    await fetchAccountRecord(false);
    await openPanel("delete");
    const head = byId("deleteuserform").querySelector(".loginboxHeader")!;
    expect(head.textContent).toBe(`${lookupString("settings.deleteUser")} - ${name}`);
    expect(byId("OverWindow").querySelector("img")).toBeNull();
  });
});

describe("sign-out", () => {
  it("removes the synced settings and their switches from both stores, and forgets the session and the list marks", async () => {
    signIn("s1");
    roamingSettings.set("sessionid", "s1");
    localSettings.set("userSyncColorScheme", 1);
    roamingSettings.set("colorScheme", 5);
    localSettings.set("volume", "0.4");
    roamingSettings.set("languageCode", "de");
    localSettings.set("cache.history.refresh", true);
    roamingSettings.set("cache.history.dateUpdated", 1234);
    localSettings.set("HQStream", false);
    roamingSettings.set("initialView", 5);
    localSettings.set("saveUserHistory", false);
    answer = () => ({ status: 200, body: "ok" });
    await signOut();
    expect(shell.actions("ULO")).toHaveLength(1);
    expect(session.signedIn).toBe(false);
    expect(roamingSettings.has("sessionid")).toBe(false);
    const synced = ["colorScheme", "volume", "languageCode", "HQStream", "initialView"];
    expect(synced.filter((key) => localSettings.has(key) || roamingSettings.has(key))).toEqual([]);
    expect(localSettings.has("userSyncColorScheme")).toBe(false);
    // Not a synced setting: it stays.
    expect(localSettings.get("saveUserHistory")).toBe(false);
    expect(Object.keys(localStorage).filter((key) => key.includes("cache."))).toEqual([]);
  });

  it("an unanswered sign-out request does not hold the sign-out up", async () => {
    signIn("s1");
    answer = () => new Promise(() => {});
    const done = signOut();
    await run(5000);
    await done;
    expect(session.signedIn).toBe(false);
  });

  it("a record refused during start-up signs out only once start-up has finished", async () => {
    appState.initialized = false;
    signIn("s1");
    answer = (action) => (action === "UO" ? json({ status: 3 }) : { status: 200, body: "ok" });
    await fetchAccountRecord(true);
    expect(session.signedIn).toBe(true);
    expect(session.invalid).toBe(true);
    expect(shell.actions("ULO")).toHaveLength(0);
  });
});

describe("the account record", () => {
  it("does not replace the station chosen in this run; it fills the one only adopted at start", async () => {
    signIn("s1");
    answer = (action) => (action === "UO" ? json({ i: 5, u: "a@b.org", slr: 1, lsri: 77, lsrn: "Account FM", sl: 0 }) : json({ status: 0 }));
    resetCurrentStation();
    Object.assign(currentStation, { id: 3, name: "Adopted at start" });
    await fetchAccountRecord(false);
    expect([currentStation.id, currentStation.name]).toEqual([77, "Account FM"]);
    playerEvents.emit("stationSelected", { id: 12, options: {} });
    Object.assign(currentStation, { id: 12, name: "Chosen now" });
    await fetchAccountRecord(false);
    expect([currentStation.id, currentStation.name]).toEqual([12, "Chosen now"]);
  });

  it("uses a synced language only when it is one of the known codes", () => {
    expect(knownLanguage("br")).toBe("pt-BR");
    expect(knownLanguage("de")).toBe("de");
    expect(knownLanguage("xx")).toBeNull();
    expect(knownLanguage("<script>")).toBeNull();
    signIn("s1");
    readRecord({ sl: 1, l: "xx" });
    roamingSettings.set("languageCode", "fr");
    applySynced(account);
    expect(roamingSettings.get("languageCode")).toBe("fr");
  });

  it("a switch that is off keeps the value on this installation", () => {
    signIn("s1");
    roamingSettings.set("colorScheme", 9);
    readRecord({ scs: 0, sl: 0 });
    applySynced(account);
    expect(roamingSettings.has("colorScheme")).toBe(false);
    expect(readSynced("colorScheme")).toBe(9);
  });
});

describe("the settings panel and the record", () => {
  it("an open panel reads the record once and is rebuilt only when the record changes", async () => {
    uninstall();
    uninstall = installAccountLayer({ settingsPanel: settingsPanelForAccount });
    installSettingsWithApp();
    serveStaticFiles();
    let name = "a@b.org";
    answer = (action) => (action === "UO" ? json({ i: 5, u: name, cf: 1 }) : json({ status: 0 }));
    signIn("s1");
    const opened = navigateTo("settings");
    await run(2000);
    await opened;
    // The build reads the record, which tells the panel, which builds again and reads again: then it stops.
    const reads = shell.actions("UO").length;
    expect(reads).toBeGreaterThan(0);
    expect(reads).toBeLessThanOrEqual(2);
    await run(10_000);
    expect(shell.actions("UO").length).toBe(reads);
    // A changed record still reaches the open panel.
    name = "c@d.org";
    await fetchAccountRecord(false);
    await run(2000);
    expect(byId("usernameLabel").textContent).toBe("c@d.org");
    await run(10_000);
    expect(shell.actions("UO").length).toBeLessThanOrEqual(reads + 2);
  });
});

/** The account and the settings panel as the app wires them, signed in as "s1" with `record` as the account's "UO". */
function signedInApp(record: Record<string, unknown>, other: (action: string) => ActionAnswer): void {
  uninstall();
  uninstall = installAccountLayer({ settingsPanel: settingsPanelForAccount });
  installSettingsWithApp();
  serveStaticFiles();
  answer = (action) => (action === "UO" ? json(record) : other(action));
  signIn("s1");
}

async function show(location: "settings" | "favorites"): Promise<void> {
  const opened = navigateTo(location);
  await run(2000);
  await opened;
}

async function openSettingsSignedIn(record: Record<string, unknown>, other: (action: string) => ActionAnswer): Promise<void> {
  signedInApp(record, other);
  await show("settings");
}

/** An answer held back until the test lets it go. */
function heldAnswer(reply: () => ActionAnswer): { answer: () => ActionAnswer; release: () => void } {
  let release!: () => void;
  const released = new Promise<void>((done) => (release = done));
  return { answer: () => released.then(reply), release };
}

describe("resending the confirmation mail", () => {
  const notice = () => `${lookupString("signin.confirmNotice")} ${lookupString("signin.resend")}`;
  const linkShown = () => byId("resendLink").style.display !== "none";

  it.each([
    ["the service takes it", () => ({ status: 200, body: "ok" }), false],
    ["the service answers 500", () => ({ status: 500, body: "" }), true],
    ["the service cannot be reached", () => Promise.reject(new Error("connection refused")), true],
  ] as const)("%s", async (_what, reply, linkBack) => {
    const rce = heldAnswer(reply);
    await openSettingsSignedIn({ i: 5, u: "ann@example.org", ca: 0 }, (action) => (action === "RCE" ? rce.answer() : json({ status: 0 })));
    expect(byId("accountStatus").textContent).toBe(notice());
    expect(linkShown()).toBe(true);

    click("resendLink");
    click("resendLink");
    await run(10);
    // Out: one request, with the session and the page's language, and no link to press again.
    const sent = shell.actions("RCE");
    expect(sent).toHaveLength(1);
    expect(sent[0]!.method).toBe("POST");
    expect(sent[0]!.headers["orv-data"]).toContain("&sessionid=s1&");
    expect(sent[0]!.fields.get("lg")).toBe(language());
    expect(linkShown()).toBe(false);

    rce.release();
    await run(10);
    // Sent: the link is gone for good. Not sent: it is back and asks again; no notice either way.
    expect(linkShown()).toBe(linkBack);
    expect(byId("accountStatus").textContent).toBe(notice());
    expect(byId("notificationsBox").style.display).not.toBe("block");
    if (!linkBack) return;
    click("resendLink");
    await run(10);
    expect(shell.actions("RCE")).toHaveLength(2);
  });

  it("a confirmed account gets no notice", async () => {
    await openSettingsSignedIn({ i: 5, u: "ann@example.org", ca: 1 }, () => json({ status: 0 }));
    expect(byId("accountStatus").textContent).toBe("");
    expect(document.getElementById("resendLink")).toBeNull();
  });
});

describe("the sign-out button", () => {
  const button = () => byId<HTMLButtonElement>("logoutbutton");

  it("is disabled while the sign-out is out, so a second click sends nothing; then the panel is signed out", async () => {
    const ulo = heldAnswer(() => ({ status: 200, body: "ok" }));
    await openSettingsSignedIn({ i: 5, u: "ann@example.org", ca: 1 }, (action) => (action === "ULO" ? ulo.answer() : json({ status: 0 })));
    expect(button().style.display).toBe("");
    click("logoutbutton");
    expect(button().disabled).toBe(true);
    click("logoutbutton");
    await run(100);
    expect(shell.actions("ULO")).toHaveLength(1);
    expect(button().disabled).toBe(true);
    expect(session.signedIn).toBe(true);

    ulo.release();
    await run(2000);
    expect(session.signedIn).toBe(false);
    expect(shell.actions("ULO")).toHaveLength(1);
    expect(byId("loginbutton").style.display).toBe("");
    expect(button().style.display).toBe("none");
    expect(button().disabled).toBe(false);
  });

  it("pressed in the panel over the favourites: the panel stays, signed out, and one step back shows the local favourites", async () => {
    const entry = { id: 5, n: "Kept here", c: "", r: "", l: 0, l2x: 0, l4x: 0, im: 0, lv: 1, u: "" };
    localStorage.setItem("ListCache/favorites.json", JSON.stringify([entry]));
    const ofAccount = [{ n: " ", rid: 1, ch: [{ id: 8, n: "Account's", c: "", r: "" }] }];
    signedInApp({ i: 5, u: "ann@example.org", ca: 1 }, (action) => (action === "RF" ? json(ofAccount) : { status: 200, body: "ok" }));
    const tiles = () => Array.from(document.querySelectorAll<HTMLElement>("#userList .tile")).map((tile) => tile.dataset.id);
    await show("favorites");
    expect(tiles()).toEqual(["8"]);
    await show("settings");
    click("logoutbutton");
    await run(2000);
    expect(session.signedIn).toBe(false);
    expect(byId("settingsMenu").style.display).toBe("block");
    expect(document.querySelectorAll("#settingsCentered")).toHaveLength(1);
    expect(byId("loginbutton").style.display).toBe("");

    const back = goBack();
    await run(2000);
    await back;
    expect(byId("settingsMenu").style.display).toBe("none");
    expect(currentLocation()).toBe("favorites");
    expect(tiles()).toEqual(["5"]);
  });

  it("a sign-out that fails gives the button back, still signed in, and the next click signs out", async () => {
    await openSettingsSignedIn({ i: 5, u: "ann@example.org", ca: 1 }, () => ({ status: 200, body: "ok" }));
    // The sign-out removes the synced settings: a store that fails removing them fails it.
    localSettings.set("volume", "0.4");
    const store = localStorage;
    const full = {
      getItem: (key: string) => store.getItem(key),
      removeItem: () => {
        throw new DOMException("the store cannot be written", "InvalidStateError");
      },
      setItem: (key: string, value: string) => store.setItem(key, value),
    };
    vi.stubGlobal("localStorage", full);
    try {
      click("logoutbutton");
      await run(100);
    } finally {
      vi.stubGlobal("localStorage", store);
    }
    expect(session.signedIn).toBe(true);
    expect(button().disabled).toBe(false);
    click("logoutbutton");
    await run(2000);
    expect(session.signedIn).toBe(false);
  });
});

describe("sync switches and the sender", () => {
  it.each([
    ["fails", { status: 500, body: "" }, 0, true],
    ["succeeds", { status: 200, body: "ok" }, 1, false],
  ] as const)("when SS %s, the switch is stored %s", async (_what, reply, stored, notice) => {
    signIn("s1");
    localSettings.set("userSyncVolume", 0);
    answer = (action) => (action === "SS" ? reply : json({ status: 0 }));
    const result = setSyncSwitch("userSyncVolume", true);
    if (notice) await expect(result).rejects.toThrow();
    else await result;
    expect(localSettings.get("userSyncVolume")).toBe(stored);
    expect(shell.actions("SS")[0]!.fields.get("setting")).toBe("syncVolume");
    if (notice) expect(noticeTitle()).toBe(lookupString("settings.failed"));
  });

  it("the defaults go as one request, in the names' order", async () => {
    signIn("s1");
    answer = () => ({ status: 200, body: "ok" });
    await restoreDefaultSync();
    const sent = shell.actions("SS")[0]!.fields;
    expect(sent.get("setting")).toBe(
      "syncSelectedRadio,syncVolume,syncLightsOff,syncAutoplay,syncHQStream,syncColorScheme,syncInitialView,syncZappingMode,syncLanguage",
    );
    expect(sent.get("value")).toBe("1,0,0,0,1,0,1,0,1");
  });

  it("quick changes of the volume send only the last one, 800 ms after it, as 0 to 100", async () => {
    signIn("s1");
    localSettings.set("userSyncVolume", 1);
    answer = () => ({ status: 200, body: "ok" });
    writeSynced("volume", 0.7);
    await run(400);
    writeSynced("volume", 0.5);
    await run(799);
    expect(shell.actions("SS")).toHaveLength(0);
    await run(1);
    expect(shell.actions("SS").map((s) => [s.fields.get("setting"), s.fields.get("value")])).toEqual([["soundVolume", "50"]]);
    expect(roamingSettings.get("volume")).toBe("0.5");
  });
});

describe("synced values between this installation and the record", () => {
  const sentSettings = () => shell.actions("SS").map((s) => [s.fields.get("setting"), s.fields.get("value")]);
  const okay = () => (answer = (action) => (action === "SS" ? { status: 200, body: "ok" } : json({ status: 0 })));

  it("the volume slider's last move reaches the service 800 ms after it, not after a second wait", async () => {
    signIn("s1");
    localSettings.set("userSyncVolume", 1);
    okay();
    const slider = document.getElementById("volumeslider") as HTMLInputElement;
    slider.value = "70";
    applyVolume(-1);
    await run(300);
    slider.value = "50";
    applyVolume(-1);
    await run(799);
    expect(shell.actions("SS")).toHaveLength(0);
    await run(1);
    expect(sentSettings()).toEqual([["soundVolume", "50"]]);
    expect(roamingSettings.get("volume")).toBe("0.5");
  });

  // setting, the listener's change, what shows it now, the record's older value
  const CHANGES: [string, () => void, () => unknown, Record<string, unknown>, string][] = [
    ["volume", () => ((document.getElementById("volumeslider") as HTMLInputElement).value = "30", applyVolume(-1)), () => (document.getElementById("volumeslider") as HTMLInputElement).value, { sv: 1, v: 80 }, "soundVolume"],
    ["colour scheme", () => chooseScheme(schemeByNumber(4)), () => themeState.scheme, { scs: 1, cs: 13 }, "colorScheme"],
    ["high quality", () => ((appState.HQStream = false), writeSynced("HQStream", false)), () => appState.HQStream, { shq: 1, hq: 1 }, "HQStream"],
  ];
  it.each(CHANGES)("a record read while a %s change is on its way does not undo it, and the change is sent", async (_name, change, shown, record, serviceName) => {
    signIn("s1");
    for (const key of ["userSyncVolume", "userSyncColorScheme", "userSyncHQStream"]) localSettings.set(key, 1);
    okay();
    change();
    const now = shown();
    await run(100);
    readRecord({ ...record, sl: 0 });
    applySynced(account);
    expect(shown()).toEqual(now);
    await run(2000);
    expect(shown()).toEqual(now);
    expect(sentSettings().filter(([name]) => name === serviceName)).toHaveLength(1);
  });

  it("start-up's automatic scheme and the record's values are stored, never sent back", async () => {
    fakePreference(false);
    signIn("s1");
    for (const key of ["userSyncColorScheme", "userSyncLightsOff", "userSyncVolume"]) localSettings.set(key, 1);
    okay();
    startColourScheme({ supportsQuery: true });
    expect(roamingSettings.get("colorScheme")).toBe(1);
    readRecord({ scs: 1, cs: 2, snm: 1, nm: 1, sv: 1, v: 40, sl: 0 });
    applySynced(account);
    expect(themeState.scheme).toBe(2);
    expect(themeState.automatic).toBe(false);
    await run(3000);
    expect(shell.actions("SS")).toHaveLength(0);
  });

  it("a send of the system's preference yields to the newer value a record brings", async () => {
    const preference = fakePreference(false);
    signIn("s1");
    localSettings.set("userSyncColorScheme", 1);
    okay();
    setAutomaticScheme(true, "applied");
    preference.change(true);
    expect(themeState.scheme).toBe(2);
    readRecord({ scs: 1, cs: 13, sl: 0 });
    applySynced(account);
    await run(2000);
    expect(themeState.scheme).toBe(13);
    expect(shell.actions("SS")).toHaveLength(0);
  });
});
