import { describe, expect, it } from "vitest";
import { desktopTable, parseLocale } from "../src/runtime/desktopLanguage";
import { LANGUAGES, TABLE_CODES } from "../src/runtime/languages";

// Every language of the list, as once all their tables ship.
const ALL = new Set(LANGUAGES.map((entry) => entry.code));
// The first twelve tables: what the matching gives while a language has none.
const FEW = new Set(["ar", "de", "en", "en-GB", "es", "es-419", "fr", "it", "nl", "pl", "pt-BR", "pt-PT"]);

describe("the desktop's language at the first start", () => {
  it.each([
    // No language: the C and POSIX locales, and nothing at all.
    [["C"], "en", "en"],
    [["POSIX"], "en", "en"],
    [["C.UTF-8"], "en", "en"],
    [[], "en", "en"],
    [[""], "en", "en"],
    // Language and region, codeset and modifier left aside.
    [["de_DE.UTF-8"], "de", "de"],
    [["de_AT"], "de", "de"],
    [["fr_CA.UTF-8"], "fr", "fr"],
    [["pt_BR.UTF-8"], "pt-BR", "pt-BR"],
    [["pt_PT"], "pt-PT", "pt-PT"],
    [["pt_AO"], "pt-PT", "pt-PT"],
    [["pt"], "pt-PT", "pt-PT"],
    // The walk over the text once took Finnish for Filipino, Spain's Spanish for Mexico's, English for Norwegian.
    [["fil_PH"], "fil", "en"],
    [["tl_PH.UTF-8"], "fil", "en"],
    [["fi_FI.UTF-8"], "fi", "en"],
    [["es_MX"], "es-419", "es-419"],
    [["es_AR.UTF-8"], "es-419", "es-419"],
    [["es_US"], "es-419", "es-419"],
    [["es_ES.UTF-8"], "es", "es"],
    [["es"], "es", "es"],
    [["nb_NO"], "no", "en"],
    [["nn_NO.UTF-8"], "no", "en"],
    [["no_NO"], "no", "en"],
    // Serbian in Latin letters reads the Bosnian table; Serbian has none of its own.
    [["sr_RS@latin"], "bs", "en"],
    [["sr_RS.UTF-8"], "bs", "en"],
    // Chinese by script, then by region.
    [["zh_TW.UTF-8"], "zh-TW", "en"],
    [["zh_HK"], "zh-TW", "en"],
    [["zh_MO"], "zh-TW", "en"],
    [["zh-Hant"], "zh-TW", "en"],
    [["zh_CN.UTF-8"], "zh-CN", "en"],
    [["zh_SG"], "zh-CN", "en"],
    [["zh-Hans"], "zh-CN", "en"],
    [["zh-Hans-HK"], "zh-CN", "en"],
    [["zh"], "zh-CN", "en"],
    [["yue_HK"], "zh-TW", "en"],
    // English: the United States' table, the British one for the other regions.
    [["en_US.UTF-8"], "en", "en"],
    [["en"], "en", "en"],
    [["en_GB.UTF-8"], "en-GB", "en-GB"],
    [["en_AU"], "en-GB", "en-GB"],
    [["en_NZ"], "en-GB", "en-GB"],
    [["en_IE.UTF-8@euro"], "en-GB", "en-GB"],
    [["en_IN"], "en-GB", "en-GB"],
    // Old and individual codes.
    [["iw_IL"], "he", "en"],
    [["he_IL.UTF-8"], "he", "en"],
    [["in_ID"], "id", "en"],
    [["ur_PK"], "ur", "en"],
    [["fa_IR"], "fa", "en"],
    // A language without a table gives way to the next the desktop names (LANGUAGE's list).
    [["gl_ES.UTF-8", "es_ES.UTF-8"], "es", "es"],
    [["nb_NO", "de_DE"], "no", "de"],
    [["de:fr"], "en", "en"],
    // Not locales: refused, not guessed at.
    [["deutsch"], "en", "en"],
    [["x"], "en", "en"],
    [["ende"], "en", "en"],
  ] as [string[], string, string][])("%j → %s (%s with the first twelve tables)", (locales, all, few) => {
    expect(desktopTable(locales, ALL)).toBe(all);
    expect(desktopTable(locales, FEW)).toBe(few);
  });

  it("matches BCP 47 tags as the desktop writes them, in any case", () => {
    expect(desktopTable(["PT-br"], ALL)).toBe("pt-BR");
    expect(desktopTable(["zh-hant-tw"], ALL)).toBe("zh-TW");
    expect(desktopTable(["es-419"], ALL)).toBe("es-419");
  });

  it("offers only what has a table: every table code chooses itself", () => {
    for (const code of TABLE_CODES) expect(desktopTable([code])).toBe(code);
  });

  it("parses a POSIX name into its parts", () => {
    expect(parseLocale("sr_RS.UTF-8@latin")).toEqual({ language: "sr", script: "Latn", region: "RS" });
    expect(parseLocale("C")).toBeNull();
    expect(parseLocale("POSIX")).toBeNull();
  });
});
