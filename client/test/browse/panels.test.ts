import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { backAction } from "../../src/views/backAction";
import { resetHistories } from "../../src/views/history";
import { setAnimations } from "../../src/views/motion";
import { closePanel, installPanels, isPanelOpen, openPanel, PANEL_ELEMENTS, togglePanel, type PanelName } from "../../src/views/panels";
import { loadSkeleton } from "../support";

const settle = () => new Promise((done) => setTimeout(done, 0));

async function open(...names: PanelName[]): Promise<void> {
  for (const name of names) await openPanel(name);
  await settle();
}

const openNow = () => (Object.keys(PANEL_ELEMENTS) as PanelName[]).filter(isPanelOpen).sort();

beforeEach(() => {
  loadSkeleton();
  setAnimations(false);
  resetHistories();
  // Panels whose templates come with other views.
  for (const id of ["dataControlPanel", "moreActionsPanel", "dashboardMoreItems", "reportOptionsPanel", "castingPanel", "genremenu", "detailspanel"]) {
    const panel = document.createElement("div");
    panel.id = id;
    document.body.appendChild(panel);
  }
});
afterEach(() => setAnimations(true));

describe("panel exclusivity", () => {
  it.each([
    // opened in this order → open at the end
    [["user", "browse"], ["browse"]],
    [["browse", "user"], ["user"]],
    [["search", "settings"], ["search", "settings"]],
    [["settings", "user"], ["settings", "user"]],
    [["categories", "category"], ["category"]],
    [["category", "categories"], ["categories"]],
    [["user", "notification"], ["notification", "user"]],
    [["cast", "user", "finder"], ["finder", "user"]],
    [["info", "report"], ["report"]],
  ] as const)("%j → %j", async (order, expected) => {
    await open(...order);
    expect(openNow()).toEqual([...expected].sort());
  });

  it("marks, transition class and closing", async () => {
    const input = document.getElementById("categoryNameInput") as HTMLInputElement;
    input.value = "typed";
    await open("category");
    expect(input.value).toBe("");
    await open("user");
    const usermenu = document.getElementById("usermenu")!;
    expect(usermenu.classList.contains("slidePanelTransition")).toBe(true);
    expect(usermenu.classList.contains("glassEffect")).toBe(true);
    expect((document.getElementById("favmode")!.closest("button") as HTMLElement).style.transform).toBe("scale(0.9)");
    await togglePanel("user");
    await settle();
    expect(usermenu.style.display).toBe("none");
    expect(usermenu.classList.contains("glassEffect")).toBe(false);
    expect((document.getElementById("favmode")!.closest("button") as HTMLElement).style.transform).toBe("");
    closePanel("user");
    expect(isPanelOpen("user")).toBe(false);
  });
});

describe("focus after a menu closes, in keyboard navigation", () => {
  it.each([
    ["an entry of the menu", "favoritesli", "favmode"],
    ["a control an entry's action focused", "playButton", "playButton"],
  ])("focus on %s → %s's button", async (_what, focusedId, expectedIcon) => {
    installPanels({ input: { keyboardMode: () => true, setFocusRoot: () => {}, setTyping: () => {} } });
    try {
      await open("user");
      const target = document.getElementById(focusedId)!;
      // The page has no layout here: the focused control counts as shown.
      target.getClientRects = () => [new DOMRect(0, 0, 10, 10)] as unknown as DOMRectList;
      target.focus();
      closePanel("user");
      await new Promise((done) => setTimeout(done, 200));
      const expected = document.getElementById(expectedIcon)!;
      expect(document.activeElement).toBe(expected.closest("button") ?? expected);
    } finally {
      installPanels({});
    }
  });
});

describe("focus while a panel opens", () => {
  it("a focus moved during the opening is not taken back by the opening's own focus", async () => {
    const box = document.getElementById("searchbox") as HTMLInputElement;
    const other = document.getElementById("playButton")!;
    // The key that opens search puts the caret in the box at once; the listener
    // types and moves on before the panel's transition has ended.
    const opening = openPanel("search");
    box.focus();
    box.blur();
    other.focus();
    await opening;
    await settle();
    expect(document.activeElement).toBe(other);
  });

  it("with nothing moved, the opening focuses its default", async () => {
    await open("search");
    expect(document.activeElement?.id).toBe("searchbox");
  });
});

describe("back action", () => {
  it.each([
    // open panels → closed first
    [["cast", "user"], "cast"],
    [["report", "categories"], "report"],
    [["user", "category"], "category"],
    [["notification", "user"], "user"],
  ] as const)("with %j open, Escape closes %s only", async (opened, closed) => {
    // Open without the exclusivity rules, as panels opened by other views may stand together.
    for (const name of opened) {
      const el = document.getElementById(PANEL_ELEMENTS[name])!;
      el.style.display = "block";
      el.classList.add(name === "cast" || name === "report" ? "slidePanelTransitionToLeft" : "slidePanelTransition");
    }
    expect(backAction()).toBe(true);
    await settle();
    expect(openNow()).toEqual(opened.filter((n) => n !== closed).sort());
  });

  it("nothing open and an empty back stack: nothing happens", () => {
    expect(backAction()).toBe(false);
  });
});
