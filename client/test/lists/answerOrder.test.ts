// The favourites tab shows the list of the last navigation, whatever order the
// loads end in: a reload begun earlier (the sign-in reloading the songs on
// show) never replaces a list the user asked for after it.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { signIn, signOutLocally } from "../../src/runtime/session";
import { appState } from "../../src/runtime/state";
import { resetHistories } from "../../src/views/history";
import { listState } from "../../src/views/listState";
import { setAnimations } from "../../src/views/motion";
import { navigateTo, switchTab, tabView } from "../../src/views/navigation";
import { json, preparePage, ServiceShell } from "../playback/helpers";

const station = (id: number) => ({ id, n: `S${id}`, c: "Deutschland", r: "", l: 0, l2x: 0, l4x: 0, im: 0, lv: 1, u: "" });

const shown = () => {
  const list = document.getElementById("userList")!;
  return {
    ids: Array.from(list.querySelectorAll<HTMLElement>(".tile")).map((t) => Number(t.dataset.id)),
    songs: list.querySelectorAll(".savedSong").length,
    hidden: list.style.display === "none",
  };
};

/** Resolves once the hide-and-reveal transition of the last list step has ended. */
const transitionEnded = () => new Promise((done) => setTimeout(done, 700));

describe("the favourites tab and the order of its loads", () => {
  let shell: ServiceShell;
  let favouritesDelay = 0;
  beforeEach(async () => {
    favouritesDelay = 0;
    shell = new ServiceShell(async (action) => {
      if (action === "RF") await new Promise((done) => setTimeout(done, favouritesDelay));
      if (action === "RF") return json([{ n: " ", rid: "", totalfavs: 2, ch: [station(289), station(290)] }]);
      if (action === "BS") return json([{ s: "Account Song", a: "Far Band", i: 290, t: 0 }]);
      if (action === "RH") return json([{ ...station(291), dt: Date.now(), nen: "" }]);
      return json({ status: 0 });
    });
    preparePage(shell);
    localStorage.clear();
    signOutLocally();
    setAnimations(true);
    resetHistories();
    Object.assign(tabView, { browseKind: "", browseKey: "", favouritesKind: "", lastQuery: "", favouritesFilled: true });
    listState.firstLayout = false;
    localStorage.setItem("ListCache/songs.json", JSON.stringify([{ s: "Local Song", a: "Home Band", i: 289, t: 0 }]));
    await switchTab(1, false);
    await navigateTo("songs");
    await transitionEnded();
    expect(shown().songs).toBe(1);
  });
  afterEach(() => signOutLocally());

  it("favourites asked for while the sign-in's reload of the songs waits for its hide", async () => {
    // The sign-in reloads the songs on show: that reload hides the list and waits 300 ms before it asks.
    signIn("a".repeat(64));
    const favourites = navigateTo("favorites");
    await favourites;
    await transitionEnded();
    expect(shown()).toEqual({ ids: [289, 290], songs: 0, hidden: false });
    expect(tabView.favouritesKind).toBe("favorites");
  });

  it("songs asked for after favourites show the songs", async () => {
    signIn("a".repeat(64));
    await transitionEnded();
    const favourites = navigateTo("favorites");
    const songs = navigateTo("songs");
    await Promise.all([favourites, songs]);
    await transitionEnded();
    expect(shown()).toEqual({ ids: [], songs: 1, hidden: false });
    expect(tabView.favouritesKind).toBe("songs");
  });

  it("history asked for while the tab's switch-in refresh of the favourites is still loading", async () => {
    signIn("a".repeat(64));
    await navigateTo("favorites");
    await transitionEnded();
    await switchTab(0, false);
    // Favourites changed meanwhile (an add from the dashboard): entering the tab reloads them, answered after the history.
    appState.listRefresh.favorites = true;
    favouritesDelay = 500;
    const entering = switchTab(1, false);
    const history = navigateTo("history");
    await Promise.all([entering, history]);
    await transitionEnded();
    expect(shown()).toEqual({ ids: [291], songs: 0, hidden: false });
  });
});
