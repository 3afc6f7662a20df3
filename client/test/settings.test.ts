import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { localSettings, parseStored, roamingSettings, syncedStore } from "../src/runtime/settings";
import { resetApp } from "../src/runtime/reset";
import { setStringTable } from "../src/runtime/strings";
import { setBridge, webkitBridge } from "../src/runtime/bridge";
import { FakeShell } from "./support";

beforeEach(() => localStorage.clear());
afterEach(() => setBridge(webkitBridge));

describe("typed reading", () => {
  it.each([
    ["true", true],
    ["false", false],
    ["12", 12],
    ["-1", -1],
    ["0", 0],
    ["0.8", "0.8"],
    ["keyboard", "keyboard"],
    ["", ""],
    ["12px", "12px"],
    ["1e3", "1e3"],
  ])("stored %j reads as %j", (text, typed) => {
    expect(parseStored(text)).toStrictEqual(typed);
  });

  it("round-trips values through their text form and keeps the namespaces apart", () => {
    localSettings.set("volume", 0.8);
    roamingSettings.set("volume", 0.5);
    localSettings.set("initialViewExt", "12");
    localSettings.set("autoplay", true);
    expect(localStorage.getItem("local.volume")).toBe("0.8");
    expect(localSettings.get("volume")).toBe("0.8");
    expect(localSettings.get("initialViewExt")).toBe(12);
    expect(localSettings.get("autoplay")).toBe(true);
    expect(localSettings.get("missing")).toBeNull();
    localSettings.remove("volume");
    expect(localSettings.has("volume")).toBe(false);
    expect(roamingSettings.get("volume")).toBe("0.5");
    localSettings.set("autoplay", null);
    expect(localSettings.has("autoplay")).toBe(false);
  });

  it("writes a text only when it differs, but typed values every time", () => {
    const setItem = vi.spyOn(localStorage, "setItem");
    expect(localSettings.set("consoleInput", "keyboard")).toBe(true);
    expect(localSettings.set("consoleInput", "keyboard")).toBe(false);
    expect(localSettings.set("consoleInput", "mouse")).toBe(true);
    expect(localSettings.set("autoplay", true)).toBe(true);
    expect(localSettings.set("autoplay", true)).toBe(true);
    expect(setItem).toHaveBeenCalledTimes(4);
  });
});

describe("synced-settings rule", () => {
  // [key, signed in, switch stored (null = default), expected store]
  it.each([
    ["volume", false, null, "local."],
    ["volume", true, null, "local."],
    ["volume", true, 1, "roaming."],
    ["HQStream", false, null, "roaming."],
    ["HQStream", true, null, "roaming."],
    ["HQStream", true, 0, "local."],
    ["savedradioid", false, 0, "roaming."],
    ["savedradioname", true, 0, "local."],
    ["initialViewExt2", true, null, "roaming."],
    ["zappingMode", false, 1, "local."],
    ["languageCode", false, null, "roaming."],
    ["languageCode", true, 0, "local."],
    ["colorScheme", true, 1, "roaming."],
    ["lightsOff", false, 1, "local."],
    ["autoplay", true, 1, "roaming."],
  ] as const)("%s signed in=%s switch=%s uses %s", (key, signedIn, switchValue, prefix) => {
    const switches: Record<string, string> = {
      volume: "userSyncVolume",
      HQStream: "userSyncHQStream",
      savedradioid: "userSyncLastRadio",
      savedradioname: "userSyncLastRadio",
      initialViewExt2: "userSyncInitialView",
      zappingMode: "userSyncZappingMode",
      languageCode: "userSyncLanguage",
      colorScheme: "userSyncColorScheme",
      lightsOff: "userSyncLightsOff",
      autoplay: "userSyncAutoplay",
    };
    if (switchValue !== null) localSettings.set(switches[key]!, switchValue);
    expect(syncedStore(key, signedIn).prefix).toBe(prefix);
  });
});

describe("reset", () => {
  beforeEach(() => setStringTable({ "message.reset": "Clear everything?" }));

  it("on yes clears every setting and file, then reloads", async () => {
    localSettings.set("volume", 0.3);
    roamingSettings.set("sessionid", "abc");
    localStorage.setItem("ListCache/favorites.json", "[]");
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(true);
    const reload = vi.fn();
    await resetApp(false, reload);
    expect(confirm).toHaveBeenCalledWith("Clear everything?");
    expect(localStorage.length).toBe(0);
    expect(reload).toHaveBeenCalledOnce();
  });

  it.each([
    [false, 0],
    [true, 1],
  ])("on no keeps data, re-enables the button; from a start error=%s closes %i time(s)", async (fromError, closes) => {
    localSettings.set("volume", 0.3);
    document.body.innerHTML = '<button id="resetsettingsbutt" disabled></button>';
    vi.spyOn(window, "confirm").mockReturnValue(false);
    const shell = new FakeShell({ "window.close": () => null });
    setBridge(shell);
    const reload = vi.fn();
    await resetApp(fromError, reload);
    expect(localSettings.get("volume")).toBe("0.3");
    expect((document.getElementById("resetsettingsbutt") as HTMLButtonElement).disabled).toBe(false);
    expect(reload).not.toHaveBeenCalled();
    expect(shell.named("window.close")).toHaveLength(closes);
  });
});
