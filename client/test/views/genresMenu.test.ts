// The browse menu from its real template over the real views: the home
// country entry, choosing genres, collapsing sections, and the country index
// (one request at a time, bad answers, sorting, flags).
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installViewsWithPlayer } from "../../src/app/viewWiring";
import { appState } from "../../src/runtime/state";
import { localSettings, roamingSettings, writeSynced } from "../../src/runtime/settings";
import { chooseLanguage, setStringTable } from "../../src/runtime/strings";
import { currentEntry, resetHistories } from "../../src/views/history";
import { indexEntry, indexOrder, loadIndex, offeredGenres, prepareGenresMenu, retranslateGenresMenu } from "../../src/views/genresMenu";
import { listState } from "../../src/views/listState";
import { setAnimations } from "../../src/views/motion";
import { tabView } from "../../src/views/navigation";
import { closePanel, isPanelOpen, openPanel } from "../../src/views/panels";
import { json, preparePage, ServiceShell, settle, type ActionAnswer } from "../playback/helpers";

let shell: ServiceShell;
let answer: (action: string, fields: URLSearchParams) => ActionAnswer;
const entryOf = (genre: string) => document.querySelector<HTMLElement>(`#genremenu [data-genre="${genre}"]`)!;
const settleAll = async () => {
  for (let i = 0; i < 6; i++) {
    await settle(20);
    await new Promise((done) => setTimeout(done, 0));
  }
};

const COUNTRIES = [
  { i: 46, n: "Deutschland", nen: "Germany" },
  { i: 49, n: "France", nen: "France" },
  { i: 25, n: "Ísland", nen: "Iceland" },
];

beforeEach(async () => {
  answer = (action) => (action === "LC" ? json(COUNTRIES) : json({ status: 0 }));
  shell = new ServiceShell((action, fields) => (action.endsWith("status.php") ? { status: 200, body: "ok" } : answer(action, fields)));
  preparePage(shell);
  setAnimations(false);
  resetHistories();
  Object.assign(tabView, { browseKind: "", browseKey: "", favouritesKind: "", lastQuery: "", browseFilled: true });
  Object.assign(listState, { firstLayout: false, savedBrowseScroll: null });
  Object.assign(appState, { cachedCurrentCountry: "", cachedCurrentCountryId: "", totalHistory: 0 });
  installViewsWithPlayer();
  expect(await prepareGenresMenu()).toBe(true);
});
afterEach(() => setAnimations(true));

describe("the menu", () => {
  it("the home country entry names the country when it is known, and the plain caption before", async () => {
    await openPanel("browse");
    const caption = () => document.querySelector("#countrygenreli .menuCaption")!.textContent;
    expect(caption()).toBe("Homepage");
    appState.cachedCurrentCountry = "Deutschland";
    await openPanel("browse");
    expect(caption()).toBe("Homepage (Germany)");
    expect(document.getElementById("countrygenreli")!.getAttribute("aria-label")).toBe("Homepage (Germany)");
  });

  it("captions come from the table or, for names the same everywhere, from the genre", () => {
    expect(entryOf("oldies,00s,90s,80s,70s,60s,50s").textContent).toBe("All Classic Hits");
    expect(entryOf("drum&bass").textContent).toBe("Drum & Bass");
    expect(entryOf("punk").textContent).toBe("Punk Rock");
    expect(entryOf("classical").textContent).toBe("Classical");
    for (const caption of document.querySelectorAll("#genremenu .menuCaption")) {
      if (!caption.closest("#countrygenreli")) expect(caption.textContent, caption.parentElement!.outerHTML.slice(0, 90)).not.toBe("");
    }
  });

  it.each([
    ["oldies,00s,90s,80s,70s,60s,50s", "Classic Hits"],
    ["r&b", "R&B"],
  ])("choosing %j asks for that genre's list and titles it %j", async (genre, title) => {
    answer = (action) =>
      action === "RG" ? json([{ n: "GORVML", rid: "GORVML", g: genre, idc: 46, ch: [{ id: 1, n: "S1", c: "Deutschland" }] }]) : json({ status: 0 });
    await openPanel("browse");
    entryOf(genre).dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    await settleAll();
    expect(shell.actions("RG").map((s) => s.fields.get("genre"))).toEqual([genre]);
    expect(currentEntry()).toEqual({ location: "genre", state: { genre } });
    expect(document.getElementById("headerTitleTop")!.textContent).toBe(title);
    expect(isPanelOpen("browse")).toBe(false);
  });

  it.each([
    ["the home country", () => entryOf("currentcountry")],
    ["a genre", () => entryOf("jazz")],
    ["an index country", () => document.querySelector<HTMLElement>('#indexmenu [data-country-id="46"]')!],
  ])("choosing %s gives the browse button its size back at once, while the list still loads", async (_name, entry) => {
    await loadIndex();
    // The list's answer never comes: what is checked happens when the entry is chosen.
    answer = (action) => (action === "LC" ? json(COUNTRIES) : new Promise(() => {}));
    await openPanel("browse");
    const button = document.getElementById("regionmode")!.closest("button")!;
    expect(button.style.transform).toBe("scale(0.9)");
    entry().click();
    expect(button.style.transform).toBe("");
  });

  it("a group header opens and closes its section; opened sections stay open across openings", async () => {
    await openPanel("browse");
    const header = document.querySelector<HTMLElement>('[data-menu="musicgenremenu"]')!;
    const section = document.getElementById("musicgenremenu")!;
    header.click();
    expect(section.style.display).toBe("block");
    expect(section.style.opacity).toBe("1");
    expect(header.querySelector(".genremenuArrow")!.classList.contains("upsideArrow")).toBe(true);
    expect(header.getAttribute("aria-expanded")).toBe("true");
    closePanel("browse");
    await settleAll();
    expect(isPanelOpen("browse")).toBe(false);
    await openPanel("browse");
    expect(section.style.display).toBe("block");
    header.click();
    await settleAll();
    expect(section.style.display).toBe("none");
    expect(section.style.opacity).toBe("");
    expect(shell.actions("RG")).toHaveLength(0);
  });

  it("offered genres: every entry's key but headers and the home country, sorted by name, never index countries", async () => {
    await loadIndex();
    const offered = await offeredGenres();
    expect(offered[0]).toEqual({ value: "0", text: "< pick a genre >" });
    const values = offered.slice(1).map((o) => o.value);
    expect(values).toContain("hqstreams");
    expect(values).toContain("oldies,00s,90s,80s,70s,60s,50s");
    expect(values).not.toContain("menu");
    expect(values).not.toContain("currentcountry");
    expect(values.some((v) => v === "" || /^\d+$/.test(v))).toBe(false);
    const texts = offered.slice(1).map((o) => o.text);
    expect(texts).toEqual([...texts].sort((a, b) => new Intl.Collator("en").compare(a, b)));
  });
});

describe("the country index", () => {
  const indexShown = () => Array.from(document.querySelectorAll<HTMLElement>("#indexmenu .indexEntry"));
  const indexCaption = () => document.querySelector("#indexLi .menuCaption")!.textContent;

  it("opening it twice before the answer sends one request and builds one list", async () => {
    let release!: () => void;
    answer = (action) => (action === "LC" ? new Promise((done) => (release = () => done(json(COUNTRIES)))) : json({ status: 0 }));
    await openPanel("browse");
    const header = document.getElementById("indexLi")!;
    header.click();
    expect(indexCaption()).toBe("Index ...");
    header.click();
    header.click();
    await settle();
    release();
    await settleAll();
    expect(shell.actions("LC")).toHaveLength(1);
    expect(indexShown().map((e) => e.textContent)).toEqual(["France", "Germany", "Iceland"]);
    expect(indexCaption()).toBe("Index");
    header.click();
    header.click();
    await settleAll();
    expect(shell.actions("LC")).toHaveLength(1);
  });

  it("a failed request shows the notice, keeps the caption's dots, and the next opening asks again", async () => {
    answer = (action) => (action === "LC" ? { status: 500, body: "" } : json({ status: 0 }));
    await loadIndex();
    await settleAll();
    expect(indexShown()).toHaveLength(0);
    expect(indexCaption()).toBe("Index ...");
    expect(document.getElementById("notificationsBox")!.style.display).toBe("block");
    answer = (action) => (action === "LC" ? json(COUNTRIES) : json({ status: 0 }));
    await loadIndex();
    expect(indexShown()).toHaveLength(3);
    expect(shell.actions("LC")).toHaveLength(2);
  });

  it("entries of a bad answer are left out; names go in as text; a chosen country opens its list", async () => {
    answer = (action) =>
      action === "LC"
        ? json([null, 7, { i: "x", n: "A", nen: "A" }, { i: 3, n: '<img src=x onerror="alert(1)">', nen: "Nowhere" }, ...COUNTRIES])
        : json({ status: 0 });
    await loadIndex();
    expect(indexShown().map((e) => e.dataset.countryId)).toEqual(["3", "49", "46", "25"]);
    const odd = indexShown()[0]!;
    expect(odd.querySelector("img")!.getAttribute("src")).toBe("assets/images/flags/small/Nowhere.scale-100.png");
    expect(odd.querySelectorAll("img")).toHaveLength(1);
    expect(odd.textContent).toBe('<img src=x onerror="alert(1)">');
    indexShown()[2]!.click();
    expect(currentEntry()).toEqual({ location: "country", state: { countryname: "Deutschland", id: "46" } });
  });

  it("a language change sorts the built index again: its names and its collation; ties keep the service's order", async () => {
    answer = (action) =>
      action === "LC"
        ? json([...COUNTRIES, { i: 901, n: "Örebro Land", nen: "Orebro" }, { i: 902, n: "Twin", nen: "T" }, { i: 903, n: "Twin", nen: "T" }])
        : json({ status: 0 });
    try {
      writeSynced("languageCode", "en");
      expect(chooseLanguage()).toBe("en");
      await loadIndex();
      const ids = () => indexShown().map((e) => e.dataset.countryId);
      expect(ids()).toEqual(["49", "46", "25", "901", "902", "903"]);
      // German names: Deutschland moves to the front; "Ö" still sorts as "O".
      setStringTable({ "c[45]": "Deutschland", "c[48]": "Frankreich", "c[25]": "Island" });
      writeSynced("languageCode", "de");
      expect(chooseLanguage()).toBe("de");
      retranslateGenresMenu();
      expect(indexShown().map((e) => e.textContent)).toEqual(["Deutschland", "Frankreich", "Island", "Örebro Land", "Twin", "Twin"]);
      // Swedish collation: "Ö" comes after "T".
      writeSynced("languageCode", "sv");
      expect(chooseLanguage()).toBe("sv");
      retranslateGenresMenu();
      expect(ids()).toEqual(["46", "49", "25", "902", "903", "901"]);
    } finally {
      localSettings.remove("languageCode");
      roamingSettings.remove("languageCode");
      chooseLanguage();
    }
  });

  it("sorts by the displayed name in the table's language; equal names keep the service's order", () => {
    setStringTable({ "c[45]": "Alemania", "c[48]": "Francia" });
    const twins = [
      { i: 2, n: "Twin", nen: "T" },
      { i: 46, n: "Deutschland", nen: "Germany" },
      { i: 1, n: "Twin", nen: "T" },
    ];
    expect(indexOrder(twins).map((c) => c.i)).toEqual([46, 2, 1]);
    const item = indexEntry({ i: 46, n: "Deutschland", nen: "Czech Republic" });
    expect(item.dataset).toMatchObject({ countryId: "46", countryname: "Deutschland" });
    expect(item.querySelector("img")!.draggable).toBe(false);
    expect(item.querySelector("img")!.getAttribute("src")).toBe("assets/images/flags/small/Czech-Republic.scale-100.png");
  });
});
