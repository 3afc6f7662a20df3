import { beforeEach, describe, expect, it } from "vitest";
import { clearChildren, currentList, setSelectedIndex } from "../../src/views/dom";
import { iconOf, setIcon, swapIcon } from "../../src/views/icons";
import { afterTransition, setAnimations } from "../../src/views/motion";
import { fillSlotFresh, fillSlotOnce, setHeaderTitle, setTemplateReader } from "../../src/views/skeleton";
import { loadSkeleton } from "./page";

const doc = (body: string) => `<!DOCTYPE html><html><head><title>t</title></head><body>${body}</body></html>`;

/** Serves templates from memory; each read resolves only when the test releases it. */
function templates(files: Record<string, string>) {
  const reads: string[] = [];
  const pending: (() => void)[] = [];
  setTemplateReader((path) => {
    reads.push(path);
    return new Promise((done) => pending.push(() => done(files[path.replace("system/templates/", "")] ?? "")));
  });
  return { reads, release: () => pending.splice(0).forEach((go) => go()) };
}

beforeEach(loadSkeleton);

describe("template slots", () => {
  it("two quick openings of a guarded slot insert the template once", async () => {
    const t = templates({ "genresMenu.html": doc('<div id="genremenu">menu</div>') });
    const first = fillSlotOnce("genreblock", "genresMenu.html", true);
    const second = fillSlotOnce("genreblock", "genresMenu.html", true);
    t.release();
    expect(await second).toBeNull();
    expect(await first).toBe(document.getElementById("genreblock"));
    expect(document.querySelectorAll("#genremenu")).toHaveLength(1);
    expect(t.reads).toEqual(["system/templates/genresMenu.html"]);
    // A later opening finds the filled slot and goes on with it.
    expect(await fillSlotOnce("genreblock", "genresMenu.html", true)).toBe(document.getElementById("genreblock"));
  });

  it("an empty template leaves the pending mark, which blocks later openings", async () => {
    const t = templates({});
    const opening = fillSlotOnce("radioDashboardSection", "dashboard.html", true);
    t.release();
    expect(await opening).toBeNull();
    expect(document.getElementById("radioDashboardSection")!.innerHTML).toBe(" ");
    expect(await fillSlotOnce("radioDashboardSection", "dashboard.html", true)).toBeNull();
  });

  it("a fresh slot is emptied and filled again on each opening", async () => {
    const t = templates({ "settingsPanel.html": doc('<div id="settingsCentered">x</div>') });
    const opened = fillSlotFresh("settingsMenu", "settingsPanel.html");
    t.release();
    await opened;
    document.getElementById("settingsCentered")!.textContent = "changed";
    const again = fillSlotFresh("settingsMenu", "settingsPanel.html");
    t.release();
    await again;
    expect(document.querySelectorAll("#settingsCentered")).toHaveLength(1);
    expect(document.getElementById("settingsCentered")!.textContent).toBe("x");
  });
});

describe("skeleton utilities", () => {
  it("swaps icons only from the expected symbol", () => {
    const play = document.getElementById("playButton")!;
    expect(iconOf(play)).toBe("play");
    expect(swapIcon(play, "pause", "play")).toBe(false);
    expect(swapIcon(play, "play", "pause")).toBe(true);
    expect(iconOf(play)).toBe("pause");
    setIcon(play, "buffering");
    expect(play.querySelector("use")!.getAttribute("href")).toBe("#buffering");
  });

  it("sets the header title with and without an icon", () => {
    const title = document.getElementById("headerTitleTop")!;
    const icon = document.getElementById("headerIconTop")!;
    setHeaderTitle("", "History");
    expect([title.textContent, icon.style.display, title.classList.contains("headerTitleTopMargin")]).toEqual(["History", "none", true]);
    setHeaderTitle("favorite", "Favorites");
    expect([title.textContent, icon.style.display, title.classList.contains("headerTitleTopMargin"), iconOf(icon)]).toEqual([
      "Favorites",
      "",
      false,
      "favorite",
    ]);
  });

  it.each([
    [0, "browseList"],
    [1, "userList"],
    [3, "searchList"],
  ] as const)("tab index %s reads the list %s", (index, id) => {
    setSelectedIndex(index);
    expect(currentList()!.id).toBe(id);
  });

  it("empties a list", () => {
    const list = document.getElementById("browseList")!;
    list.innerHTML = "<a></a><a></a>text";
    clearChildren(list);
    expect(list.childNodes).toHaveLength(0);
  });

  it("waits for no transition while animations are off", async () => {
    setAnimations(false);
    expect(document.getElementById("noAnimations")!.textContent).toContain("transition:none!important");
    let done = false;
    const wait = afterTransition(300).then(() => (done = true));
    await Promise.resolve();
    expect(done).toBe(true);
    await wait;
    setAnimations(true);
    expect(document.getElementById("noAnimations")).toBeNull();
  });
});
