// A sentence with a value in it is one text of the table, so the language puts
// the value where its word order wants it, with its own punctuation. Each case
// gives a table whose text puts the value first and checks the page shows it so.
import { readFileSync } from "node:fs";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fatalStartError } from "../src/app/boot";
import { buildAdvancedTab } from "../src/app/settings/advancedTab";
import { buildStationLists } from "../src/app/settings/stationLists";
import { attachPlayerHandlers } from "../src/playback/controls";
import { suggestionTitle } from "../src/playback/dashboard";
import { OSapi } from "../src/runtime/osapi";
import { appState } from "../src/runtime/state";
import { applyStrings, setStringTable } from "../src/runtime/strings";
import { fillCountryControl } from "../src/service/catalogue";
import { loadIndex, offeredGenres, writeHomeCountryEntry } from "../src/views/genresMenu";
import { buildSongRows } from "../src/views/songRows";
import { json, preparePage, ServiceShell } from "./playback/helpers";
import { loadSkeleton, staticDir } from "./support";

vi.mock("../src/runtime/importFile", () => ({ pickImportFile: async () => ({ name: "list.m3u", text: "#EXTM3U" }) }));
vi.mock("../src/service/stationLists", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../src/service/stationLists")>()),
  importStationList: async () => ({ end: "imported", report: { matched: [], unmatched: [], category: null, added: 2, already: 3 } }),
}));

const template = (file: string): string => {
  const html = readFileSync(path.join(staticDir, "system/templates", file), "utf8");
  return html.slice(html.indexOf(">", html.indexOf("<body")) + 1, html.lastIndexOf("</body>"));
};

// "c[45]" is the table's name of the service's "Deutschland".
const TABLE = {
  "c[45]": "ドイツ",
  "player.search": "検索：",
  "player.searchOn": "{site}で検索",
  "player.suggestMe": "おまかせ",
  "player.suggestMeGenre": "{genre}をおまかせ",
  "settings.initialView.myCountry": "ホーム",
  "settings.initialView.myCountryNamed": "{country}のホーム",
  "settings.resetCountry": "検出された国をリセット",
  "settings.resetCountryNamed": "{country}：検出された国をリセット",
  "error.title": "問題が発生しました",
  "error.initApp": "起動できませんでした。",
  "error.message.1": "内容： ",
  "error.message.2": " - 発生場所： ",
  "error.message": "発生場所「{place}」：{error}",
  "settings.initialView.pickCountry": "国を選択",
  "settings.initialView.pickCountryOption": "＜国を選択＞",
  "settings.initialView.pickGenre": "ジャンルを選択",
  "settings.initialView.pickGenreOption": "＜ジャンルを選択＞",
  "genres.index": "索引",
  "genres.indexLoading": "索引…",
  "stationList.working": "処理中…",
  "stationList.added.other": "{n}件を追加しました。",
  "stationList.already.other": "{n}件はすでにありました。",
  "stationList.twoSentences": "{first}{second}",
};

beforeEach(() => {
  loadSkeleton();
  setStringTable(TABLE, "ja");
  appState.cachedCurrentCountry = "";
});
afterEach(() => {
  vi.restoreAllMocks();
  setStringTable({});
});

describe("sentences with values are one text of the table", () => {
  it("the home country entry of the browse menu", () => {
    document.body.innerHTML = template("genresMenu.html");
    appState.cachedCurrentCountry = "Deutschland";
    writeHomeCountryEntry();
    const entry = document.getElementById("countrygenreli")!;
    expect(entry.querySelector(".menuCaption")!.textContent).toBe("ドイツのホーム");
    expect(entry.getAttribute("aria-label")).toBe("ドイツのホーム");
  });

  it("the index caption while the index loads, in the language's ellipsis", () => {
    document.body.innerHTML = template("genresMenu.html");
    void loadIndex().catch(() => {});
    expect(document.querySelector("#indexLi .menuCaption")!.textContent).toBe("索引…");
  });

  it("the reset button of the detected country, and its plain form while none is known", () => {
    document.body.innerHTML = template("settingsTab4.html");
    applyStrings(document.body);
    appState.cachedCurrentCountry = "Deutschland";
    buildAdvancedTab();
    const button = document.getElementById("resetCurrentCountryButt")!;
    const shown = () =>
      [...button.children]
        .filter((child) => (child as HTMLElement).style.display !== "none")
        .map((child) => child.textContent)
        .join("");
    expect(shown()).toBe("ドイツ：検出された国をリセット");
    button.click();
    expect(shown()).toBe("検出された国をリセット");
  });

  it("the suggestion button with a genre", () => {
    expect(suggestionTitle("jazz,rock", 1000)).toBe("Jazzをおまかせ");
    expect(suggestionTitle("", 1000)).toBe("おまかせ");
  });

  it("the video search tip of the player bar and of a saved song's row", async () => {
    attachPlayerHandlers({ toggleSavedSong: () => {} });
    expect(document.getElementById("ytSearchButton")!.title).toBe("Youtubeで検索");
    const rows = await buildSongRows([{ s: "Song", a: "Artist", t: 1_700_000_000, i: 1 } as never]);
    expect(rows.querySelector<HTMLButtonElement>(".ytSearchButtonSongs")!.title).toBe("Youtubeで検索");
  });

  it("a station list's report of two sentences, joined as the language joins them", async () => {
    document.body.innerHTML = template("settingsTab2.html");
    buildStationLists();
    document.getElementById("importStationListButton")!.click();
    const message = document.getElementById("stationListMessage")!;
    await vi.waitFor(() => expect(message.textContent).toBe("2件を追加しました。3件はすでにありました。"));
  });

  it("the choose-one option of the starting view's genre and country, with the language's brackets", async () => {
    preparePage(new ServiceShell((action) => (action === "LC" ? json([{ i: 46, n: "Deutschland", nen: "Germany" }]) : json({ status: 0 }))));
    setStringTable(TABLE, "ja");
    expect((await offeredGenres())[0]).toEqual({ value: "0", text: "＜ジャンルを選択＞" });
    const select = document.createElement("select");
    await fillCountryControl(select);
    expect([...select.options].map((o) => o.text)).toEqual(["＜国を選択＞", "ドイツ"]);
  });

  it("the start error's message", async () => {
    const shown: string[] = [];
    vi.spyOn(OSapi, "showMessage").mockImplementation(async (_title, text) => void shown.push(text));
    vi.spyOn(OSapi, "confirm").mockRejectedValue(new Error("declined"));
    vi.spyOn(OSapi, "closeApp").mockImplementation(() => {});
    await fatalStartError(new Error("no table"), "initApp", "error.initApp");
    expect(shown).toEqual(["起動できませんでした。\n\n発生場所「initApp」：no table"]);
  });
});
