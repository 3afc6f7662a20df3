import { readFileSync } from "node:fs";
import path from "node:path";
import { beforeEach, describe, expect, it } from "vitest";
import { COUNTRY_NAMES, GENRE_KEYS, LANGUAGES } from "../src/runtime/languages";
import { localSettings, roamingSettings } from "../src/runtime/settings";
import {
  applyStrings,
  changeLanguage,
  chooseLanguage,
  countryName,
  genreName,
  isRightToLeft,
  loadStrings,
  lookupString,
  parseResAttribute,
  setStringTable,
  sortCountries,
} from "../src/runtime/strings";
import { signOutLocally } from "../src/runtime/session";
import { clearFileCache } from "../src/runtime/osapi";
import { loadSkeleton, serveStaticFiles, staticDir } from "./support";

const english = JSON.parse(readFileSync(path.join(staticDir, "system/strings/en/resources.resjson"), "utf8")) as Record<string, string>;

beforeEach(() => {
  localStorage.clear();
  clearFileCache();
  signOutLocally();
  document.head.innerHTML = "";
  document.body.innerHTML = "";
  document.body.removeAttribute("dir");
});

describe("tables", () => {
  it("have the sizes and the English file every key", () => {
    expect(LANGUAGES).toHaveLength(52);
    expect(LANGUAGES.slice(0, 11).map((l) => l.code)).toEqual([
      "de", "en-GB", "en", "es-419", "es", "fr", "it", "nl", "pl", "pt-BR", "pt-PT",
    ]);
    expect(COUNTRY_NAMES).toHaveLength(193);
    expect(Object.keys(GENRE_KEYS)).toHaveLength(56);
    expect(Object.keys(english)).toHaveLength(692);
    for (let i = 0; i < 193; i++) expect(english[`c[${i}]`]).toBeTruthy();
    for (const key of new Set(Object.values(GENRE_KEYS))) expect(english[key]).toBeTruthy();
  });

  it("match country names exactly, direction marks included", () => {
    setStringTable(english);
    expect(countryName("Deutschland")).toBe("Germany");
    expect(countryName("لبنان\u200E")).toBe("Lebanon");
    expect(countryName("لبنان")).toBe("لبنان");
    expect(countryName("\u200Fالبحرين")).toBe("Bahrain");
    expect(countryName("Atlantis")).toBe("Atlantis");
    expect(genreName("rap,hip hop")).toBe("Rap & Hip Hop");
    expect(genreName("vaporwave")).toBe("vaporwave");
    // Names that are the same in every language, and the history pseudo-genre.
    expect([genreName("r&b"), genreName("drum&bass"), genreName("punk"), genreName("forro"), genreName("ost")]).toEqual([
      "R&B",
      "Drum & Bass",
      "Punk Rock",
      "Forró",
      "Soundtrack",
    ]);
    expect(genreName("historyg")).toBe(english["title.history"]);
    expect(lookupString("no.such.key")).toBe("no.such.key");
    const sorted = sortCountries(["España", "Deutschland", "Österreich"], (n) => n);
    expect(sorted).toEqual(["Österreich", "Deutschland", "España"]);
  });
});

describe("chooseLanguage", () => {
  it.each([
    [{}, [], "en"],
    [{}, ["C"], "en"],
    [{ "roaming.languageCode": "de" }, ["en_US.UTF-8"], "de"],
    [{ "roaming.languageCode": "fr" }, ["de_DE.UTF-8"], "fr"],
    [{}, ["pt_BR.UTF-8"], "pt-BR"],
    [{}, ["de_DE.UTF-8"], "de"],
    [{ "local.languageCode": "fr" }, ["en_US.UTF-8"], "en"],
  ])("stored %j with the desktop's %j → %s", (stored, system, chosen) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    expect(chooseLanguage(system)).toBe(chosen);
    if (Object.keys(stored).length === 0) {
      expect(localSettings.get("languageCode")).toBe(chosen);
      expect(roamingSettings.get("languageCode")).toBe(chosen);
    }
  });
});

describe("chooseLanguage from the shell's facts", () => {
  it("takes the desktop's languages the shell hands over, and only at the first start", () => {
    window.__ORVELLA__ = { desktopLanguages: ["de_DE.UTF-8"] };
    try {
      expect(chooseLanguage()).toBe("de");
      expect(roamingSettings.get("languageCode")).toBe("de");
      roamingSettings.set("languageCode", "it");
      expect(chooseLanguage()).toBe("it");
    } finally {
      delete window.__ORVELLA__;
    }
  });
});

describe("sorting names", () => {
  it.each([
    ["419", ["Zeta", "Ábaco", "Beta"], ["Ábaco", "Beta", "Zeta"]],
    ["br", ["b", "a"], ["a", "b"]],
    ["xx-not a locale", ["b", "a"], ["a", "b"]],
  ])("with the stored code %j sorts instead of throwing", (code, names, sorted) => {
    localStorage.setItem("roaming.languageCode", code);
    chooseLanguage(["en"]);
    expect(sortCountries(names.slice(), (n) => n)).toEqual(sorted);
  });
});

describe("loadStrings", () => {
  it.each([
    ["pt", "system/strings/pt-PT/resources.resjson"],
    ["", "system/strings/en/resources.resjson"],
    ["419", "system/strings/es-419/resources.resjson"],
    ["tw", "system/strings/zh-TW/resources.resjson"],
  ])("alias %j requests %s", async (code, file) => {
    const { requests } = serveStaticFiles({ [file]: '{"misc.yes":"ok"}' });
    await loadStrings(code);
    expect(requests[0]).toBe(file);
    expect(lookupString("misc.yes")).toBe("ok");
  });

  it("falls back to English when a table cannot be requested, and fails when English cannot", async () => {
    serveStaticFiles({ "system/strings/de/resources.resjson": new TypeError("Load failed") });
    await loadStrings("de");
    expect(lookupString("misc.yes")).toBe("Yes");
    serveStaticFiles({ "system/strings/en/resources.resjson": new TypeError("Load failed") });
    await expect(loadStrings("en")).rejects.toThrow("Load failed");
  });

  it("shows English when a table is not JSON, and keeps the chosen language", async () => {
    serveStaticFiles({ "system/strings/de/resources.resjson": "{oops" });
    loadSkeleton();
    await changeLanguage("de", true);
    expect(lookupString("misc.yes")).toBe("Yes");
    expect(document.getElementById("regionmodeLabel")!.textContent).toBe("Browse");
    expect(roamingSettings.get("languageCode")).toBe("de");
  });

  it("leaves English keys showing only when English itself is not JSON", async () => {
    serveStaticFiles({ "system/strings/en/resources.resjson": "[1, 2" });
    await loadStrings("en");
    expect(lookupString("misc.yes")).toBe("misc.yes");
  });
});

describe("applyStrings", () => {
  it.each([
    ["{textContent: 'title.browse'}", { textContent: "title.browse" }],
    ["{aria-label:'dashboard.dataControl'}", { "aria-label": "dashboard.dataControl" }],
    ["{title: 'title.favorites', textContent: 'title.history'}", { title: "title.favorites", textContent: "title.history" }],
    ["{ placeholder : 'search.type' }", { placeholder: "search.type" }],
    ['{"innerHTML": "settings.dataControl.1"}', { innerHTML: "settings.dataControl.1" }],
    ["{textContent 'broken'}", null],
  ])("reads %s", (attribute, parsed) => {
    expect(parseResAttribute(attribute)).toEqual(parsed);
  });

  it("fills the properties of marked elements and leaves unknown keys alone", () => {
    setStringTable(english);
    document.body.innerHTML = `
      <div id="root">
        <span id="a" data-win-res="{textContent: 'title.browse'}">x</span>
        <button id="b" data-win-res="{aria-label:'dashboard.dataControl', title: 'misc.back'}"></button>
        <input id="c" data-win-res="{placeholder: 'search.type', value: 'misc.yes'}">
        <p id="d" data-win-res="{innerHTML: 'settings.dataControl.1'}"></p>
        <span id="e" data-win-res="{textContent: 'no.such.key'}">built-in</span>
      </div>`;
    applyStrings(document.getElementById("root")!);
    const el = (id: string) => document.getElementById(id)!;
    expect(el("a").textContent).toBe("Browse");
    expect(el("b").getAttribute("aria-label")).toBe("Connection");
    expect(el("b").title).toBe("Go back");
    expect((el("c") as HTMLInputElement).placeholder).toBe("Type here...");
    expect((el("c") as HTMLInputElement).value).toBe("Yes");
    expect(el("d").querySelector("b")?.textContent).toBe("Data saving");
    expect(el("e").textContent).toBe("built-in");
  });

  it("fills the fixed elements of the page skeleton", () => {
    setStringTable(english);
    loadSkeleton();
    applyStrings("body");
    expect(document.getElementById("regionmodeLabel")!.textContent).toBe("Browse");
    expect(document.querySelector("#savedsongsli .menuCaption")!.textContent).toBe("Favorite songs");
    expect(document.getElementById("historyli")!.getAttribute("aria-label")).toBe("History");
    expect(document.getElementById("playButton")!.title).toBe("Play/Pause");
    expect(document.querySelector("#backbutt use")!.getAttribute("href")).toBe("#backAndroid");
  });
});

describe("right-to-left", () => {
  it("switches on with one style sheet and off again", async () => {
    serveStaticFiles();
    loadSkeleton();
    await changeLanguage("ar", true);
    await changeLanguage("ar", true);
    expect(document.body.getAttribute("dir")).toBe("rtl");
    expect(document.querySelectorAll("#rtlcss")).toHaveLength(1);
    expect(isRightToLeft()).toBe(true);
    expect(document.querySelector("#backbutt use")!.getAttribute("href")).toBe("#backAndroidRTL");
    expect(roamingSettings.get("languageCode")).toBe("ar");
    await changeLanguage("de", true);
    expect(document.body.hasAttribute("dir")).toBe(false);
    expect(document.getElementById("rtlcss")).toBeNull();
    expect(isRightToLeft()).toBe(false);
    expect(document.getElementById("regionmodeLabel")!.textContent).toBe("Entdecken");
    expect(roamingSettings.get("languageCode")).toBe("de");
  });
});

describe("a language without a table", () => {
  it("loads English when the asset table answers 404", async () => {
    const { requests } = serveStaticFiles();
    // Esperanto is not among the languages, so it will never have a table.
    await loadStrings("eo");
    expect(requests).toEqual(["system/strings/eo/resources.resjson", "system/strings/en/resources.resjson"]);
    expect(lookupString("title.browse")).toBe("Browse");
  });
});
