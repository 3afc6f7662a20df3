// The style sheet's font stack per language: every language of the list whose
// script the page's own (Latin) fonts lack names a Noto font of that script,
// found by the script its native name is written in; Han characters get the
// language's own forms. The families are those Debian's fonts-noto-core and
// fonts-noto-cjk ship (the package recommends them, scripts/setup installs them).
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { LANGUAGES } from "../../src/runtime/languages";

const css = readFileSync(path.resolve(__dirname, "../../static/system/app.css"), "utf8");

/** --script-fonts by language code, as the :root and :root:lang() rules set it. */
function stacks(): { base: string[]; byLang: Map<string, string[]> } {
  const families = (list: string) => [...list.matchAll(/"([^"]+)"/g)].map((m) => m[1]!);
  const base = /:root \{ --script-fonts: ([^;]+); \}/.exec(css);
  const byLang = new Map<string, string[]>();
  for (const rule of css.matchAll(/((?::root:lang\([^)]+\)(?:, )?)+) \{ --script-fonts: ([^;]+); \}/g)) {
    for (const lang of rule[1]!.matchAll(/:lang\(([^)]+)\)/g)) byLang.set(lang[1]!, families(rule[2]!));
  }
  return { base: base ? families(base[1]!) : [], byLang };
}

// What a script needs, by the first letter of the language's native name.
const SCRIPT_FONTS: [RegExp, (code: string) => string][] = [
  [/\p{Script=Arabic}/u, (code) => (code === "ur" ? "Noto Nastaliq Urdu" : "Noto Sans Arabic")],
  [/\p{Script=Hebrew}/u, () => "Noto Sans Hebrew"],
  [/\p{Script=Devanagari}/u, () => "Noto Sans Devanagari"],
  [/\p{Script=Bengali}/u, () => "Noto Sans Bengali"],
  [/\p{Script=Tamil}/u, () => "Noto Sans Tamil"],
  [/\p{Script=Telugu}/u, () => "Noto Sans Telugu"],
  [/\p{Script=Thai}/u, () => "Noto Sans Thai"],
  [/\p{Script=Hangul}/u, () => "Noto Sans CJK KR"],
  [/[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}]/u, (code) => ({ ja: "Noto Sans CJK JP", "zh-CN": "Noto Sans CJK SC", "zh-TW": "Noto Sans CJK TC" })[code] ?? "?"],
  [/[\p{Script=Latin}\p{Script=Cyrillic}\p{Script=Greek}]/u, () => "Noto Sans"],
];

// The families of Debian's fonts-noto-core and fonts-noto-cjk that the sheet may name.
const SHIPPED = new Set([
  "Noto Sans", "Noto Sans Arabic", "Noto Naskh Arabic", "Noto Nastaliq Urdu", "Noto Sans Hebrew", "Noto Sans Devanagari",
  "Noto Sans Bengali", "Noto Sans Tamil", "Noto Sans Telugu", "Noto Sans Thai",
  "Noto Sans CJK JP", "Noto Sans CJK KR", "Noto Sans CJK SC", "Noto Sans CJK TC",
]);

describe("font stacks by script", () => {
  const { base, byLang } = stacks();

  it("every language's script has its font, first in the language's stack", () => {
    const wrong: string[] = [];
    for (const { code, nativeName } of LANGUAGES) {
      const entry = SCRIPT_FONTS.find(([script]) => script.test(nativeName));
      const want = entry ? entry[1](code) : "?";
      const stack = byLang.get(code) ?? byLang.get(code.split("-")[0]!) ?? base;
      if (stack[0] !== want) wrong.push(`${code} (${nativeName}): ${stack.join(", ")} instead of ${want} first`);
    }
    expect(wrong).toEqual([]);
  });

  it("every stack ends in Noto Sans and names only fonts the Noto packages ship", () => {
    expect(base).toEqual(["Noto Sans"]);
    for (const [lang, stack] of byLang) {
      expect(stack.at(-1), lang).toBe("Noto Sans");
      for (const family of stack) expect(SHIPPED.has(family), `${lang}: ${family}`).toBe(true);
    }
  });

  it("every text's font list goes on to the script fonts after the page's own fonts", () => {
    const sheets = path.resolve(__dirname, "../../static/system/styles");
    const all = [css, ...readdirSync(sheets).filter((f) => f.endsWith(".css")).map((f) => readFileSync(path.join(sheets, f), "utf8"))];
    const lists = all.flatMap((sheet) =>
      sheet.split("\n").filter((line) => !line.startsWith("@font-face")).flatMap((line) => [...line.matchAll(/font-family: ([^;]+);/g)].map((m) => m[1]!)),
    );
    expect(lists.length).toBeGreaterThan(6);
    for (const list of lists) expect(list).toMatch(/"Selawik", var\(--script-fonts\), sans-serif$/);
  });
});
