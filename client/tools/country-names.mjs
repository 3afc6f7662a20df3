// Country names and day words for a string table, from the CLDR data built into
// Node (Intl.DisplayNames, Intl.RelativeTimeFormat), so that no table carries
// hand-typed country names.
//
//   node tools/country-names.mjs de fr       # rewrites c[0]..c[192], twitter.today/yesterday
//   node tools/country-names.mjs --check de  # exit 1 when the table differs from CLDR
//
// The table must exist already (every other key is a translator's work); the
// keys keep their place in the file.
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { stringsDir } from "./strings-check.mjs";

/**
 * The country-name table's entries (the names exactly as the service sends them,
 * direction marks included; the index is the key "c[index]") and the ISO 3166
 * code whose CLDR name each shows. Decisions are made here, once.
 */
export const COUNTRY_CODES = [
  ["South Africa", "ZA"], // 0
  ["India", "IN"], // 1
  ["中国", "CN"], // 2
  ["日本", "JP"], // 3
  ["Indonesia", "ID"], // 4
  ["Brasil", "BR"], // 5
  ["Ecuador", "EC"], // 6
  ["Bolivia", "BO"], // 7
  ["Argentina", "AR"], // 8
  ["Suriname", "SR"], // 9
  ["Australia", "AU"], // 10
  ["New Zealand", "NZ"], // 11
  ["Nouvelle-Calédonie", "NC"], // 12
  ["United States of America", "US"], // 13
  ["Canada", "CA"], // 14
  ["Bermuda", "BM"], // 15
  ["México", "MX"], // 16
  ["Portugal", "PT"], // 17
  ["Principauté de Monaco", "MC"], // 18
  ["Latvija", "LV"], // 19
  ["Lietuva", "LT"], // 20
  ["Македонија", "MK"], // 21: the native name of the country now called North Macedonia
  ["Repubblika ta Malta", "MT"], // 22
  ["Republica Moldova", "MD"], // 23
  ["Nederland", "NL"], // 24
  ["Ísland", "IS"], // 25
  ["Magyarország", "HU"], // 26
  ["Ελλάδα", "GR"], // 27
  ["Ireland", "IE"], // 28
  ["Vaticano", "VA"], // 29: Vatican City
  ["Norge", "NO"], // 30
  ["Polska", "PL"], // 31
  ["România", "RO"], // 32
  ["Република Србија", "RS"], // 33
  ["Slovensko", "SK"], // 34
  ["Republika Slovenija", "SI"], // 35
  ["Schweiz", "CH"], // 36
  ["Türkiye", "TR"], // 37
  ["Україна", "UA"], // 38
  ["Հայաստան", "AM"], // 39
  ["საქართველო", "GE"], // 40
  ["Andorra", "AD"], // 41
  ["Sverige", "SE"], // 42
  ["Shqipëri", "AL"], // 43
  ["Italia", "IT"], // 44
  ["Deutschland", "DE"], // 45
  ["United Kingdom", "GB"], // 46
  ["Россия", "RU"], // 47
  ["France", "FR"], // 48
  ["España", "ES"], // 49
  ["Österreich", "AT"], // 50
  ["Беларусь", "BY"], // 51
  ["Finland", "FI"], // 52
  ["Eesti", "EE"], // 53
  ["Danmark", "DK"], // 54
  ["Česká republika", "CZ"], // 55
  ["Κύπρος", "CY"], // 56
  ["Hrvatska", "HR"], // 57
  ["България", "BG"], // 58
  ["Босна и Херцеговина", "BA"], // 59
  ["Belgique", "BE"], // 60
  ["Luxemburg", "LU"], // 61
  ["مغربي", "MA"], // 62: the service sends the adjective "Moroccan"; the country is Morocco
  ["San Marino", "SM"], // 63
  ["Azərbaycan", "AZ"], // 64
  ["Panamá", "PA"], // 65
  ["Costa Rica", "CR"], // 66
  ["Nicaragua", "NI"], // 67
  ["Honduras", "HN"], // 68
  ["El Salvador", "SV"], // 69
  ["Guatemala", "GT"], // 70
  ["Belize", "BZ"], // 71
  ["Guyana", "GY"], // 72
  ["Venezuela", "VE"], // 73
  ["Paraguay", "PY"], // 74
  ["Uruguay", "UY"], // 75
  ["Perú", "PE"], // 76
  ["Chile", "CL"], // 77
  ["Colombia", "CO"], // 78
  ["Saint Vincent and the Grenadines", "VC"], // 79
  ["Saint Lucia", "LC"], // 80
  ["Saint Kitts and Nevis", "KN"], // 81
  ["Jamaica", "JM"], // 82
  ["Ayiti", "HT"], // 83
  ["Grenada", "GD"], // 84
  ["República Dominicana", "DO"], // 85
  ["Dominica", "DM"], // 86
  ["Cuba", "CU"], // 87
  ["Barbados", "BB"], // 88
  ["The Bahamas", "BS"], // 89
  ["Antigua and Barbuda", "AG"], // 90
  ["Trinidad and Tobago", "TT"], // 91
  ["Tuvalu", "TV"], // 92
  ["Tonga", "TO"], // 93
  ["Solomon Islands", "SB"], // 94
  ["Sāmoa", "WS"], // 95
  ["Papua New Guinea", "PG"], // 96
  ["Palau", "PW"], // 97
  ["Nauru", "NR"], // 98
  ["Marshall Islands", "MH"], // 99
  ["Kiribati", "KI"], // 100
  ["Fiji", "FJ"], // 101
  ["Vanuatu", "VU"], // 102
  ["يمني", "YE"], // 103: the service sends the adjective "Yemeni"; the country is Yemen
  ["Pilipinas", "PH"], // 104
  ["عمان", "OM"], // 105
  ["नेपाल", "NP"], // 106
  ["Монгол улс", "MN"], // 107
  ["ދިވެހިރާއްޖެ", "MV"], // 108
  ["لبنان\u200E", "LB"], // 109
  ["ປະເທດລາວ", "LA"], // 110
  ["Киргизстан", "KG"], // 111
  ["قطر\u200E", "QA"], // 112
  ["السعودية\u200E", "SA"], // 113
  ["Việt Nam", "VN"], // 114
  ["O‘zbekiston", "UZ"], // 115
  ["دولة الإمارات العربية المتحدة\u200E", "AE"], // 116
  ["Türkmenistan", "TM"], // 117
  ["Тоҷикистон", "TJ"], // 118
  ["سورية\u200E", "SY"], // 119
  ["ශ්රී ලංකාව", "LK"], // 120
  ["Singapore", "SG"], // 121
  ["الكويت", "KW"], // 122
  ["Қазақстан", "KZ"], // 123
  ["اَلأُرْدُنّ", "JO"], // 124
  ["افغانستان", "AF"], // 125
  ["ประเทศไทย", "TH"], // 126
  ["Malaysia", "MY"], // 127
  ["대한민국", "KR"], // 128
  ["Pakistan", "PK"], // 129
  ["\u200Fالبحرين", "BH"], // 130
  ["বাংলাদেশ", "BD"], // 131
  ["יִשְׂרָאֵל", "IL"], // 132
  ["العراق\u200E", "IQ"], // 133
  ["ایران\u200E", "IR"], // 134
  ["Timor-Leste", "TL"], // 135
  ["ព្រះរាជាណាចក្រកម្ពុជា", "KH"], // 136
  ["Burma", "MM"], // 137: Burma is the former name of Myanmar; CLDR names it
  ["Brunei", "BN"], // 138
  ["འབྲུག་ཡུལ་", "BT"], // 139
  ["Zimbabwe", "ZW"], // 140
  ["São Tomé e Príncipe", "ST"], // 141
  ["Rwanda", "RW"], // 142
  ["Nigeria", "NG"], // 143
  ["Niger", "NE"], // 144
  ["Namibia", "NA"], // 145
  ["Moçambique", "MZ"], // 146
  ["Mauritius", "MU"], // 147
  ["موريتانيا", "MR"], // 148
  ["Mali", "ML"], // 149
  ["Malawi", "MW"], // 150
  ["Madagasikara", "MG"], // 151
  ["Sénégal", "SN"], // 152
  ["Seychelles", "SC"], // 153
  ["Zambia", "ZM"], // 154
  ["Zaïre", "CD"], // 155: Zaïre is the former name of the Democratic Republic of the Congo, the same country as entry 178: both show the DRC's current name rather than inventing a second country
  ["Uganda", "UG"], // 156
  ["تونس\u200E", "TN"], // 157
  ["Togo", "TG"], // 158
  ["Tanzania", "TZ"], // 159
  ["Swaziland", "SZ"], // 160: Swaziland is the former name of Eswatini
  ["South Sudan", "SS"], // 161
  ["السودان\u200E", "SD"], // 162
  ["Soomaaliya", "SO"], // 163
  ["Sierra Leone", "SL"], // 164
  ["ليبيا\u200E", "LY"], // 165
  ["Liberia", "LR"], // 166
  ["Lesotho", "LS"], // 167
  ["Tchad", "TD"], // 168
  ["République Centrafricaine", "CF"], // 169
  ["Cabo Verde", "CV"], // 170
  ["Cameroun", "CM"], // 171
  ["Burundi", "BI"], // 172
  ["Botswana", "BW"], // 173
  ["Bénin", "BJ"], // 174
  ["Angola", "AO"], // 175
  ["الجزائر", "DZ"], // 176
  ["Udzima wa Komori", "KM"], // 177
  ["République démocratique du Congo", "CD"], // 178: see entry 155
  ["Kenya", "KE"], // 179
  ["Guiné-Bissau", "GW"], // 180
  ["Guinée", "GN"], // 181
  ["Ghana", "GH"], // 182
  ["Gambia", "GM"], // 183
  ["Gabon", "GA"], // 184
  ["ኢትዮጵያ", "ET"], // 185
  ["Eritrea", "ER"], // 186
  ["Guinea Ecuatorial", "GQ"], // 187
  ["مصر", "EG"], // 188
  ["Djibouti", "DJ"], // 189
  ["Црна Гора", "ME"], // 190
  ["Kosovo", "XK"], // 191: Kosovo has no ISO 3166 code; XK is the user-assigned code that CLDR and most systems use for it
  ["دولة فلسطين\u200E", "PS"], // 192: State of Palestine: CLDR names the code PS (in English "Palestinian Territories")
];

/** Table codes whose CLDR locale is named differently. */
const LOCALE_OF = { en: "en-US", no: "nb", "zh-CN": "zh-Hans", "zh-TW": "zh-Hant" };

export function localeOf(code) {
  return LOCALE_OF[code] ?? code;
}

/**
 * Where CLDR's data for a language lacks some region names, the CLDR language its
 * readers also read (Malagasy lacks MK, RS, SS, ME and XK; Madagascar's other
 * official language is French). Still CLDR's names, never typed by hand.
 */
const REGION_FALLBACK_OF = { mg: "fr" };

/** Capital first letter where the script has cases: the day words stand as group titles. */
function asTitle(text, locale) {
  return text.charAt(0).toLocaleUpperCase(locale) + text.slice(1);
}

/** The generated keys for one table code. */
export function generatedStrings(code) {
  const locale = localeOf(code);
  if (Intl.DisplayNames.supportedLocalesOf([locale]).length === 0) throw new Error(`no CLDR data for ${code} (${locale})`);
  const regions = new Intl.DisplayNames([locale], { type: "region", fallback: "none" });
  const fallback = REGION_FALLBACK_OF[code] && new Intl.DisplayNames([REGION_FALLBACK_OF[code]], { type: "region", fallback: "none" });
  const days = new Intl.RelativeTimeFormat(locale, { numeric: "auto" });
  const out = {};
  COUNTRY_CODES.forEach(([, iso], index) => {
    const name = regions.of(iso) ?? (fallback ? fallback.of(iso) : undefined);
    if (!name) throw new Error(`no CLDR name for ${iso} in ${locale}`);
    out[`c[${index}]`] = name;
  });
  out["twitter.today"] = asTitle(days.format(0, "day"), locale);
  out["twitter.yesterday"] = asTitle(days.format(-1, "day"), locale);
  return out;
}

const fileOf = (code) => path.join(stringsDir, code, "resources.resjson");

/** The table text with the generated keys replaced in place. */
export function withGenerated(text, code) {
  const table = JSON.parse(text);
  for (const [key, value] of Object.entries(generatedStrings(code))) {
    if (!Object.hasOwn(table, key)) throw new Error(`${code}: the table has no key ${key}`);
    table[key] = value;
  }
  return `${JSON.stringify(table, null, 2)}\n`;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const check = args[0] === "--check";
  const codes = check ? args.slice(1) : args;
  if (codes.length === 0) {
    console.error("usage: node tools/country-names.mjs [--check] <language code>...");
    process.exit(2);
  }
  let differing = 0;
  for (const code of codes) {
    if (!existsSync(fileOf(code))) {
      console.error(`${code}: no table at ${fileOf(code)}; write the table first, then run this`);
      process.exit(2);
    }
    const text = readFileSync(fileOf(code), "utf8");
    const next = withGenerated(text, code);
    if (next === text) continue;
    if (check) {
      differing++;
      console.log(`${code}: country names or day words differ from CLDR`);
    } else {
      writeFileSync(fileOf(code), next);
      console.log(`${code}: written`);
    }
  }
  process.exit(differing ? 1 : 0);
}
