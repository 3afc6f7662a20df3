import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setBridge } from "../../src/runtime/bridge";
import { appState } from "../../src/runtime/state";
import { setStringTable } from "../../src/runtime/strings";
import { selectedIndex } from "../../src/views/dom";
import {
  canGoBack,
  canGoForward,
  currentEntry,
  emptyHistory,
  liveHistory,
  push,
  resetHistories,
  stepBack,
  stepForward,
  type NavEntry,
} from "../../src/views/history";
import { listState } from "../../src/views/listState";
import { setAnimations } from "../../src/views/motion";
import { goBack, goForward, installNavigation, navigateTo, switchTab, tabView } from "../../src/views/navigation";
import { FakeShell, loadSkeleton } from "../support";

describe("back and forward stacks", () => {
  beforeEach(() => resetHistories());
  const e = (name: string): NavEntry => ({ location: "genre", state: { genre: name } });
  const at = () => currentEntry()?.state?.genre;

  it("navigate, back, forward, and a new step empties the forward stack", () => {
    expect(emptyHistory()).toEqual({ back: [], current: null, forward: [] });
    expect(stepBack()).toBeNull();
    expect(stepForward()).toBeNull();
    push(e("a"));
    expect(canGoBack()).toBe(false);
    push(e("b"));
    push(e("c"));
    expect(stepBack()?.state?.genre).toBe("b");
    expect(stepBack()?.state?.genre).toBe("a");
    expect([canGoBack(), canGoForward()]).toEqual([false, true]);
    expect(stepForward()?.state?.genre).toBe("b");
    push(e("d"));
    expect(canGoForward()).toBe(false);
    expect(at()).toBe("d");
    expect(stepBack()?.state?.genre).toBe("b");
  });
});

/** Demo-like answers: country 46 with 12 region groups, each region with 15 stations. */
function service(): string[] {
  const actions: string[] = [];
  const station = (id: number) => ({ id, n: `S${id}`, c: "Deutschland", r: `Region ${Math.floor(id / 100)}`, ci: "City", idc: 46, rid: 1 });
  const region = (r: number) => ({ n: `Region ${r}`, rid: r, i: 46, c: "Deutschland", ch: Array.from({ length: 15 }, (_, i) => station(r * 100 + i)) });
  setBridge(
    new FakeShell().on("http.fetch", (args) => {
      const fields = new URLSearchParams(String(args.url).split("?")[1]);
      const action = fields.get("a")!;
      actions.push(`${action}:${fields.get("id") ?? fields.get("id_region") ?? fields.get("query") ?? fields.get("genre") ?? ""}`);
      let body: unknown = { status: 0 };
      if (action === "RC") body = [{ ...region(1), cid: 46 }, ...Array.from({ length: 11 }, (_, i) => region(i + 2))];
      if (action === "RR") body = [{ ...region(Number(fields.get("id_region"))), idc: 46 }];
      if (action === "RG") body = [{ n: "GORVML", rid: "GORVML", g: "jazz", idc: 46, ch: [station(1)] }];
      return { status: 200, body: JSON.stringify(body) };
    }),
  );
  return actions;
}

const header = () => document.getElementById("headerTitleTop")!.textContent;
const browseTab = () => document.getElementById("browseTab")!;
const groupsShown = () => document.querySelectorAll("#browseList .newGroup").length;

describe("navigation through the browse tab", () => {
  let actions: string[];
  beforeEach(() => {
    localStorage.clear();
    loadSkeleton();
    setAnimations(false);
    setStringTable({
      "settings.initialView.myCountry": "Homepage",
      "settings.initialView.myCountryNamed": "Homepage ({country})",
      "c[45]": "Germania",
      "title.search": "Search",
    });
    Object.defineProperty(window, "innerWidth", { value: 1000, configurable: true });
    resetHistories();
    Object.assign(tabView, { browseKind: "", browseKey: "", favouritesKind: "", lastQuery: "", browseFilled: true });
    listState.firstLayout = false;
    listState.savedBrowseScroll = null;
    appState.cachedCurrentCountry = "";
    appState.cachedCurrentCountryId = "";
    actions = service();
  });
  afterEach(() => setAnimations(true));

  it("the home country's header is the table's one text, its name where the language puts it", async () => {
    setStringTable({ "settings.initialView.myCountryNamed": "{country}のホーム", "c[45]": "ドイツ" }, "ja");
    await navigateTo("country", { countryname: "ask", id: 0 });
    expect(header()).toBe("ドイツのホーム");
  });

  it("the home country, then the same country again: no reload, no back entry", async () => {
    await navigateTo("country", { countryname: "ask", id: 0 });
    expect(header()).toBe("Homepage (Germania)");
    expect(groupsShown()).toBe(8);
    await navigateTo("country", { countryname: "ask", id: 0 });
    expect(actions).toEqual(["RC:0"]);
    expect(canGoBack()).toBe(false);
    expect(document.getElementById("backbutt")!.style.display).toBe("none");
  });

  it("country → region → back rebuilds the country list and restores its scroll offset; forward returns", async () => {
    await navigateTo("country", { countryname: "ask", id: 0 });
    browseTab().scrollTop = 420;
    await navigateTo("region", { countryname: "Deutschland", regionname: "Region 3", id_region: "3", id_country: "46" });
    expect(header()).toBe("Germania > Region 3");
    expect(document.querySelectorAll("#browseList .tile")).toHaveLength(15);
    expect(document.getElementById("backbutt")!.style.display).toBe("block");
    await goBack();
    expect(actions).toEqual(["RC:0", "RR:3", "RC:0"]);
    expect(groupsShown()).toBe(12);
    expect(browseTab().scrollTop).toBe(420);
    expect(listState.savedBrowseScroll).toBeNull();
    await goForward();
    expect(actions.at(-1)).toBe("RR:3");
    await expect(goForward()).rejects.toThrow();
  });

  it("a two-letter search shows the hint and does not lengthen the back stack; each tab keeps its own stack", async () => {
    await navigateTo("country", { countryname: "ask", id: 0 });
    await navigateTo("genre", { genre: "jazz" });
    await navigateTo("search", { query: "df" });
    expect(selectedIndex()).toBe(3);
    expect(canGoBack()).toBe(false);
    await navigateTo("search", { query: "ab" });
    expect(canGoBack()).toBe(false);
    expect(document.getElementById("noticesearch")!.style.display).toBe("block");
    await switchTab(0, false);
    expect(canGoBack()).toBe(true);
    expect(currentEntry()?.location).toBe("genre");
    await switchTab(3, false);
    expect(canGoBack()).toBe(false);
    expect(actions).toEqual(["RC:0", "RG:jazz"]);
  });

  it("an empty search pressed three times after a search adds one step back, to that search", async () => {
    await navigateTo("search", { query: "df" });
    await navigateTo("search", { query: "abc" });
    const steps = liveHistory().back.length;
    for (let i = 0; i < 3; i++) await navigateTo("search", { query: "" });
    expect(liveHistory().back.length).toBe(steps + 1);
    expect(document.getElementById("noticesearch")!.style.display).toBe("block");
    await goBack();
    expect(currentEntry()?.state?.query).toBe("abc");
  });

  it("a genre opened from another tab is built as a genre list", async () => {
    await navigateTo("country", { countryname: "ask", id: 0 });
    await navigateTo("search", { query: "df" });
    await navigateTo("genre", { genre: "jazz" });
    expect(selectedIndex()).toBe(0);
    expect(listState.currentListKind).toBe("genre");
    expect(document.querySelector("#browseList .regionNameTile")!.textContent).toBe("City, Region 0, Germania");
  });

  it("history and songs opened first show the sign-in invitation and their empty notices", async () => {
    await navigateTo("history");
    expect(selectedIndex()).toBe(1);
    const invitation = document.getElementById("noticeoffline")!;
    expect(invitation.style.display).toBe("block");
    expect(invitation.querySelector("button.win-button")).not.toBeNull();
    expect(invitation.querySelector(".contentlogin span")!.textContent).toBe("signin.keepLists");
    expect(document.getElementById("noticefavorites")!.textContent).toBe("notice.noHistory");
    localStorage.setItem("ListCache/songs.json", JSON.stringify([{ s: "Song", a: "Artist", i: 4, t: 0 }]));
    await navigateTo("songs");
    expect(document.querySelectorAll("#userList .savedSong")).toHaveLength(1);
    expect(document.getElementById("noticefavorites")!.style.display).toBe("none");
    expect(canGoBack()).toBe(true);
  });

  it("settings opened from the favourites tab and closed again leave the favourites as they were", async () => {
    localStorage.setItem("ListCache/favorites.json", JSON.stringify([{ id: 5, n: "Fav", c: "Deutschland", r: "", l: 0, l2x: 0, l4x: 0, im: 0, lv: 1, u: "" }]));
    await navigateTo("favorites");
    const tile = document.querySelector("#userList .tile");
    expect(tile).not.toBeNull();
    await navigateTo("settings");
    expect(document.getElementById("settingsMenu")!.style.display).toBe("block");
    await goBack();
    await new Promise((done) => setTimeout(done, 0));
    expect(document.getElementById("settingsMenu")!.style.display).toBe("none");
    expect(document.querySelector("#userList .tile")).toBe(tile);
    expect(canGoBack()).toBe(false);
  });

  it("in keyboard navigation a list that arrives while the user menu has focus leaves the focus in the menu", async () => {
    localStorage.setItem("ListCache/favorites.json", JSON.stringify([{ id: 5, n: "Fav", c: "Deutschland", r: "", l: 0, l2x: 0, l4x: 0, im: 0, lv: 1, u: "" }]));
    const input = { keyboardMode: () => true, setFocusRoot: () => {}, setTyping: () => {}, swipeCompleting: () => false };
    installNavigation({ input });
    try {
      // The edit button: focus moved on within the menu while the list was loading.
      const entry = document.getElementById("editCategoriesButton")!;
      document.getElementById("usermenu")!.style.display = "block";
      const loading = navigateTo("favorites");
      entry.focus();
      await loading;
      expect(document.querySelector("#userList .tile")).not.toBeNull();
      expect(document.activeElement).toBe(entry);
      // Without a menu in the way the first tile takes focus.
      document.getElementById("usermenu")!.style.display = "none";
      entry.blur();
      await navigateTo("history");
      await navigateTo("favorites");
      expect(document.activeElement).toBe(document.querySelector("#userList .tile"));
    } finally {
      installNavigation({});
    }
  });

  it("a list answer overtaken by a newer navigation of the same tab is dropped", async () => {
    const station = (id: number) => ({ id, n: `S${id}`, c: "Deutschland", r: "Region 1", idc: 46, rid: 1 });
    setBridge(
      new FakeShell().on("http.fetch", async (args) => {
        const action = new URLSearchParams(String(args.url).split("?")[1]).get("a");
        if (action === "RG") {
          await new Promise((done) => setTimeout(done, 30));
          return { status: 200, body: JSON.stringify([{ n: "GORVML", rid: "GORVML", g: "jazz", idc: 46, ch: [station(900)] }]) };
        }
        return { status: 200, body: JSON.stringify([{ n: "Region 1", rid: 1, i: 46, cid: 46, c: "Deutschland", ch: [station(1)] }]) };
      }),
    );
    const slow = navigateTo("genre", { genre: "jazz" });
    const fast = navigateTo("country", { countryname: "ask", id: 0 });
    await Promise.all([slow, fast]);
    expect(header()).toBe("Homepage (Germania)");
    expect(Array.from(document.querySelectorAll<HTMLElement>("#browseList .tile")).map((t) => t.dataset.id)).toEqual(["1"]);
  });
});
