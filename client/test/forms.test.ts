// Forms by language with the real tables: plural forms, numbers, times and
// dates in the interface language, sentences with values in them, and the
// page's language and direction.
import { readFileSync } from "node:fs";
import path from "node:path";
import { beforeEach, describe, expect, it } from "vitest";
import { OFFERED_LANGUAGES, LANGUAGES, RTL_LANGUAGES, TABLE_CODES } from "../src/runtime/languages";
import {
  applyStrings,
  changeLanguage,
  countString,
  formatDateTime,
  formatFixed,
  formatNumber,
  lookupString,
  putStrings,
  setDirection,
  setStringTable,
  showLanguageDescription,
  shownLanguage,
} from "../src/runtime/strings";
import { signOutLocally } from "../src/runtime/session";
import { clearFileCache } from "../src/runtime/osapi";
import { installDataFigures, setRateDisplay } from "../src/playback/dataUsage";
import { markDashboard } from "../src/playback/dashboardFlags";
import { currentStation, resetCurrentStation } from "../src/service/stations";
import { clockText, dateText } from "../src/playback/ticker";
import { loadSkeleton, serveStaticFiles, staticDir } from "./support";

const tableOf = (code: string) =>
  JSON.parse(readFileSync(path.join(staticDir, `system/strings/${code}/resources.resjson`), "utf8")) as Record<string, string>;
const use = (code: string) => setStringTable(tableOf(code), code);

beforeEach(() => {
  localStorage.clear();
  clearFileCache();
  signOutLocally();
  document.head.innerHTML = "";
  document.body.innerHTML = "";
  document.documentElement.lang = "en";
  document.documentElement.dir = "ltr";
  use("en");
});

describe("plural forms", () => {
  it.each([
    // [language, count, the countdown's name, the timer's sentence]
    ["en", 1, "1 minute", "Timer set for 1 minute"],
    ["en", 5, "5 minutes", "Timer set for 5 minutes"],
    ["en", 0, "0 minutes", "Timer set for 0 minutes"],
    ["ar", 0, "0 دقيقة", "ضُبط المؤقت على 0 دقيقة"],
    ["ar", 1, "دقيقة واحدة", "ضُبط المؤقت على دقيقة واحدة"],
    ["ar", 2, "دقيقتان", "ضُبط المؤقت على دقيقتين"],
    ["ar", 3, "3 دقائق", "ضُبط المؤقت على 3 دقائق"],
    ["ar", 5, "5 دقائق", "ضُبط المؤقت على 5 دقائق"],
    ["ar", 10, "10 دقائق", "ضُبط المؤقت على 10 دقائق"],
    ["ar", 11, "11 دقيقة", "ضُبط المؤقت على 11 دقيقة"],
    ["ar", 100, "100 دقيقة", "ضُبط المؤقت على 100 دقيقة"],
    ["pl", 1, "1 minuta", "Timer ustawiony na 1 minutę"],
    ["pl", 2, "2 minuty", "Timer ustawiony na 2 minuty"],
    ["pl", 5, "5 minut", "Timer ustawiony na 5 minut"],
    ["pl", 12, "12 minut", "Timer ustawiony na 12 minut"],
    ["pl", 22, "22 minuty", "Timer ustawiony na 22 minuty"],
    ["pl", 1.5, "1,5 minuty", "Timer ustawiony na 1,5 minuty"],
    ["de", 1, "1 Minute", "Timer gestellt auf 1 Minute"],
    ["de", 2.5, "2,5 Minuten", "Timer gestellt auf 2,5 Minuten"],
    ["fr", 0, "0 minute", "Minuterie réglée sur 0 minute"],
    ["fr", 1, "1 minute", "Minuterie réglée sur 1 minute"],
    ["fr", 2, "2 minutes", "Minuterie réglée sur 2 minutes"],
    ["nl", 1, "1 minuut", "Timer ingesteld op 1 minuut"],
    ["pt-PT", 120, "120 minutos", "Temporizador definido para 120 minutos"],
  ] as const)("%s %s: %s, %s", (code, count, name, sentence) => {
    use(code);
    expect(countString("timer.minutesCount", count)).toBe(name);
    expect(countString("timer.setForMinutes", count)).toBe(sentence);
  });

  it("falls back to the other form, then to the key", () => {
    setStringTable({ "a.b.other": "{n} things" }, "pl");
    expect(countString("a.b", 1)).toBe("1 things");
    expect(countString("a.c", 1)).toBe("a.c");
  });

  it("puts the form for an element's count and says it again after a language change", () => {
    document.body.innerHTML = `<ul><li data-minutes="5" data-win-n="5" data-win-res="{textContent: 'timer.minutesCount'}">5 minutes</li><li id="mark"></li></ul>`;
    use("ar");
    applyStrings(document.body);
    expect(document.querySelector("li")!.textContent).toBe("5 دقائق");
    const mark = document.getElementById("mark")!;
    putStrings(mark, { "aria-label": "timer.minutesCount" }, 2);
    expect(mark.getAttribute("aria-label")).toBe("دقيقتان");
    use("pl");
    applyStrings(document.body);
    expect(document.querySelector("li")!.textContent).toBe("5 minut");
    expect(mark.getAttribute("aria-label")).toBe("2 minuty");
    // Given keys without a count, the element forgets it.
    putStrings(mark, { "aria-label": "timer.minutes" });
    expect(mark.getAttribute("aria-label")).toBe("minuty");
  });
});

describe("numbers", () => {
  it.each([
    ["en", 12, "12.00"],
    ["de", 12, "12,00"],
    ["de", 1234.5, "1.234,50"],
    ["fr", 1234.5, "1\u202F234,50"],
    ["pl", 0.5, "0,50"],
    ["ar", 12.5, "12.50"],
    ["pt-BR", 3.14159, "3,14"],
  ] as const)("%s writes %s as %s", (code, value, text) => {
    use(code);
    expect(formatFixed(value)).toBe(text);
  });

  it("writes Western digits in Arabic, as the table's texts do", () => {
    use("ar");
    expect(formatNumber(1234567)).toMatch(/^[0-9,.]+$/);
  });

  it("writes Persian digits in Persian, as the table's texts do", () => {
    use("fa");
    expect(formatFixed(12.5)).toBe("۱۲٫۵۰");
    expect(countString("timer.minutesCount", 15)).toBe(`${formatNumber(15)} دقیقه`);
    expect(lookupString("dashboard.15back")).toContain(formatNumber(15));
  });

  it("fills the connection panel's rate line as one sentence, its values in the language's form", async () => {
    serveStaticFiles();
    const stop = installDataFigures();
    const dashboard = readFileSync(path.join(staticDir, "system/templates/dashboard.html"), "utf8");
    document.body.innerHTML = dashboard;
    resetCurrentStation();
    currentStation.bitrate = 96;
    markDashboard("loaded", true);
    use("de");
    applyStrings(document.body);
    setRateDisplay("default");
    const line = document.getElementById("dataRateLine")!;
    expect(line.textContent).toBe("Verbrauch: ~96\u00A0Kbps (12,00\u00A0KB/s) (42,19\u00A0MB/h)");
    // The values keep their elements, which the panel writes by id.
    expect(document.getElementById("dataRateKB")!.parentElement).toBe(line);
    // A language change writes the figures again.
    await changeLanguage("fr", false);
    expect(line.textContent).toBe("Débit\u00A0: ~96\u00A0kbit/s (12,00\u00A0Ko/s) (42,19\u00A0Mo/h)");
    await changeLanguage("en", false);
    expect(line.textContent).toBe("Using ~96\u00A0Kbps (12.00\u00A0KB/s) (42.19\u00A0MB/h)");
    expect(document.getElementById("dataUsedLastSession")!.textContent).toBe("Total in previous session: ~0.00\u00A0MB");
    stop();
    markDashboard("loaded", false);
  });

  it("lays a sentence out in the text's order and keeps a slot the text does not name", () => {
    document.body.innerHTML = `<p data-win-template="x.y"><b data-win-slot="a">A</b><i data-win-slot="b">B</i><u data-win-slot="c">C</u></p>`;
    setStringTable({ "x.y": "{b} before {a}, {missing}" });
    applyStrings(document.body);
    const p = document.querySelector("p")!;
    expect(p.innerHTML).toBe("<i data-win-slot=\"b\">B</i> before <b data-win-slot=\"a\">A</b>, {missing}<u data-win-slot=\"c\">C</u>");
  });

  it("never reads a text as markup", () => {
    document.body.innerHTML = `<p data-win-template="x.y"><b data-win-slot="a">A</b></p>`;
    setStringTable({ "x.y": "<img src=x onerror=alert(1)>{a}" });
    applyStrings(document.body);
    expect(document.querySelector("img")).toBeNull();
    expect(document.querySelector("p")!.textContent).toBe("<img src=x onerror=alert(1)>A");
  });
});

describe("times and dates in the interface language", () => {
  const evening = new Date(2027, 0, 2, 20, 19);
  it.each([
    ["en", /^8:19\sPM$/, "Saturday, January 2, 2027"],
    ["de", /^20:19$/, "Samstag, 2. Januar 2027"],
    ["fr", /^20:19$/, "samedi 2 janvier 2027"],
    ["pl", /^20:19$/, "sobota, 2 stycznia 2027"],
    ["ar", /^8:19\sم$/, "السبت، 2 يناير 2027"],
  ] as const)("%s", (code, clock, date) => {
    use(code);
    expect(clockText(evening)).toMatch(clock);
    expect(dateText(evening)).toBe(date);
  });

  it("follows the table on show, not the system's language", () => {
    use("de");
    expect(navigator.language).toMatch(/^en/);
    expect(formatDateTime(evening, { dateStyle: "short" })).toBe("02.01.27");
  });
});

describe("the page's language and direction", () => {
  it("give <html> the language of the table on show and the direction of the language", async () => {
    serveStaticFiles();
    loadSkeleton();
    await changeLanguage("pl", true);
    expect([document.documentElement.lang, document.documentElement.dir]).toEqual(["pl", "ltr"]);
    await changeLanguage("ar", true);
    expect([document.documentElement.lang, document.documentElement.dir]).toEqual(["ar", "rtl"]);
    await changeLanguage("br", true);
    expect([document.documentElement.lang, document.documentElement.dir]).toEqual(["pt-BR", "ltr"]);
  });

  it("a language without its table shows English left to right, and no machine-translation note", async () => {
    serveStaticFiles();
    loadSkeleton();
    document.body.insertAdjacentHTML("beforeend", `<div id="langDescription"></div>`);
    // Esperanto is not among the languages, so it never has a table.
    await changeLanguage("eo", true);
    expect(shownLanguage()).toBe("en");
    expect(document.documentElement.lang).toBe("en");
    expect(document.body.hasAttribute("dir")).toBe(false);
    expect(document.getElementById("rtlcss")).toBeNull();
    showLanguageDescription("eo");
    expect(document.getElementById("langDescription")!.textContent).toBe("");
    setDirection("ar");
    expect(document.body.getAttribute("dir")).toBe("rtl");
    showLanguageDescription("ar");
    expect(document.getElementById("langDescription")!.textContent).toMatch(/^This language was machine translated/);
  });

  const rightToLeftTables = [...RTL_LANGUAGES].filter((code) => TABLE_CODES.has(code));
  it.each(rightToLeftTables)("%s: its table shows right to left with the machine-translation note", async (code) => {
    serveStaticFiles();
    loadSkeleton();
    document.body.insertAdjacentHTML("beforeend", `<div id="langDescription"></div>`);
    await changeLanguage(code, true);
    expect(shownLanguage()).toBe(code);
    expect([document.documentElement.lang, document.documentElement.dir]).toEqual([code, "rtl"]);
    expect(document.body.getAttribute("dir")).toBe("rtl");
    expect(document.getElementById("rtlcss")).not.toBeNull();
    showLanguageDescription(code);
    expect(document.getElementById("langDescription")!.textContent).toMatch(/^This language was machine translated/);
    await changeLanguage("en", true);
    expect(document.body.hasAttribute("dir")).toBe(false);
  });
});

describe("the language list", () => {
  it("offers exactly the languages that have a table, in the list's order", async () => {
    // @ts-expect-error -- a plain ES module of the build tools, without types
    const { tableCodes } = await import("../tools/strings-check.mjs");
    expect(OFFERED_LANGUAGES.map((l) => l.code).sort()).toEqual(tableCodes());
    const order = LANGUAGES.map((l) => l.code);
    const offered = OFFERED_LANGUAGES.map((l) => order.indexOf(l.code));
    expect(offered).toEqual([...offered].sort((a, b) => a - b));
    expect(OFFERED_LANGUAGES.map((l) => l.code)).toEqual([
      "de", "en-GB", "en", "es-419", "es", "fr", "it", "nl", "pl", "pt-BR", "pt-PT",
      "af", "ar", "bg", "bn", "bs", "ca", "cs", "da", "el", "et", "fa", "fi", "fil", "he", "hi",
      "hr", "hu", "id", "ja", "ko", "lv", "lt", "mg", "ms", "mt", "no", "ro", "ru", "sk", "sl",
      "sv", "sw", "ta", "te", "th", "tr", "uk", "ur", "vi", "zh-CN", "zh-TW",
    ]);
  });
});

describe("the language table's native names", () => {
  it.each([
    ["lv", "Latviešu"],
    ["lt", "Lietuvių"],
    ["vi", "Tiếng Việt"],
    ["fil", "Filipino"],
    ["zh-TW", "繁體中文"],
  ])("%s is %s, the language's own name for itself", (code, name) => {
    const entry = LANGUAGES.find((l) => l.code === code)!;
    expect(entry.nativeName).toBe(name);
    if (code !== "zh-TW") expect(new Intl.DisplayNames([code], { type: "language" }).of(code)!.toLowerCase()).toBe(name.toLowerCase());
  });
});
