import { beforeEach, describe, expect, it } from "vitest";
import { setBridge } from "../../src/runtime/bridge";
import { appState } from "../../src/runtime/state";
import { installListCache } from "../../src/service/listCache";
import { chooseStartingView, fillRegionControl, installCatalogue, loadList, requestListEarly, startTab } from "../../src/service/catalogue";
import { writeListFile } from "../../src/service/listCache";
import { signIn, signOutLocally } from "../../src/runtime/session";
import { FakeShell } from "../support";

describe("starting view", () => {
  beforeEach(() => localStorage.clear());
  const own = { location: "country", state: { countryname: "ask", id: 0 } };
  it.each([
    // initialView, ext, ext2, favourites → first location, tab
    [1, "0", "0", 3, own, 0],
    [1, "0", "0", 4, { location: "favorites" }, 1],
    [2, "0", "0", 9, own, 0],
    [3, "0", "0", 0, { location: "favorites" }, 1],
    [4, "0", "0", 0, own, 0],
    [4, "46", "0", 0, { location: "country", state: { countryname: "", id: "46" } }, 0],
    [5, "0", "0", 0, own, 0],
    [5, "jazz", "0", 0, { location: "genre", state: { genre: "jazz" } }, 0],
    [6, "0", "0", 0, { location: "songs" }, 1],
    [7, "0", "0", 0, { location: "history" }, 1],
    [9, "46", "0", 0, own, 0],
    [9, "46", "12", 0, { location: "region", state: { countryname: "", regionname: "", id_region: "12", id_country: "46" } }, 0],
    [8, "0", "0", 9, own, 0],
  ] as const)("view %i ext %j/%j with %i favourites", (view, ext, ext2, favs, expected, tab) => {
    const start = chooseStartingView(view, ext, ext2, favs);
    expect(start).toEqual(expected);
    expect(startTab(start)).toBe(tab);
  });

  it("value 8 is rewritten to 1 in the store", () => {
    chooseStartingView(8, "0", "0", 0);
    expect(localStorage.getItem("roaming.initialView")).toBe("1");
    expect(appState.initialView).toBe(1);
  });
});

interface Seen {
  fields: URLSearchParams;
}

/** A service behind the fake shell: answers by action code, records every query. */
function fakeService(answers: Record<string, unknown | number>): Seen[] {
  const seen: Seen[] = [];
  setBridge(
    new FakeShell().on("http.fetch", (args) => {
      const url = String(args.url);
      const fields = new URLSearchParams(url.slice(url.indexOf("?") + 1));
      seen.push({ fields });
      const answer = answers[fields.get("a") ?? ""];
      if (typeof answer === "number") return { status: answer, body: "" };
      return { status: 200, body: JSON.stringify(answer ?? { status: 0 }) };
    }),
  );
  return seen;
}

const entry = (id: number, c = "Deutschland") => ({ id, n: `S${id}`, c, r: "Bayern", idc: 46 });

describe("list loader", () => {
  const notices: string[] = [];
  beforeEach(() => {
    localStorage.clear();
    notices.length = 0;
    installCatalogue({ showNotice: (reason: string) => void notices.push(reason), showLoading: () => {} });
    installListCache({ showUnreadable: () => void notices.push("listUnreadable") });
    appState.cachedCurrentCountry = "";
    appState.cachedCurrentCountryId = "";
    appState.totalHistory = -1;
    signOutLocally();
  });

  it("a fresh installation sends an empty cid and keeps the country the answer names", async () => {
    const seen = fakeService({ RC: [{ n: "ORVML", rid: "ORVML", c: "Deutschland", cid: 46, i: 46, ch: [entry(1)] }] });
    const result = await loadList(0, "country");
    expect(seen[0]!.fields.get("cid")).toBe("");
    expect(seen[0]!.fields.get("id")).toBe("0");
    expect(result).toMatchObject({ title: "Deutschland", countryId: 46 });
    expect(localStorage.getItem("local.cachedCurrentCountry")).toBe("Deutschland");
    expect(localStorage.getItem("local.cachedCurrentCountryId")).toBe("46");
    await loadList(0, "country");
    expect(seen[1]!.fields.get("cid")).toBe("46");
  });

  it("a list asked for early is asked once: its load takes that answer, or its failure; another load drops it", async () => {
    const list = [{ n: "ORVML", rid: "ORVML", c: "Deutschland", cid: 46, i: 46, ch: [entry(1)] }];
    const seen = fakeService({ RC: list, RG: 503 });
    requestListEarly(0, "country");
    expect(seen).toHaveLength(1);
    expect(await loadList(0, "country")).toMatchObject({ title: "Deutschland" });
    expect(seen).toHaveLength(1);
    // Taken once: the next load asks again.
    await loadList(0, "country");
    expect(seen).toHaveLength(2);
    // A failed early answer is the load's failure, with its notice.
    requestListEarly("jazz", "genre");
    expect(await loadList("jazz", "genre")).toBe(false);
    expect(seen).toHaveLength(3);
    expect(notices).toHaveLength(1);
    // Another list first: the early answer is not used for it, nor kept for later.
    requestListEarly(0, "country");
    await loadList(46, "country");
    await loadList(0, "country");
    expect(seen.map((s) => s.fields.get("id"))).toEqual(["0", "0", "jazz", "0", "46", "0"].map((id, i) => (i === 2 ? null : id)));
  });

  it.each([
    ["history present, own country", 2, "Deutschland", true],
    ["no history", 0, "Deutschland", false],
    ["history present, other country", 2, "France", false],
  ])("REC group: %s", async (_name, totalHistory, answerCountry, expectRecent) => {
    appState.totalHistory = totalHistory;
    appState.cachedCurrentCountry = "Deutschland";
    appState.cachedCurrentCountryId = "46";
    await writeListFile("history.json", JSON.stringify([{ ...entry(7), dt: 2000 }, { ...entry(8), dt: 1000 }]));
    fakeService({ RC: [{ n: "ORVML", rid: "ORVML", c: answerCountry, cid: 1, i: 1, ch: [entry(1, answerCountry)] }] });
    const result = await loadList(answerCountry === "France" ? 49 : 46, "country");
    const groups = result ? result.groups : [];
    expect(groups[0]!.rid === "REC").toBe(expectRecent);
    if (expectRecent) expect(groups[0]!.ch.map((e) => e.id)).toEqual([7, 8]);
  });

  it.each(["favorites", "history", "songs"] as const)(
    "a damaged signed-out %s file is set aside, kept and told, not shown as an empty list",
    async (kind) => {
      const path = `ListCache/${kind}.json`;
      localStorage.setItem(path, '[{"id":7,"n":"S7"},{"id"');
      expect(await loadList(0, kind)).toBe(false);
      expect(notices).toEqual(["listUnreadable"]);
      expect(localStorage.getItem(path)).toBe(null);
      const kept = Object.keys(localStorage).filter((key) => key.startsWith(`${path}.damaged-`));
      expect(kept.map((key) => localStorage.getItem(key))).toEqual(['[{"id":7,"n":"S7"},{"id"']);
    },
  );

  it.each([
    [410, "country", "deadApi"],
    [429, "genre", "tooMany"],
    [401, "history", "invalidSessionid"],
    [401, "country", "cantConnect"],
    [500, "region", "cantConnect"],
  ] as const)("HTTP %i on %s → %s", async (status, kind, reason) => {
    signIn("abc");
    fakeService({ RC: status, RG: status, RH: status, RR: status });
    expect(await loadList(kind === "region" ? { country: 46, region: 7 } : 1, kind)).toBe(false);
    expect(notices).toEqual([reason]);
  });

  it("a status answer: false for lists, the no-results notice for search", async () => {
    fakeService({});
    expect(await loadList("jazz", "genre")).toBe(false);
    expect(await loadList("zzz", "search")).toBeNull();
    expect(notices).toEqual(["nosearchresults"]);
  });

  it("region titles by section", async () => {
    fakeService({ RR: [{ n: "GNEW", rid: "GNEW", idc: 46, g: "jazz", ch: [entry(1)] }] });
    expect(await loadList({ country: "jazz", region: "GNEW" }, "region")).toMatchObject({ section: "GNEW", countryId: 46 });
    fakeService({ RR: [{ n: "Bayern", rid: 7, idc: 46, ch: [entry(1)] }] });
    expect(await loadList({ country: 46, region: 7 }, "region")).toMatchObject({ section: "", title: "Bayern", country: "Deutschland" });
  });

  it("signed-out lists come from the list files; a missing file yields false", async () => {
    const seen = fakeService({});
    expect(await loadList(null, "favorites")).toBe(false);
    await writeListFile("favorites.json", JSON.stringify([entry(3)]));
    const favourites = await loadList(null, "favorites");
    expect(favourites && favourites.groups[0]!.ch.map((e) => e.id)).toEqual([3]);
    expect(seen).toHaveLength(0);
  });

  it("a region answer of one element offers no region", async () => {
    fakeService({ LR: [{ i: 0, n: "ALL" }] });
    const select = document.createElement("select");
    await fillRegionControl(select, 46);
    expect(Array.from(select.options).map((o) => o.value)).toEqual(["0"]);
    fakeService({ LR: [{ i: 0, n: "ALL" }, { i: 7, n: "Bayern" }] });
    await fillRegionControl(select, 46);
    expect(Array.from(select.options).map((o) => o.text)).toEqual(["settings.initialView.pickRegionOption", "Bayern"]);
  });
});
