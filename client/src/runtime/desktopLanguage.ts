// The desktop's language for the first start: the shell hands over the
// desktop's locale names (POSIX "de_DE.UTF-8", "sr_RS@latin", or BCP 47
// "pt-BR" from LANGUAGE), in the order the desktop prefers them; the page
// takes the first that one of its tables can serve. Matching is by the tag's
// parts, never by a code occurring in the text ("fil_PH" is not Finnish).
import { TABLE_CODES } from "./languages";

interface LocaleTag {
  language: string;
  script: string;
  region: string;
}

// POSIX modifiers that name a script.
const MODIFIER_SCRIPTS: Readonly<Record<string, string>> = {
  latin: "Latn",
  cyrillic: "Cyrl",
  devanagari: "Deva",
};

// Old, individual and sister codes whose speakers read the named language's table.
const LANGUAGE_NEIGHBOURS: Readonly<Record<string, readonly string[]>> = {
  iw: ["he"],
  in: ["id"],
  tl: ["fil"],
  nb: ["no"],
  nn: ["no"],
  zsm: ["ms"],
  zlm: ["ms"],
  pes: ["fa"],
  prs: ["fa"],
  ekk: ["et"],
  lvs: ["lv"],
  swh: ["sw"],
  plt: ["mg"],
  arb: ["ar"],
  // Serbian, Bosnian and Croatian are read across one another; Serbian has no table of its own.
  sr: ["bs", "hr"],
  sh: ["bs", "hr"],
};

// Spanish of the Americas (and of the United States) reads the Latin American table.
const LATIN_AMERICA = new Set([
  "419", "AR", "BO", "BR", "BZ", "CL", "CO", "CR", "CU", "DO", "EC", "GT", "HN", "MX", "NI",
  "PA", "PE", "PR", "PY", "SV", "US", "UY", "VE",
]);
// English as the United States writes it; any other region follows the British table.
const AMERICAN_ENGLISH = new Set(["US", "AS", "GU", "MP", "PR", "UM", "VI", "PH", "LR"]);
const TRADITIONAL_CHINESE = new Set(["TW", "HK", "MO"]);

/** A locale name as the desktop writes it, split into its parts; null for "C", "POSIX" and what is no locale. */
export function parseLocale(name: string): LocaleTag | null {
  const [withoutModifier, modifier = ""] = name.trim().split("@", 2) as [string, string?];
  const base = withoutModifier.split(".", 1)[0]!;
  if (base === "" || base === "C" || base === "POSIX") return null;
  const parts = base.split(/[-_]/);
  const language = parts[0]!.toLowerCase();
  if (!/^[a-z]{2,3}$/.test(language)) return null;
  let script = "";
  let region = "";
  for (const part of parts.slice(1)) {
    if (!script && !region && /^[A-Za-z]{4}$/.test(part)) script = part[0]!.toUpperCase() + part.slice(1).toLowerCase();
    else if (!region && /^([A-Za-z]{2}|\d{3})$/.test(part)) region = part.toUpperCase();
  }
  if (!script) script = MODIFIER_SCRIPTS[modifier.toLowerCase()] ?? "";
  return { language, script, region };
}

/** The table codes one locale asks for, best first. */
function candidates(tag: LocaleTag): string[] {
  const { language, script, region } = tag;
  const out: string[] = [];
  if (region) out.push(`${language}-${region}`);
  switch (language) {
    case "es":
      out.push(LATIN_AMERICA.has(region) ? "es-419" : "es");
      break;
    case "pt":
      out.push(region === "BR" ? "pt-BR" : "pt-PT");
      break;
    case "en":
      out.push(region && !AMERICAN_ENGLISH.has(region) ? "en-GB" : "en");
      break;
    case "zh":
    case "cmn":
    case "yue": {
      // Cantonese is written in traditional characters.
      const traditional = script === "Hant" || (script !== "Hans" && (language === "yue" || TRADITIONAL_CHINESE.has(region)));
      out.push(traditional ? "zh-TW" : "zh-CN");
      break;
    }
  }
  out.push(language);
  out.push(...(LANGUAGE_NEIGHBOURS[language] ?? []));
  return out;
}

/**
 * The table for the desktop's languages: the first of them, in their order,
 * that a table serves (by language and region, the language, then a sensible
 * neighbour); English when none does.
 */
export function desktopTable(locales: readonly string[], tables: ReadonlySet<string> = TABLE_CODES): string {
  const byLowerCase = new Map([...tables].map((code) => [code.toLowerCase(), code]));
  for (const name of locales) {
    if (typeof name !== "string") continue;
    const tag = parseLocale(name);
    if (!tag) continue;
    for (const code of candidates(tag)) {
      const table = byLowerCase.get(code.toLowerCase());
      if (table) return table;
    }
  }
  return "en";
}
