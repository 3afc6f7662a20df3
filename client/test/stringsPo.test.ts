// The translators' PO files through the Translate Toolkit: an export and an
// import leave every table byte for byte as it was, an imported translation
// reaches its table, plural units carry the language's categories, drafts are
// fuzzy, and each header's Plural-Forms picks the category the web view's
// plural rules pick.
import { execFileSync } from "node:child_process";
import { cpSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
// @ts-expect-error -- a plain ES module of the build tools, without types
import { stringsDir, tableCodes } from "../tools/strings-check.mjs";

const tool = path.resolve(__dirname, "..", "tools", "strings-po.py");
let work: string;
let tables: string;
let poDir: string;
const run = (...args: string[]) =>
  execFileSync("/usr/bin/python3", [tool, ...args], { encoding: "utf8", env: { ...process.env, ORVELLA_STRINGS_DIR: tables } });
const tableFile = (dir: string, code: string) => path.join(dir, code, "resources.resjson");
const codes = (tableCodes() as string[]).filter((code) => code !== "en");

beforeAll(() => {
  work = mkdtempSync(path.join(tmpdir(), "orvella-po-"));
  tables = path.join(work, "strings");
  poDir = path.join(work, "po");
  cpSync(stringsDir, tables, { recursive: true });
  run("export", poDir);
  // One export of every table: its time grows with the number of tables (over ten seconds for 31 on a busy machine).
}, 120_000);
afterAll(() => rmSync(work, { recursive: true, force: true }));

describe("PO files", () => {
  it("come back as the very same tables", () => {
    expect(readdirSync(poDir).sort()).toEqual(codes.map((code) => `${code}.po`).sort());
    run("import", poDir);
    for (const code of tableCodes() as string[]) {
      expect(readFileSync(tableFile(tables, code)).equals(readFileSync(tableFile(stringsDir, code))), code).toBe(true);
    }
    const provenance = (dir: string) => readFileSync(path.join(dir, "PROVENANCE.json"));
    expect(provenance(tables).equals(provenance(stringsDir))).toBe(true);
  }, 180_000);

  it("carry a translator's change into the table, plural forms included", () => {
    const file = path.join(poDir, "pl.po");
    const text = readFileSync(file, "utf8");
    const changed = text
      .replace('msgstr "Anuluj"', 'msgstr "Anuluj teraz"')
      .replace('msgstr[1] "{n} minuty"', 'msgstr[1] "{n} minutki"');
    expect(changed).not.toBe(text);
    writeFileSync(file, changed);
    run("import", poDir, "pl");
    const table = JSON.parse(readFileSync(tableFile(tables, "pl"), "utf8")) as Record<string, string>;
    expect(table["button.cancel"]).toBe("Anuluj teraz");
    expect(table["timer.minutesCount.few"]).toBe("{n} minutki");
    expect(table["timer.minutesCount.many"]).toBe("{n} minut");
    writeFileSync(file, text);
    run("import", poDir, "pl");
  });

  it("mark drafts fuzzy and a reviewed table not, with the plural header and the string's places", () => {
    const ar = readFileSync(path.join(poDir, "ar.po"), "utf8");
    expect(ar).toMatch(/"Plural-Forms: nplurals=6;/);
    expect(ar).toMatch(/#: static\/system\/templates\/dashboard\.html\n(#: .*\n)*#, fuzzy\nmsgctxt "timer\.minutesCount"\nmsgid "\{n\} minute"\nmsgid_plural "\{n\} minutes"\nmsgstr\[0\] "\{n\} دقيقة"\nmsgstr\[1\] "دقيقة واحدة"/);
    const british = readFileSync(path.join(poDir, "en-GB.po"), "utf8");
    expect(british).not.toMatch(/#, fuzzy\nmsgctxt/);
    // gettext's own check: the forms of every plural unit match the header's count.
    for (const code of codes) execFileSync("msgfmt", ["-c", "-o", "/dev/null", path.join(poDir, `${code}.po`)], { stdio: "pipe" });
  });

  it("keep the review state: a unit no longer fuzzy is recorded as reviewed, and a changed English makes it fuzzy again", () => {
    const file = path.join(poDir, "de.po");
    const provenanceFile = path.join(tables, "PROVENANCE.json");
    const before = { po: readFileSync(file, "utf8"), provenance: readFileSync(provenanceFile, "utf8"), en: readFileSync(tableFile(tables, "en"), "utf8") };
    const fuzzyOf = (text: string, context: string) => new RegExp(`#, fuzzy\nmsgctxt "${context.replaceAll(".", "\\.")}"`).test(text);
    expect(fuzzyOf(before.po, "button.cancel")).toBe(true);
    writeFileSync(file, before.po.replace('#, fuzzy\nmsgctxt "button.cancel"', 'msgctxt "button.cancel"').replace('#, fuzzy\nmsgctxt "timer.minutesCount"', 'msgctxt "timer.minutesCount"'));
    run("import", poDir, "de");
    const de = JSON.parse(readFileSync(provenanceFile, "utf8")).languages.de;
    expect(Object.keys(de.reviewedStrings)).toEqual(["button.cancel", "timer.minutesCount"]);
    expect(de.reviewed).toBe(false);
    run("export", poDir, "de");
    let again = readFileSync(file, "utf8");
    expect([fuzzyOf(again, "button.cancel"), fuzzyOf(again, "timer.minutesCount"), fuzzyOf(again, "button.close")]).toEqual([false, false, true]);
    // The English changes: its translation is a draft again.
    const english = JSON.parse(before.en) as Record<string, string>;
    writeFileSync(tableFile(tables, "en"), JSON.stringify({ ...english, "button.cancel": "Cancel now" }, null, 2) + "\n");
    run("export", poDir, "de");
    again = readFileSync(file, "utf8");
    expect([fuzzyOf(again, "button.cancel"), fuzzyOf(again, "timer.minutesCount")]).toEqual([true, false]);
    writeFileSync(tableFile(tables, "en"), before.en);
    writeFileSync(provenanceFile, before.provenance);
    writeFileSync(file, before.po);
  });

  it.each(codes)("%s: the header's Plural-Forms picks the web view's category", (code) => {
    const text = readFileSync(path.join(poDir, `${code}.po`), "utf8").replace(/"\n"/g, "");
    const [, count, expression] = /Plural-Forms: nplurals=(\d+); plural=\((.*)\);/.exec(text)!;
    const table = JSON.parse(readFileSync(tableFile(stringsDir, code), "utf8")) as Record<string, string>;
    const categories = ["zero", "one", "two", "few", "many", "other"].filter((c) => `timer.minutesCount.${c}` in table);
    expect(categories).toHaveLength(Number(count));
    // A C expression of n, which is also a script expression.
    const pick = new Function("n", `return (${expression});`) as (n: number) => number;
    const rules = new Intl.PluralRules(code);
    const numbers = [...Array(1200).keys(), 1000000, 2000000, 1000001, 3000000];
    for (const n of numbers) expect(categories[Number(pick(n))], `${code} ${n}`).toBe(rules.select(n));
  });
});
