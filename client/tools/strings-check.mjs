// Checks the string tables against the English one: the same keys, valid JSON,
// no empty texts, the same placeholders and edge spaces, markup only where
// English has it (those texts are inserted as markup), the product name kept,
// and the release notes' line format (one change a line, its first character
// marking the kind, a line ending in ":" heading a group) line for line.
// A key with plural variants ("timer.minutesCount.one", ".other" in English)
// holds in each table exactly the plural categories of that table's language
// (CLDR's rules through Node's Intl, as the web view applies them); "{n}" may
// be left out of the zero, one and two forms, which languages often write in
// words ("دقيقة واحدة"). A language's own typography and its one word for a
// thing, where a table once mixed two, are checked per language (STYLE).
//
//   node tools/strings-check.mjs            # every table under static/system/strings
//   node tools/strings-check.mjs de fr      # the named tables
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const stringsDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "static/system/strings");
export const PRODUCT_NAME = "Orvella";

const PLACEHOLDER = /\{[A-Za-z0-9_]*\}|%(?:\d+\$)?[sd]/g;
const TAG = /<\/?([A-Za-z][A-Za-z0-9]*)\b[^>]*>/g;

const sorted = (items) => [...items].sort();
const placeholders = (text) => sorted(text.match(PLACEHOLDER) ?? []);
const tags = (text) => sorted([...text.matchAll(TAG)].map((m) => m[0].toLowerCase()));
const count = (text, word) => text.split(word).length - 1;
const edges = (text) => [/^\s/.test(text), /\s$/.test(text)];

/** Texts shown one line per change; the overlay reads the marks, so a translation keeps them. */
export const LINE_FORMAT_KEYS = new Set(["changelog.notes"]);
const lineShape = (line) => (line.trimEnd().endsWith(":") ? "head" : /^[\^~*-]/.test(line) ? line.charAt(0) : "text");
const lineShapes = (text) => text.split(/\r?\n/).map(lineShape).join(" ");

const CATEGORY = /^(.+)\.(zero|one|two|few|many|other)$/;

// Japanese and Chinese write no spaces between words and full-width punctuation after their own script.
const HAN = "\u3040-\u30FF\u3400-\u9FFF\uF900-\uFAFF";
const FULL_WIDTH = [
  [new RegExp(`[${HAN}][,.!?;:](?![A-Za-z0-9])|[${HAN}][()]|[()][${HAN}]`), "ASCII punctuation beside CJK text where the table writes the full-width form (、。！？：（）)"],
  [new RegExp(`[${HAN}] +[${HAN}]`), "a space between CJK words"],
  [/\.\.\./, "three dots where the table writes \u2026"],
];
// Characters that only one of the two Chinese scripts writes, and the other region's words.
const SIMPLIFIED_ONLY = /[们这个为设网电时说请账录视频开关听乐体统档资讯连线选择单换无输与历记号码认证载装数据种类则区国际东华语发务动确页显图标辑删复应错误还运进态络韩预览项响让购买获报储该将给读写签谁热闻]/;
const TRADITIONAL_ONLY = /[們這個為設網電時說請帳錄視頻開關聽樂體統檔資訊連線選擇單換無輸與歷記號碼認證載裝數據種類則區國際東華語發務動確頁顯圖標輯刪復應錯誤還運進態絡韓預覽項響讓購買獲報儲該將給讀寫簽誰熱聞]/;
const SPANISH = [[/\bapps?\b(?! Store)/i, "\"app\" where the table says \"aplicación\""]];
/** Russian and Ukrainian typography: «guillemets», the dash and the ellipsis as characters. */
const CYRILLIC_TYPOGRAPHY = [
  [/["']/, "a straight quotation mark where the table writes « »"],
  [/ - /, "a hyphen between spaces where the table writes a dash (—)"],
  [/\.\.\./, "three dots where the table writes the ellipsis (…)"],
];
/** Languages that quote „so“ (bg, bs, cs, hr, lt, lv, sk, sl): „quotation marks“, the en dash and the ellipsis as characters. */
const LOW_HIGH_QUOTES = [
  [/"|“(?![\s.,:;!?)]|$)/, "a straight or English opening quotation mark where the table writes „ “"],
  [/ - /, "a hyphen between spaces where the table writes a dash (–)"],
  [/\.\.\./, "three dots where the table writes the ellipsis (…)"],
];
// Czech typography keeps a one-letter preposition or conjunction on the line of the next word.
const CZECH = [
  ...LOW_HIGH_QUOTES,
  [/(?<![\p{L}\p{N}])[vkszouiaVKSZOUIA] /u, "an ordinary space after a one-letter preposition or conjunction, where Czech needs a no-break space"],
];
const GREEK = [
  [/\?/, "a Latin question mark where Greek writes ;"],
  [/["“”]/, "English quotation marks where Greek writes «…»"],
];
const HUNGARIAN = [[/["“]/, "English quotation marks where Hungarian writes „…”"]];
// Before s and a consonant the Maltese article takes a helping vowel: l-istazzjon, l-istream.
const MALTESE = [[/(?<![\p{L}])[Ii]l-s[bcdfgklmnpqrtvwxzċġħż]/u, "\"il-s…\" before s and a consonant, where Maltese writes \"l-is…\""]];
const ROMANIAN = [
  [/[şţŞŢ]/, "ş or ţ with a cedilla where Romanian writes ș and ț with the comma below"],
  [/["“]/, "English quotation marks where Romanian writes „…”"],
];
const URDU = [
  [/\?/, "a Latin question mark where Urdu writes ؟"],
  [/[\u0600-\u06FF][.,](?!\.)/, "a Latin full stop or comma after Urdu text, where Urdu writes ۔ or ،"],
];
/** Per language: [pattern a text must not match, what is wrong, and the keys it applies to (all when absent)]. */
export const STYLE = {
  de: [[/\bAlle (Rock|Pop|Jazz|Rap)\b/, "\"Alle\" with a singular genre"]],
  af: [
    [/'/, "a straight apostrophe where Afrikaans writes \u2019 (\u2019n, radio\u2019s)"],
    [/\bapps?\b(?! Store)/i, "\"app\" where the table says \"toep\""],
  ],
  ar: [
    [/الملف الشخصي/, "the user's profile (الملف الشخصي) where the connection profile (ملف الاتصال) is meant"],
    [/تثبيت في البداية/, "\"pin at the beginning\" where \"Pin to start\" is meant"],
    [/^دقيقة$/, "the singular where the word stands for minutes", /^timer\.minutes$/],
  ],
  ca: [
    [/'/, "a straight apostrophe where Catalan writes \u2019"],
    [/l[.\u2022\u2219]l|\u0140/i, "a geminate l written with a full stop, a bullet or \u0140 where Catalan writes l\u00B7l"],
    [/[\u201C\u201D"]/, "English quotation marks where Catalan writes \u00AB \u00BB"],
    [/\bapps?\b(?! Store)/i, "\"app\" where the table says \"aplicaci\u00F3\""],
    [/\b(ajustos?|par\u00E0metres)\b/i, "another word for settings where the table says \"configuraci\u00F3\""],
  ],
  da: [
    [/'/, "a straight apostrophe where Danish writes \u2019 (1950\u2019erne)"],
    [/[\u201C\u201D\u201E"]/, "other quotation marks where the table writes \u00BB \u00AB"],
    [/\blog(?:ger|get|ge)? p\u00E5(?![a-z\u00E6\u00F8\u00E5])/i, "\"log p\u00E5\" where the table says \"log ind\""],
  ],
  et: [
    [/[\u201D"'\u00AB\u00BB]|(?:^|\s)\u201C/, "quotation marks other than \u201E\u2026\u201C or a straight apostrophe"],
    [/\bs\u00E4tted\b|\bseadistused\b/i, "another word for settings where the table says \"seaded\""],
  ],
  fi: [
    [/[\u201C\u201E"'\u00AB\u00BB]/, "quotation marks other than \u201D \u201D or a straight apostrophe, where Finnish writes \u201D\u2026\u201D and \u2019"],
    [/\b(striimi|stream)/i, "\"stream\" where the table says \"virta\""],
  ],
  fil: [
    [/\bi(play|pause|delete|save|cast|pin|reset|download|install|export|import|clear|type|post|update)\b/i, "an English verb joined to \"i-\" without the hyphen, where Filipino writes i-play, i-save"],
    [/\bsettings\b/i, "the English plural \"settings\" where Filipino writes \"mga setting\""],
  ],
  id: [
    [/\banda\b/, "\"anda\" where Indonesian writes the pronoun \"Anda\""],
    [/\bapps?\b(?! Store)/i, "\"app\" where the table says \"aplikasi\""],
    [/\bsetelan\b/i, "\"setelan\" where the table says \"pengaturan\""],
  ],
  mg: [
    [/\u2019/, "a curly apostrophe where the table writes Malagasy elisions with ' (amin'ny)"],
    [/\bapps?\b(?! Store)/i, "\"app\" where the table says \"rindranasa\""],
  ],
  ms: [
    [/[a-z,] Anda\b/, "\"Anda\" capitalised inside a sentence where Malay writes \"anda\""],
    [/\b(pengaturan|unduh|berkas|perangkat)\b/i, "an Indonesian word where Malay says tetapan, muat turun, fail, peranti"],
    [/\bapps?\b(?! Store)/i, "\"app\" where the table says \"aplikasi\""],
  ],
  no: [
    [/[\u201C\u201D\u201E"]/, "other quotation marks where Norwegian writes \u00AB \u00BB"],
    [/\bnettsted\b|\bstream(en|er)?\b/i, "a second word where the table says \"strøm\" or \"nettside\""],
  ],
  sw: [
    [/\{n\} dakika|\d dakika/, "the number before \"dakika\", where Swahili writes \"dakika {n}\""],
    [/\bapps?\b(?! Store)/i, "\"app\" where the table says \"programu\""],
  ],
  bn: [
    [/[\u0980-\u09FF]\.(?=\s|$)/, "a full stop after Bengali text where Bengali writes \u0964"],
    [/["']/, "straight quotation marks where the table writes \u2018 \u2019 or \u201C \u201D"],
    [/\.\.\./, "three dots where the table writes \u2026"],
    [/(?<![A-Za-z0-9])[0-9]/, "a Western digit where the table writes Bengali digits, as Intl formats numbers for bn"],
  ],
  he: [
    [/[\u05D0-\u05EA]'/, "an apostrophe where Hebrew writes the geresh \u05F3"],
    [/\.\.\./, "three dots where the table writes \u2026"],
    [/(^|[\s(])(לחץ|בחר|הקלד|נסה|המתן|בדוק|הזן)(?=$|[\s.,:;!?)])/, "a masculine imperative where the table addresses no gender (infinitive, יש ל…)"],
    [/^(?!.*\u200E~\{rate\})/, "the rate without the left-to-right mark that keeps \"~96 Kbps (12.00 KB/s)\" in order", /^data\.usingRate$/],
  ],
  hi: [
    [/[\u0900-\u097F]\.(?=\s|$)/, "a full stop after Hindi text where Hindi writes \u0964"],
    [/["']/, "straight quotation marks where the table writes \u2018 \u2019 or \u201C \u201D"],
    [/\.\.\./, "three dots where the table writes \u2026"],
    [/(रहा|रही) हूँ|करूँगा|करूँगी|भूल गया|भूल गई/, "the user speaking in one gender, which the table does not know"],
  ],
  ja: [...FULL_WIDTH, [/["']/, "straight quotation marks where Japanese writes 「」"]],
  ta: [
    [/["']/, "straight quotation marks where the table writes \u2018 \u2019 or \u201C \u201D"],
    [/\.\.\./, "three dots where the table writes \u2026"],
    // Word starts only: ஆதரவு (support) and செயலில் (active) are other words.
    [/(?<![\u0B80-\u0BFF])செயலி(?!ல்)/, "செயலி where the table says ஆப் for the app"],
    [/(?<![\u0B80-\u0BFF])தரவு/, "தரவு where the table says டேட்டா for data"],
  ],
  te: [
    [/["']/, "straight quotation marks where the table writes \u2018 \u2019 or \u201C \u201D"],
    [/\.\.\./, "three dots where the table writes \u2026"],
    [/అప్లికేషన్/, "అప్లికేషన్ where the table says యాప్"],
    [/వాడుకరి/, "వాడుకరి where the table says యూజర్"],
  ],
  th: [
    [/[\u0E00-\u0E7F]\.(?=\s|$)/, "a full stop after Thai text, which Thai does not write (a space ends a sentence)", /^(?!data\.short)/],
    [/["']/, "straight quotation marks where Thai writes \u201C \u201D"],
    [/\.\.\./, "three dots where the table writes \u2026"],
  ],
  "zh-CN": [
    ...FULL_WIDTH,
    [/["'「」]/, "quotation marks other than the “ ” that Simplified Chinese writes"],
    [TRADITIONAL_ONLY, "a Traditional character in the Simplified table"],
    [/网路|登入|软体|资料夹|预设|帐号/, "a Taiwan word where the mainland says 网络, 登录, 软件, 文件夹, 默认, 账号"],
  ],
  "zh-TW": [
    ...FULL_WIDTH,
    [/["'“”]/, "quotation marks other than the 「 」 that Taiwan writes"],
    [SIMPLIFIED_ONLY, "a Simplified character in the Traditional table"],
    [/網絡|默認|軟件|信息|登錄|視頻|文件夾|用戶|設置|質量|屏幕|導入|導出|服務器|鏈接/, "a mainland word where Taiwan says 網路, 預設, 軟體, 訊息, 登入, 影片, 資料夾, 使用者, 設定, 品質, 螢幕, 匯入, 匯出, 伺服器, 連結"],
  ],
  ko: [
    [/[、。「」『』！？：；（）]/, "full-width CJK punctuation where Korean writes . , ! ? : ( ) and ‘ ’ “ ”"],
    [/["']/, "straight quotation marks where Korean writes ‘ ’ or “ ”"],
    [/\.\.\./, "three dots where the table writes \u2026"],
    [/즐겨 찾|로그 (인|아웃)/, "즐겨찾기, 로그인 and 로그아웃 split, which the table writes as one word"],
  ],
  pl: [[/^minut$/, "the genitive plural, which only follows a number, where the word stands alone", /^timer\.minutes$/]],
  bg: LOW_HIGH_QUOTES,
  bs: LOW_HIGH_QUOTES,
  cs: CZECH,
  el: GREEK,
  fa: [
    [/[يك]/, "the Arabic yeh or kaf (ي ك) where Persian writes ی ک"],
    [/[\u0660-\u0669]|(?<![A-Za-z])[0-9]/, "an Arabic-Indic or Western digit where Persian writes ۰–۹, as Intl does for fa"],
    [/[,;?"]/, "a Latin comma, semicolon, question mark or quotation mark where Persian writes ، ؛ ؟ « »"],
    [/(^|[\s\u00A0])ن?می (?=[\u0600-\u06FF])/, "the prefix می or نمی with a space where Persian joins it with a zero-width non-joiner (می\u200cشود)"],
    [/\.\.\./, "three dots where the table writes the ellipsis (…)"],
  ],
  hr: LOW_HIGH_QUOTES,
  hu: HUNGARIAN,
  lv: LOW_HIGH_QUOTES,
  lt: LOW_HIGH_QUOTES,
  mt: MALTESE,
  ro: ROMANIAN,
  ru: [
    ...CYRILLIC_TYPOGRAPHY,
    [/[іїєґ]/i, "a Ukrainian letter (і ї є ґ) in a Russian text"],
    [/учётн\S* запис/i, "\"учётная запись\" where the table says \"аккаунт\""],
  ],
  uk: [
    ...CYRILLIC_TYPOGRAPHY,
    [/[ыэъё]/i, "a Russian letter (ы э ъ ё) in a Ukrainian text"],
    [/акаунт/i, "\"акаунт\" where the table says \"обліковий запис\""],
  ],
  sk: [...LOW_HIGH_QUOTES, [/\bkont(o|a|e|om|á)?\b/i, "\"konto\" where the table says \"účet\""]],
  sl: [...LOW_HIGH_QUOTES, [/žanr/i, "\"žanr\" where the table says \"zvrst\""]],
  sv: [
    [/["“„]/, "a quotation mark other than ” where Swedish writes ”…”"],
    [/\.\.\./, "three dots where the table writes the ellipsis (…)"],
    [/applikation/i, "\"applikation\" where the table says \"app\""],
  ],
  tr: [
    [/["']/, "a straight quotation mark or apostrophe where Turkish writes “ ” and ’"],
    [/Orvella(?=[a-zçğıöşü])/, "a suffix joined to Orvella without the apostrophe (Orvella’yı)"],
    [/\.\.\./, "three dots where the table writes the ellipsis (…)"],
    [/şifre/i, "\"şifre\" where the table says \"parola\""],
  ],
  ur: URDU,
  vi: [
    [/"/, "a straight quotation mark where Vietnamese writes “ ”"],
    [/\.\.\./, "three dots where the table writes the ellipsis (…)"],
    [/[\u0300-\u036f]/, "a combining tone mark where the table writes the composed letter (NFC)"],
    [/o[àáảãạèéẻẽẹ](?![\p{L}])|(?<!q)u[ỳýỷỹỵ](?![\p{L}])/iu, "the old tone placement (hoá, thuỷ) where the table writes hóa, thủy"],
  ],
  fr: [
    [/'/, "a straight apostrophe where French writes \u2019"],
    [/ [;:!?»]|« /, "an ordinary space at ; : ! ? « » where French needs a no-break space"],
    [/[^\s\u00A0\u202F][;!?»]|[^\s\u00A0\u202F/]:(?!\/\/)|«[^\s\u00A0\u202F]/, "no space at ; : ! ? « » where French needs a no-break space"],
    [/\bréglages?\b/i, "\"réglage\" where the table says \"paramètre\""],
  ],
  es: SPANISH,
  "es-419": SPANISH,
};

/** The plural categories of a table's language, as its texts must hold them. */
export function pluralCategories(code) {
  return new Intl.PluralRules(code).resolvedOptions().pluralCategories;
}

/** Bases of keys with plural variants: English holds "base.other" and another category of it. */
function pluralBases(english) {
  const bases = new Set();
  for (const key of Object.keys(english)) {
    const match = CATEGORY.exec(key);
    if (match && match[2] !== "other" && Object.hasOwn(english, `${match[1]}.other`)) bases.add(match[1]);
  }
  return bases;
}

/** Problems of one table's text, as readable lines; empty when the table is sound. */
export function checkTable(englishText, text, code = "en") {
  const problems = [];
  let english;
  try {
    english = JSON.parse(englishText);
  } catch (error) {
    return [`English table is not valid JSON: ${error.message}`];
  }
  let table;
  try {
    table = JSON.parse(text);
  } catch (error) {
    return [`not valid JSON: ${error.message}`];
  }
  if (!table || typeof table !== "object" || Array.isArray(table)) return ["not a JSON object"];
  const bases = pluralBases(english);
  const categories = pluralCategories(code);
  const pluralOf = (key) => {
    const match = CATEGORY.exec(key);
    return match && bases.has(match[1]) ? { base: match[1], category: match[2] } : null;
  };
  for (const key of Object.keys(english)) if (!pluralOf(key) && !Object.hasOwn(table, key)) problems.push(`${key}: missing`);
  for (const base of bases) {
    for (const category of categories) if (!Object.hasOwn(table, `${base}.${category}`)) problems.push(`${base}.${category}: missing`);
  }
  for (const [key, value] of Object.entries(table)) {
    const plural = pluralOf(key);
    if (plural && !categories.includes(plural.category)) {
      problems.push(`${key}: not a plural form of ${code} (${categories.join(" ")})`);
      continue;
    }
    if (!plural && !Object.hasOwn(english, key)) {
      problems.push(`${key}: not an English key`);
      continue;
    }
    const source = plural ? english[`${plural.base}.other`] : english[key];
    if (typeof value !== "string") {
      problems.push(`${key}: not a text`);
      continue;
    }
    if (value.trim() === "") {
      problems.push(`${key}: empty`);
      continue;
    }
    const wordForm = plural && ["zero", "one", "two"].includes(plural.category) && !value.includes("{n}");
    const expected = wordForm ? placeholders(source).filter((p) => p !== "{n}") : placeholders(source);
    if (placeholders(value).join() !== expected.join()) {
      problems.push(`${key}: placeholders ${placeholders(value).join(" ") || "none"}, English has ${expected.join(" ") || "none"}`);
    }
    const ownTags = tags(value);
    const sourceTags = tags(source);
    if (sourceTags.length === 0) {
      if (/<[A-Za-z/!]|&[#A-Za-z0-9]+;/.test(value)) problems.push(`${key}: markup where English has none`);
    } else if (ownTags.join() !== sourceTags.join()) {
      problems.push(`${key}: markup ${ownTags.join(" ")}, English has ${sourceTags.join(" ")}`);
    }
    if (count(value, PRODUCT_NAME) < count(source, PRODUCT_NAME)) problems.push(`${key}: the product name "${PRODUCT_NAME}" is missing`);
    if (edges(value).join() !== edges(source).join()) problems.push(`${key}: leading or trailing space differs from English`);
    // Country names and the day words come from CLDR as they are.
    const generated = /^c\[\d+\]$/.test(key);
    for (const [pattern, fault, keys] of generated ? [] : (STYLE[code] ?? [])) {
      if ((!keys || keys.test(key)) && pattern.test(value.replace(TAG, ""))) problems.push(`${key}: ${fault}`);
    }
    if (LINE_FORMAT_KEYS.has(key) && lineShapes(value) !== lineShapes(source)) {
      problems.push(`${key}: lines ${lineShapes(value)}, English has ${lineShapes(source)}`);
    }
  }
  return problems;
}

export function tableCodes() {
  return readdirSync(stringsDir, { withFileTypes: true })
    .filter((entry) => entry.isDirectory())
    .map((entry) => entry.name)
    .sort();
}

export function checkCode(code) {
  const read = (name) => readFileSync(path.join(stringsDir, name, "resources.resjson"), "utf8");
  return checkTable(read("en"), read(code), code);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const codes = process.argv.length > 2 ? process.argv.slice(2) : tableCodes();
  let failed = 0;
  for (const code of codes) {
    const problems = checkCode(code);
    if (problems.length === 0) continue;
    failed++;
    console.log(`${code}:`);
    for (const line of problems) console.log(`  ${line}`);
  }
  console.log(`${codes.length - failed} of ${codes.length} tables pass`);
  process.exit(failed ? 1 : 0);
}
