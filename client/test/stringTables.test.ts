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
    ["bn", { "data.weakWifi": "Wi-Fi সিগন্যাল দুর্বল." }, /data\.weakWifi: a full stop after Bengali text/],
    ["bn", { "dashboard.15back": "15 সেকেন্ড পিছনে" }, /dashboard\.15back: a Western digit/],
    ["he", { "genres.jpop": "ג'יי-פופ" }, /genres\.jpop: an apostrophe where Hebrew writes the geresh/],
    ["he", { "player.previous": "לחץ לניגון" }, /player\.previous: a masculine imperative/],
    ["he", { "data.usingRate": "בשימוש: ~{rate} Kbps ({kbytes} KB/s) ({hourly} MB/h)" }, /data\.usingRate: the rate without the left-to-right mark/],
    ["hi", { "data.weakWifi": "Wi-Fi सिग्नल कमज़ोर है." }, /data\.weakWifi: a full stop after Hindi text/],
    ["hi", { "share.imListening": "मैं सुन रहा हूँ " }, /share\.imListening: the user speaking in one gender/],
    ["ja", { "misc.back": "戻る." }, /misc\.back: ASCII punctuation beside CJK/],
    ["ja", { "stationList.formatM3u": "M3U(拡張)" }, /stationList\.formatM3u: ASCII punctuation beside CJK/],
    ["ja", { "search.type": "ここに 入力…" }, /search\.type: a space between CJK words/],
    ["ja", { "updater.downloading": "ダウンロード中..." }, /updater\.downloading: three dots/],
    ["ja", { "report.deadTitle": "'報告'を押してください。" }, /report\.deadTitle: straight quotation marks/],
    ["ko", { "misc.back": "뒤로。" }, /misc\.back: full-width CJK punctuation/],
    ["ko", { "notice.reason.1": "'다시 시도' 버튼을 누르세요." }, /notice\.reason\.1: straight quotation marks/],
    ["ko", { "title.favorites": "즐겨 찾기" }, /title\.favorites: 즐겨찾기, 로그인 and 로그아웃 split/],
    ["ta", { "error.initApp": "செயலியைத் தொடங்க முடியவில்லை" }, /error\.initApp: செயலி where the table says ஆப்/],
    ["ta", { "settings.data": "தரவு" }, /settings\.data: தரவு where the table says டேட்டா/],
    ["te", { "error.initApp": "అప్లికేషన్‌ను ప్రారంభించడం విఫలమైంది" }, /error\.initApp: అప్లికేషన్ where the table says యాప్/],
    ["te", { "updater.downloading": "డౌన్‌లోడ్ అవుతోంది..." }, /updater\.downloading: three dots/],
    ["th", { "report.success": "ขอบคุณ! ส่งรายงานของคุณแล้ว." }, /report\.success: a full stop after Thai text/],
    ["th", { "notice.reason.1": "กดปุ่ม \"ลองอีกครั้ง\"" }, /notice\.reason\.1: straight quotation marks/],
    ["zh-CN", { "misc.back": "返回!" }, /misc\.back: ASCII punctuation beside CJK/],
    ["zh-CN", { "report.deadTitle": "请点按「报告」。" }, /report\.deadTitle: quotation marks other than/],
    ["zh-CN", { "settings.sync": "同步的用戶設定" }, /settings\.sync: a Traditional character/],
    ["zh-CN", { "signin.in": "登入" }, /signin\.in: a Taiwan word/],
    ["zh-TW", { "misc.back": "返回;" }, /misc\.back: ASCII punctuation beside CJK/],
    ["zh-TW", { "report.deadTitle": "請按一下“回報”。" }, /report\.deadTitle: quotation marks other than/],
    ["zh-TW", { "settings.sync": "同步的用户设置" }, /settings\.sync: a Simplified character/],
    ["zh-TW", { "settings.colorSchemeAuto": "系統默認" }, /settings\.colorSchemeAuto: a mainland word/],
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
    ["fa", { "title.settings": "تنظيمات" }, /title\.settings: the Arabic yeh or kaf/],
    ["fa", { "dashboard.15back": "15 ثانیه عقب" }, /dashboard\.15back: an Arabic-Indic or Western digit/],
    ["fa", { "report.warningLoop": "این ایستگاه مدام پخش نمی\u200cشود. می\u200cخواهید آن را گزارش کنید?" }, /a Latin comma, semicolon, question mark/],
    ["fa", { "report.cantHear": "چیزی نمی شنوم" }, /report\.cantHear: the prefix می or نمی with a space/],
    ["ru", { "notice.retry": "\"Повторить\"" }, /notice\.retry: a straight quotation mark/],
    ["ru", { "settings.zappingSetts": "Режим зэппинга - список станций всегда виден" }, /a hyphen between spaces/],
    ["ru", { "updater.downloading": "Загрузка..." }, /updater\.downloading: three dots/],
    ["ru", { "settings.user": "Учётная запись" }, /"учётная запись" where the table says "аккаунт"/],
    ["ru", { "title.history": "Історія" }, /title\.history: a Ukrainian letter/],
    ["uk", { "signin.register": "У мене ще немає акаунта" }, /"акаунт" where the table says "обліковий запис"/],
    ["uk", { "title.favorites": "Выбранное" }, /title\.favorites: a Russian letter/],
    ["uk", { "settings.username": "Ім'я користувача" }, /settings\.username: a straight quotation mark/],
    ["sk", { "notice.reason.1": "Stlačte tlačidlo \"Skúsiť znova\"." }, /notice\.reason\.1: a straight or English opening quotation mark/],
    ["sk", { "notice.reason.1": "Stlačte tlačidlo “Skúsiť znova”." }, /notice\.reason\.1: a straight or English opening quotation mark/],
    ["sk", { "settings.zappingSetts": "Režim zappingu - zoznam rádií stále viditeľný" }, /a hyphen between spaces/],
    ["sk", { "settings.user": "Konto" }, /settings\.user: "konto" where the table says "účet"/],
    ["sl", { "notice.reason.1": "Pritisnite gumb “Poskusi znova”." }, /notice\.reason\.1: a straight or English opening quotation mark/],
    ["sl", { "updater.downloading": "Prenašanje..." }, /updater\.downloading: three dots/],
    ["sl", { "settings.initialView.genre": "Žanr" }, /"žanr" where the table says "zvrst"/],
    ["sv", { "notice.reason.1": "Tryck på knappen “Försök igen”." }, /notice\.reason\.1: a quotation mark other than ”/],
    ["sv", { "error.initApp": "det gick inte att initiera applikationen" }, /"applikation" where the table says "app"/],
    ["tr", { "settings.resetORV": "Orvella'yı sıfırla" }, /settings\.resetORV: a straight quotation mark or apostrophe/],
    ["tr", { "settings.resetORV": "Orvellayı sıfırla" }, /a suffix joined to Orvella without the apostrophe/],
    ["tr", { "signin.password": "Şifre" }, /"şifre" where the table says "parola"/],
    ["vi", { "settings.delete": "Xoá" }, /settings\.delete: the old tone placement/],
    ["vi", { "settings.delete": "Xo\u0301a" }, /settings\.delete: a combining tone mark/],
    ["vi", { "notice.retry": "\"Thử lại\"" }, /notice\.retry: a straight quotation mark/],
  ] as const)("%s: finds %j", (code, changes, problem) => {
    const problems = checkTable(englishText, changed(code, changes), code) as string[];
    expect(problems.some((line) => problem.test(line)), problems.join("\n")).toBe(true);
  });

  it("lets the zero, one and two forms say the number in words, and takes French spacing and the product's names", () => {
    expect(checkTable(englishText, changed("ar", { "timer.minutesCount.two": "دقيقتان" }), "ar")).toEqual([]);
    expect(checkTable(englishText, changed("fr", { "misc.back": "Retour\u00A0: à «\u00A0l’accueil\u00A0»\u00A0!" }), "fr")).toEqual([]);
    expect(checkTable(englishText, changed("es", { "details.appStore": "App Store" }), "es")).toEqual([]);
    expect(checkTable(englishText, changed("vi", { "misc.topRadio": "Quý khách, toán học, hoàn tất" }), "vi")).toEqual([]);
    expect(checkTable(englishText, changed("fa", { "stationList.formatM3u": "M3U (گسترده)", "misc.topRadio": "نمی\u200cشود ۴۰" }), "fa")).toEqual([]);
    // File names and versions keep their dots; Latin words keep their spaces.
    expect(checkTable(englishText, changed("ja", { "settings.allowed": ".orvuser形式のファイル（v5.1 MB）のみ" }), "ja")).toEqual([]);
    // Digits inside Latin names stay Western in Bengali.
    expect(checkTable(englishText, changed("bn", { "stationList.formatM3u": "M3U (m3u8)" }), "bn")).toEqual([]);
    // ஆதரவு (support) and செயலில் (active) only contain the Tamil words the table avoids.
    expect(checkTable(englishText, changed("ta", { "settings.gesturesToggle": "ஸ்வைப் ஆதரவு செயலில் உள்ளது" }), "ta")).toEqual([]);
    // Thai abbreviations keep their dot.
    expect(checkTable(englishText, changed("th", { "data.shortHr": "ชม." }), "th")).toEqual([]);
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
