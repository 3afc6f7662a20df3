import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeShell } from "./support";

type Desktop = typeof import("../src/app/desktop");

// Each test gets the module fresh: its update state lives for a run of the page.
async function load(shell: FakeShell): Promise<Desktop> {
  vi.resetModules();
  const bridge = await import("../src/runtime/bridge");
  bridge.setBridge(shell);
  return import("../src/app/desktop");
}

const dpkg = (code: number, stdout: string) => ({ code, stdout, stderr: "" });

beforeEach(() => {
  localStorage.clear();
  document.body.innerHTML = '<span id="settingsDot" style="display: none;">•</span><div id="updateWarning" style="display: none;"></div>';
});

describe("install kind", () => {
  // [what, dpkg answer (or a failure), rpm answer (or a failure), kind]
  const cases: [string, unknown, unknown, string | null][] = [
    ["installed from a .deb", dpkg(0, "Desired=Unknown\n||/ Name\nii  orvella        6.5.2  amd64  Internet radio\n"), new Error("no rpm"), "linux-deb"],
    ["a removed package's leftover configuration", dpkg(0, "rc  orvella        6.5.2  amd64  Internet radio\n"), dpkg(1, "package orvella is not installed\n"), null],
    ["dpkg knows no such package (long text, failure status)", dpkg(1, "dpkg-query: no packages found matching orvella\n"), dpkg(1, "package orvella is not installed\n"), null],
    ["installed from an .rpm", new Error("Failed to execute child process “dpkg”"), dpkg(0, "orvella-6.5.2-1.x86_64\n"), "linux-rpm"],
    ["a package of another name that starts the same", dpkg(0, "ii  orvella-service  6.5.2  amd64  service\n"), new Error("no rpm"), null],
  ];
  for (const [what, deb, rpm, kind] of cases) {
    it(what, async () => {
      const shell = new FakeShell({
        "command.execute": (args) => {
          const answer = args.name === "dpkg-exists" ? deb : rpm;
          if (answer instanceof Error) throw answer;
          return answer;
        },
      });
      const desktop = await load(shell);
      expect(await desktop.installKind()).toBe(kind);
    });
  }
});

describe("update notice", () => {
  function updateShell(download: () => unknown) {
    return new FakeShell({
      "command.execute": (args) => (args.name === "dpkg-exists" ? dpkg(0, "ii  orvella 6.5.2 amd64 x\n") : dpkg(1, "")),
      "updater.check": () => ({ version: "6.5.3", notes: "" }),
      "updater.download": download,
      "updater.install": () => null,
      "process.relaunch": () => null,
    });
  }

  it("an offered update shows the dot, then the notice; a failure shows its reason as text and the retry installs", async () => {
    let attempts = 0;
    const shell = updateShell(() => {
      attempts += 1;
      if (attempts === 1) throw new Error("the package does not match its signature <b>x</b>");
      return { version: "6.5.3" };
    });
    const desktop = await load(shell);
    expect(await desktop.checkNow()).toEqual({ version: "6.5.3", packaged: true });
    expect(shell.named("updater.check")[0]!.args).toEqual({ target: "linux-deb" });
    expect(document.getElementById("settingsDot")!.style.display).toBe("inline");

    // The module's own table: the title is one text with the version in it.
    const strings = await import("../src/runtime/strings");
    strings.setStringTable({ "updater.titleVersion": "v{version}：アップデートがあります" }, "ja");
    expect(desktop.showUpdateNotice()).toBe(true);
    expect(document.getElementById("updateAppTitle")!.textContent).toBe("v6.5.3：アップデートがあります");
    strings.setStringTable({ "updater.titleVersion": "Update available (v{version})" });
    expect(desktop.showUpdateNotice()).toBe(true);
    expect(document.getElementById("settingsDot")!.style.display).toBe("none");
    expect(document.getElementById("updateAppTitle")!.textContent).toBe("Update available (v6.5.3)");
    const link = () => document.getElementById("updateLinkInstaller")!;
    expect(link().getAttribute("data-win-res")).toContain("updater.link");

    link().click();
    await vi.waitFor(() => expect(document.getElementById("updateFailure")!.style.display).toBe("block"));
    const reason = document.querySelector("#updateFailure .updateFailureReason")!;
    expect(reason.textContent).toBe("the package does not match its signature <b>x</b>");
    expect(reason.querySelector("b")).toBeNull();
    expect(link().getAttribute("data-win-res")).toContain("updater.retry");
    expect(link().style.pointerEvents).toBe("");
    expect(shell.named("updater.install")).toHaveLength(0);

    link().click();
    await vi.waitFor(() => expect(shell.named("process.relaunch")).toHaveLength(1));
    expect(shell.calls.map((c) => c.cmd).filter((c) => c.startsWith("updater."))).toEqual([
      "updater.check",
      "updater.download",
      "updater.download",
      "updater.install",
    ]);
    expect(document.getElementById("updateFailure")!.style.display).toBe("none");
  });

  // [the settings panel, where the offer shows]
  const places: [string, "notice" | "dot"][] = [
    ["block", "notice"],
    ["none", "dot"],
  ];
  for (const [panel, place] of places) {
    it(`an offer found with the settings panel ${panel === "block" ? "open" : "closed"} shows as the ${place}`, async () => {
      document.body.innerHTML = `<span id="settingsDot" style="display: none;">•</span>
        <div id="settingsMenu" style="display: ${panel};"><div id="updateWarning" style="display: none;"></div></div>`;
      const desktop = await load(updateShell(() => null));
      await desktop.checkNow();
      expect(document.getElementById("settingsDot")!.style.display).toBe(place === "dot" ? "inline" : "none");
      expect(document.getElementById("updateWarning")!.style.display).toBe(place === "notice" ? "block" : "none");
      expect(!!document.getElementById("updateLinkInstaller")).toBe(place === "notice");
    });
  }

  it("a refused restart after the install shows its reason and offers the link again", async () => {
    let relaunches = 0;
    const shell = updateShell(() => ({ version: "6.5.3" })).on("process.relaunch", () => {
      relaunches += 1;
      if (relaunches === 1) throw new Error("could not start the new version");
      return null;
    });
    const desktop = await load(shell);
    await desktop.checkNow();
    desktop.showUpdateNotice();
    const link = () => document.getElementById("updateLinkInstaller")!;
    link().click();
    await vi.waitFor(() => expect(document.getElementById("updateFailure")!.style.display).toBe("block"));
    expect(document.querySelector("#updateFailure .updateFailureReason")!.textContent).toBe("could not start the new version");
    expect(link().getAttribute("data-win-res")).toContain("updater.retry");
    expect(link().style.pointerEvents).toBe("");
    expect(link().hasAttribute("aria-disabled")).toBe(false);

    link().click();
    await vi.waitFor(() => expect(shell.named("process.relaunch")).toHaveLength(2));
    expect(document.getElementById("updateFailure")!.style.display).toBe("none");
  });

  it("no install kind, no check; a failing start-up check stays quiet", async () => {
    const shell = new FakeShell({ "command.execute": () => dpkg(1, "dpkg-query: no packages found matching orvella") });
    const desktop = await load(shell);
    expect(await desktop.checkNow()).toEqual({ version: null, packaged: false });
    expect(shell.named("updater.check")).toHaveLength(0);
    expect(desktop.showUpdateNotice()).toBe(false);

    const failing = updateShell(() => null).on("updater.check", () => {
      throw new Error("the server answered 404");
    });
    const again = await load(failing);
    await expect(again.checkNow()).rejects.toThrow("404");
    again.updater.startCheck();
    await vi.waitFor(() => expect(failing.named("updater.check")).toHaveLength(2));
    expect(document.getElementById("settingsDot")!.style.display).toBe("none");
  });
});

describe("tray", () => {
  it("the switch makes the icon with the menu texts and hiding on close, and takes both away", async () => {
    const shell = new FakeShell({ "tray.create": () => null, "tray.setHideOnClose": () => null, "tray.close": () => null });
    const desktop = await load(shell);
    await desktop.setTrayEnabled(true);
    expect(shell.named("tray.create")[0]!.args).toMatchObject({ tooltip: "Orvella" });
    expect(Object.keys(shell.named("tray.create")[0]!.args).sort()).toEqual(["open", "quit", "tooltip"]);
    expect(shell.named("tray.setHideOnClose")[0]!.args).toEqual({ enabled: true });
    expect(localStorage.getItem("local.systrayIcon")).toBe("true");
    await desktop.setTrayEnabled(false);
    expect(shell.named("tray.close")).toHaveLength(1);
    expect(localStorage.getItem("local.systrayIcon")).toBe("false");
  });
});
