// The table check on every table, and the check itself on broken tables.
import { readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
// @ts-expect-error -- a plain ES module of the build tools, without types
import { checkCode, checkTable, stringsDir, tableCodes } from "../tools/strings-check.mjs";

const englishText = readFileSync(path.join(stringsDir, "en/resources.resjson"), "utf8");
const english = JSON.parse(englishText) as Record<string, string>;
const withChange = (changes: Record<string, string | undefined>, extra: Record<string, unknown> = {}) => {
  const table: Record<string, unknown> = { ...english, ...extra };
  for (const [key, value] of Object.entries(changes)) {
    if (value === undefined) delete table[key];
    else table[key] = value;
  }
  return JSON.stringify(table);
};

describe("string tables", () => {
  it.each(tableCodes() as string[])("%s passes the check", (code) => {
    expect(checkCode(code)).toEqual([]);
  });

  it.each([
    ["{", /not valid JSON/],
    ["[]", /not a JSON object/],
    [withChange({ "misc.yes": undefined }), /misc\.yes: missing/],
    [withChange({}, { "misc.maybe": "Vielleicht" }), /misc\.maybe: not an English key/],
    [withChange({ "misc.no": "  " }), /misc\.no: empty/],
    [withChange({ "misc.no": 0 as unknown as string }), /misc\.no: not a text/],
    [withChange({ "settings.dataControl.1": "Datensparen - alles aus." }), /settings\.dataControl\.1: markup/],
    [withChange({ "misc.yes": "<img src=x onerror=alert(1)>Ja" }), /misc\.yes: markup where English has none/],
    [withChange({ "misc.yes": "Ja &amp; nein" }), /misc\.yes: markup where English has none/],
    [withChange({ "about.orv": "Über die App" }), /about\.orv: the product name "Orvella" is missing/],
    [withChange({ "share.on": "auf" }), /share\.on: leading or trailing space/],
    [withChange({ "changelog.notes": english["changelog.notes"]!.replace("\n~ ", "\n") }), /changelog\.notes: lines/],
    [withChange({ "changelog.notes": english["changelog.notes"]!.replace("Linux:", "Linux") }), /changelog\.notes: lines/],
    [withChange({ "changelog.notes": english["changelog.notes"]!.replace(/\n[^\n]*$/, "") }), /changelog\.notes: lines/],
  ])("finds the fault in %#", (text, problem) => {
    const problems = checkTable(englishText, text) as string[];
    expect(problems.some((line) => problem.test(line)), problems.join("\n")).toBe(true);
  });

  it("compares placeholders with English", () => {
    const base = JSON.stringify({ "a.b": "Timer set for {minutes} minutes" });
    expect(checkTable(base, JSON.stringify({ "a.b": "Timer für {minutes} Minuten" }))).toEqual([]);
    expect(checkTable(base, JSON.stringify({ "a.b": "Timer für {minuten} Minuten" }))[0]).toMatch(/placeholders/);
  });

  it("accepts a text that only looks like markup where English has the same", () => {
    expect(checkTable(englishText, withChange({ "report.selReason": "< Problem wählen >" }))).toEqual([]);
  });
});

describe("plural variants and each language's typography", () => {
  const tableText = (code: string) => readFileSync(path.join(stringsDir, code, "resources.resjson"), "utf8");
  const changed = (code: string, changes: Record<string, string | undefined>) => {
    const table = JSON.parse(tableText(code)) as Record<string, string>;
    for (const [key, value] of Object.entries(changes)) {
      if (value === undefined) delete table[key];
      else table[key] = value;
    }
    return JSON.stringify(table);
  };

  it.each([
    ["ar", { "timer.minutesCount.few": undefined }, /timer\.minutesCount\.few: missing/],
    ["de", { "timer.minutesCount.few": "{n} Minuten" }, /timer\.minutesCount\.few: not a plural form of de/],
    ["pl", { "timer.setForMinutes.many": "Timer ustawiony na minut" }, /timer\.setForMinutes\.many: placeholders none, English has \{n\}/],
    ["pl", { "timer.setForMinutes.one": "Timer ustawiony na {m} minutę" }, /timer\.setForMinutes\.one: placeholders/],
    ["fr", { "misc.back": "L'arrière" }, /misc\.back: a straight apostrophe/],
    ["fr", { "signin.confirmNotice": "Aucun e-mail reçu ?" }, /an ordinary space/],
    ["fr", { "updater.failed": "La mise à jour a échoué:" }, /no space at/],
    ["fr", { "account.passLater": "Plus tard (avec «Mot de passe oublié\u00A0?\u00A0»)" }, /no space at/],
    ["fr", { "settings.sync": "Réglages synchronisés" }, /"réglage" where the table says "paramètre"/],
    ["es", { "error.initApp": "no se pudo iniciar la app" }, /"app" where the table says "aplicación"/],
    ["de", { "genres.allRock": "Alle Rock" }, /genres\.allRock: "Alle" with a singular genre/],
    ["ar", { "data.profile": "الملف الشخصي" }, /data\.profile: the user's profile/],
    ["ar", { "dashboard.pinHome": "تثبيت في البداية" }, /dashboard\.pinHome: "pin at the beginning"/],
    ["ar", { "timer.minutes": "دقيقة" }, /timer\.minutes: the singular/],
    ["pl", { "timer.minutes": "minut" }, /timer\.minutes: the genitive plural/],
    ["af", { "history.someTimeAgo": "'n Ruk gelede" }, /history\.someTimeAgo: a straight apostrophe/],
    ["af", { "error.initApp": "kon nie app inisialiseer nie" }, /"app" where the table says "toep"/],
    ["ca", { "button.cancel": "Cancel.la" }, /button\.cancel: a geminate l/],
    ["ca", { "about.contact": "Centre d'ajuda" }, /about\.contact: a straight apostrophe/],
    ["ca", { "account.passLater": "Més tard amb “He oblidat la contrasenya”" }, /English quotation marks/],
    ["ca", { "title.settings": "Paràmetres" }, /another word for settings/],
    ["da", { "signin.in": "Log på" }, /"log på" where the table says "log ind"/],
    ["da", { "genres.50s": "1950'erne" }, /genres\.50s: a straight apostrophe/],
    ["et", { "account.passLater": "Määran parooli hiljem valikuga “Unustasin parooli”" }, /quotation marks other than/],
    ["et", { "title.settings": "Sätted" }, /another word for settings/],
    ["fi", { "account.passLater": "Asetan salasanan myöhemmin kohdasta “Unohdin salasanan”" }, /quotation marks other than/],
    ["fi", { "report.keepsStopping": "Striimi katkeilee" }, /"stream" where the table says "virta"/],
    ["fil", { "player.play": "Iplay/I-pause" }, /player\.play: an English verb joined to "i-" without the hyphen/],
    ["fil", { "title.settings": "Settings" }, /the English plural "settings"/],
    ["id", { "about.androidDesc": "Orvella juga tersedia untuk ponsel anda." }, /"anda" where Indonesian writes/],
    ["id", { "title.settings": "Setelan" }, /"setelan" where the table says "pengaturan"/],
    ["mg", { "SEO.listenOn": "Henoy amin\u2019ny Orvella" }, /a curly apostrophe/],
    ["ms", { "about.androidDesc": "Orvella juga tersedia untuk telefon Anda." }, /"Anda" capitalised inside a sentence/],
    ["ms", { "title.settings": "Pengaturan" }, /an Indonesian word/],
    ["no", { "report.keepsStopping": "Streamen stopper hele tiden" }, /a second word where the table says "strøm"/],
    ["sw", { "timer.minutesCount.other": "{n} dakika" }, /the number before "dakika"/],
  ] as const)("%s: finds %j", (code, changes, problem) => {
    const problems = checkTable(englishText, changed(code, changes), code) as string[];
    expect(problems.some((line) => problem.test(line)), problems.join("\n")).toBe(true);
  });

  it("lets the zero, one and two forms say the number in words, and takes French spacing and the product's names", () => {
    expect(checkTable(englishText, changed("ar", { "timer.minutesCount.two": "دقيقتان" }), "ar")).toEqual([]);
    expect(checkTable(englishText, changed("fr", { "misc.back": "Retour\u00A0: à «\u00A0l’accueil\u00A0»\u00A0!" }), "fr")).toEqual([]);
    expect(checkTable(englishText, changed("es", { "details.appStore": "App Store" }), "es")).toEqual([]);
  });

  it("takes each new draft's own marks and word order", () => {
    expect(checkTable(englishText, changed("ca", { "button.cancel": "Cancel·la", "misc.back": "Torna a l’inici" }), "ca")).toEqual([]);
    expect(checkTable(englishText, changed("ms", { "misc.back": "Anda boleh kembali" }), "ms")).toEqual([]);
    expect(checkTable(englishText, changed("mg", { "misc.back": "Miverina amin'ny fandraisana" }), "mg")).toEqual([]);
    expect(checkTable(englishText, changed("fil", { "player.play": "I-play/I-pause" }), "fil")).toEqual([]);
    expect(checkTable(englishText, changed("sw", { "timer.minutesCount.other": "dakika {n}" }), "sw")).toEqual([]);
  });
});

describe("country names and day words", () => {
  it("map exactly the runtime's country-name table, in order", async () => {
    // @ts-expect-error -- a plain ES module of the build tools, without types
    const { COUNTRY_CODES } = await import("../tools/country-names.mjs");
    const { COUNTRY_NAMES } = await import("../src/runtime/languages");
    expect((COUNTRY_CODES as [string, string][]).map(([name]) => name)).toEqual([...COUNTRY_NAMES]);
    for (const [, code] of COUNTRY_CODES as [string, string][]) expect(code).toMatch(/^[A-Z]{2}$/);
  });

  it.each(tableCodes() as string[])("%s holds CLDR's names", async (code) => {
    // @ts-expect-error -- a plain ES module of the build tools, without types
    const { generatedStrings } = await import("../tools/country-names.mjs");
    const table = JSON.parse(readFileSync(path.join(stringsDir, code, "resources.resjson"), "utf8")) as Record<string, string>;
    for (const [key, value] of Object.entries(generatedStrings(code) as Record<string, string>)) expect(table[key], key).toBe(value);
  });
});

describe("provenance", () => {
  const provenance = JSON.parse(readFileSync(path.join(stringsDir, "PROVENANCE.json"), "utf8")) as {
    languages: Record<string, { made: string; reviewed: boolean }>;
  };

  it("describes every table, and only the reviewed ones go without the machine-translated note", async () => {
    const { LANGUAGES, REVIEWED_LANGUAGES } = await import("../src/runtime/languages");
    expect(Object.keys(provenance.languages).sort()).toEqual(tableCodes());
    for (const [code, entry] of Object.entries(provenance.languages)) {
      expect(entry.made, code).toBeTruthy();
      expect(REVIEWED_LANGUAGES.has(code), code).toBe(entry.reviewed);
    }
    for (const code of REVIEWED_LANGUAGES) expect(provenance.languages[code]?.reviewed, code).toBe(true);
    expect(LANGUAGES.filter((l) => !l.machineTranslated).map((l) => l.code).sort()).toEqual([...REVIEWED_LANGUAGES].sort());
  });

  it("shows the note for a draft table and not for a reviewed one", async () => {
    const { showLanguageDescription } = await import("../src/runtime/strings");
    document.body.innerHTML = `<div id="langDescription"></div>`;
    const note = document.getElementById("langDescription")!;
    showLanguageDescription("de");
    expect(note.textContent).toMatch(/^This language was machine translated/);
    showLanguageDescription("gb");
    expect(note.textContent).toBe("");
    showLanguageDescription("fr");
    expect(note.textContent).not.toBe("");
    showLanguageDescription("en");
    expect(note.textContent).toBe("");
  });
});
