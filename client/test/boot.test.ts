// Start-up against the real page skeleton and the real English table, with a
// scripted shell behind the bridge.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell, loadSkeleton, serveStaticFiles } from "./support";

type BootModules = {
  boot: typeof import("../src/app/boot");
  bridge: typeof import("../src/runtime/bridge");
  settings: typeof import("../src/runtime/settings");
};

let shell: FakeShell;

async function freshBoot(): Promise<BootModules> {
  vi.resetModules();
  const modules = {
    boot: await import("../src/app/boot"),
    bridge: await import("../src/runtime/bridge"),
    settings: await import("../src/runtime/settings"),
  };
  modules.bridge.setBridge(shell);
  return modules;
}

async function bootOnce(): Promise<BootModules> {
  const modules = await freshBoot();
  const started = new Promise((resolve) => window.addEventListener("orvella:started", resolve, { once: true }));
  await modules.boot.start();
  await started;
  return modules;
}

beforeEach(() => {
  localStorage.clear();
  loadSkeleton();
  window.__ORVELLA__ = { siteUrl: "http://127.0.0.1:5555/", statusUrl: "http://127.0.0.1:5555/status.php", version: "6.5.2" };
  serveStaticFiles();
  vi.stubGlobal("Worker", undefined);
  shell = new FakeShell({
    "app.info": () => ({ name: "Orvella", version: "6.5.2", identifier: "net.orvella" }),
    "http.fetch": () => ({ status: 200, body: "{}" }),
    "windowState.save": () => null,
    "window.close": () => null,
  });
});
afterEach(() => vi.unstubAllGlobals());

describe("first run", () => {
  it("stores the version, the start counter, the list dates and the language, then reaches the post-start step", async () => {
    const { settings } = await bootOnce();
    const { localSettings, roamingSettings } = settings;
    expect(localSettings.get("apiversion")).toBe("5.1");
    expect(roamingSettings.get("howManyTimesAppOpened")).toBe(1);
    for (const list of ["favorites", "songs", "history", "favcats"]) {
      expect(localSettings.get(`cache.${list}.dateUpdated`)).toBe(0);
      expect(roamingSettings.get(`cache.${list}.dateUpdated`)).toBe(0);
    }
    expect(localSettings.get("languageCode")).toBe("en");
    expect(roamingSettings.get("languageCode")).toBe("en");
    expect(localSettings.get("zappingMode")).toBe(window.innerWidth > 900);
    expect(document.getElementById("regionmodeLabel")!.textContent).toBe("Browse");
    expect(document.getElementById("splashScreenWeb")!.style.opacity).toBe("0");
    expect(document.getElementById("selectionThing")!.style.display).toBe("block");
    expect(document.getElementById("editCategoriesButton")!.style.display).toBe("none");
  });

  it("counts starts and keeps signed-out list files across an API version change", async () => {
    await bootOnce();
    localStorage.setItem("local.apiversion", "5.0");
    localStorage.setItem("ListCache/favorites.json", '[{"id":1}]');
    localStorage.setItem("ListCache/songs.json", "[]");
    localStorage.setItem("roaming.savedradioid", "77");
    localStorage.setItem("roaming.savedradioname", "Radio Test");
    const { settings } = await bootOnce();
    expect(settings.roamingSettings.get("howManyTimesAppOpened")).toBe(2);
    expect(settings.localSettings.get("apiversion")).toBe("5.1");
    expect(localStorage.getItem("ListCache/favorites.json")).toBe('[{"id":1}]');
    expect(localStorage.getItem("ListCache/songs.json")).toBe("[]");
    expect(localStorage.getItem("ListCache/history.json")).toBeNull();
    expect(document.getElementById("radioname")!.textContent).toBe("Radio Test");
    expect(document.getElementById("playerState")!.textContent).toBe("Press to play");
  });
});

describe("failures at start", () => {
  it("a settings step that throws shows the start error, offers the reset, and declining closes the app", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    const getItem = localStorage.getItem.bind(localStorage);
    vi.spyOn(localStorage, "getItem").mockImplementation((key: string) => {
      if (key === "local.autoDataControl") throw new Error("storage broke");
      return getItem(key);
    });
    await bootOnce();
    await vi.waitFor(() => expect(shell.named("window.close")).toHaveLength(1));
    expect(alert).toHaveBeenCalledWith(
      "failed to load your settings\n\nThis happened: storage broke - Where it happened: initSettings",
    );
    expect(confirm.mock.calls[0]![0]).toMatch(/^Are you sure you want to clear all data/);
    expect(localStorage.getItem("local.apiversion")).toBe("5.1");
  });
});

describe("global error hooks", () => {
  const longStack = "TypeError: x is undefined\n    at render (app:1:200)\n    at start (app:1:900)";
  it.each([
    [longStack, true],
    ["short stack", false],
    [`AbortError: signal is aborted without reason\n${longStack}`, false],
  ])("stack %j is reported: %s", async (stack, reported) => {
    await bootOnce();
    const before = shell.named("http.fetch").length;
    const error = new Error("x");
    error.stack = stack;
    window.dispatchEvent(new ErrorEvent("error", { error, message: "x" }));
    const posts = shell.named("http.fetch").slice(before);
    if (!reported) {
      expect(posts).toHaveLength(0);
      return;
    }
    expect(posts).toHaveLength(1);
    const body = String(posts[0]!.args.body);
    expect(body.startsWith("v=5.1&o=lnx&a=ER&s=TypeError%3A%20x%20is%20undefined%0A")).toBe(true);
    expect(body).toContain(`&u=${encodeURIComponent(navigator.userAgent)}`);
    expect(posts[0]!.args.method).toBe("POST");
  });
});

describe("lifecycle", () => {
  it("saves the whole window state at unload", async () => {
    const { boot } = await bootOnce();
    boot.onUnload();
    expect(shell.named("windowState.save").map((c) => c.args)).toEqual([{ flags: 63 }]);
  });
});

describe("the media element at start", () => {
  it("gets its silent clip only after the first list was shown, so the web view's media framework starts after it", async () => {
    const modules = await freshBoot();
    const { installStartup } = await import("../src/app/startupParts");
    const { playbackStartup } = await import("../src/playback/index");
    const { inertStartupViews } = await import("./playback/helpers");
    const source = () => document.getElementById("orvellaPlayer")?.getAttribute("src") ?? null;
    const seen: string[] = [];
    let showList = (): void => {};
    const none = (): void => {};
    installStartup({
      views: {
        ...inertStartupViews(),
        openFirstView: () => {
          seen.push(`first view asked, source ${source()}`);
          return new Promise<void>((resolve) => (showList = resolve));
        },
      },
      player: {
        ...playbackStartup,
        attachHandlers: none,
        applyConnectionProfile: none,
      },
    });
    const started = new Promise((resolve) => window.addEventListener("orvella:started", resolve, { once: true }));
    const booting = modules.boot.start();
    await vi.waitFor(() => expect(seen).toHaveLength(1));
    expect(document.getElementById("orvellaPlayer")).not.toBeNull();
    expect(seen).toEqual(["first view asked, source null"]);
    showList();
    await booting;
    await started;
    await vi.waitFor(() => expect(source()).toBe("assets/audio/blank.mp3"));
  });
});
