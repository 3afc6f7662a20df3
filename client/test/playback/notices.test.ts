// Announcements and the access notice, through the real callService over a
// scripted shell, with the dismissal marker in the real file store.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { readFileSync } from "node:fs";
import path from "node:path";
import { platform } from "../../src/runtime/platform";
import { changeLanguage, setStringTable } from "../../src/runtime/strings";
import { fillChangelog } from "../../src/views/changelog";
import { attachNoticeHandlers, showNews } from "../../src/views/notices";
import { serveStaticFiles, staticDir } from "../support";
import { json, preparePage, ServiceShell, settle, type ActionAnswer } from "./helpers";

let answer: () => ActionAnswer;
let shell: ServiceShell;

beforeEach(() => {
  vi.useFakeTimers();
  shell = new ServiceShell((action) => (action === "SN" ? answer() : json({})));
  preparePage(shell);
  localStorage.clear();
  attachNoticeHandlers();
});
afterEach(() => vi.useRealTimers());

const boxOpen = () => document.getElementById("notificationsBox")!.style.display === "block";
const news = (dismissable: number) =>
  json({ id: 7, title: "New stations", text: "<b>200</b> new stations", link: "https://orvella.example/news", linkName: "Read more", dismissable });

async function startUp(): Promise<void> {
  await showNews("en");
  await settle();
  await vi.advanceTimersByTimeAsync(2000);
}

describe("start-up announcement", () => {
  it("a dismissable one is shown once, as text, and stays dismissed", async () => {
    answer = () => news(1);
    await startUp();
    expect(boxOpen()).toBe(true);
    expect(document.getElementById("notificationTitle")!.textContent).toBe("New stations");
    expect(document.getElementById("notificationBody")!.textContent).toBe("<b>200</b> new stations");
    expect(document.getElementById("notificationLink")!.textContent).toBe("Read more");
    document.getElementById("notificationDismissButton")!.click();
    await settle();
    expect(localStorage.getItem("ListCache/devnews7.json")).toBe("7");
    expect(boxOpen()).toBe(false);

    await startUp();
    expect(boxOpen()).toBe(false);
  });

  it("one that is not dismissable shows at every start", async () => {
    answer = () => news(0);
    await startUp();
    document.getElementById("notificationDismissButton")!.click();
    await settle();
    expect(localStorage.getItem("ListCache/devnews7.json")).toBe(null);
    await startUp();
    expect(boxOpen()).toBe(true);
  });

  it.each([
    ["no announcement", () => json({ status: 0 })],
    ["a failure", () => ({ status: 500, body: "" })],
  ])("%s opens nothing", async (_name, reply) => {
    answer = reply;
    await startUp();
    expect(boxOpen()).toBe(false);
  });

  it("HTTP 401 shows the access error, hides the page and reads the access page through the shell", async () => {
    answer = () => ({ status: 401, body: "" });
    await startUp();
    expect(boxOpen()).toBe(true);
    expect(document.getElementById("notificationBody")!.textContent).toBe("Access Error");
    expect(document.getElementById("playerBar")!.style.display).toBe("none");
    expect(shell.named("http.fetch").map((c) => c.args.url)).toContain("http://127.0.0.1:5555/system/hiORV.php?a=TAU");
    // No frame: the web view refuses documents of the service's origin.
    expect(document.querySelector("iframe")).toBeNull();
  });
});

describe("changelog overlay", () => {
  const table = (code: string) =>
    JSON.parse(readFileSync(path.join(staticDir, `system/strings/${code}/resources.resjson`), "utf8")) as Record<string, string>;
  const openOverlay = () => {
    platform.appVersion = "6.5.2";
    const html = readFileSync(path.join(staticDir, "system/templates/whatsNew.html"), "utf8");
    const root = document.getElementById("OverWindow")!;
    root.innerHTML = /<body[^>]*>([\s\S]*)<\/body>/i.exec(html)![1]!;
    fillChangelog(root);
    return root;
  };
  const noteLines = (root: HTMLElement) => [...root.querySelector("#newstuff")!.childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent);

  it("shows the running version, the table's notes one line per change, and the button's text", () => {
    const root = openOverlay();
    expect(root.querySelector("#whatsversion")!.textContent).toBe("6.5.2");
    expect(root.querySelector("#titlechangelog")!.textContent).toBe("What's changed in version 6.5.2 ?");
    const lines = table("en")["changelog.notes"]!.split("\n");
    expect(lines[0]).toBe("Linux:");
    expect(noteLines(root)).toEqual(lines);
    expect(root.querySelectorAll("#newstuff br")).toHaveLength(lines.length);
    expect(root.querySelector("#fullchangelogbutton")!.textContent).toBe("Full changelog");
  });

  it("puts the notes in as text, and keeps a line's leading space visible", () => {
    setStringTable({ ...table("en"), "changelog.notes": "Linux:\n^ <b>Bold</b> stays text\n continued\n" });
    const root = openOverlay();
    expect(root.querySelector("#newstuff b")).toBeNull();
    expect(noteLines(root)).toEqual(["Linux:", "^ <b>Bold</b> stays text", "\u00a0 continued"]);
  });

  it("keeps the version left to right inside a right-to-left title, and follows a language change while open", async () => {
    serveStaticFiles();
    const root = openOverlay();
    await changeLanguage("ar", false);
    try {
      const arabic = table("ar");
      const title = root.querySelector("#titlechangelog")!;
      expect(title.textContent).toBe(arabic["changelog.title"]!.replace("{version}", "6.5.2"));
      const version = title.querySelector("#whatsversion")!;
      expect([version.textContent, version.getAttribute("dir")]).toEqual(["6.5.2", "ltr"]);
      expect(noteLines(root)).toEqual(arabic["changelog.notes"]!.split("\n"));
      expect(root.querySelector("#fullchangelogbutton")!.textContent).toBe(arabic["changelog.full"]);
    } finally {
      await changeLanguage("en", false);
    }
  });
});
