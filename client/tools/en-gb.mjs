// The British English table: the US English table with British spellings.
// Only texts change (keys such as "user.addFavorite" stay as they are); the
// country names and day words come from CLDR's en-GB data afterwards.
//
//   node tools/en-gb.mjs && node tools/country-names.mjs en-GB && git diff -- static/system/strings/en-GB
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { stringsDir } from "./strings-check.mjs";

/** US spelling → British spelling, whole words, with their capitalised forms. */
export const SPELLINGS = {
  favorite: "favourite",
  favorites: "favourites",
  color: "colour",
  colors: "colours",
  center: "centre",
  customize: "customise",
  analyze: "analyse",
  synchronize: "synchronise",
  synchronized: "synchronised",
};

const capitalised = (word) => word.charAt(0).toUpperCase() + word.slice(1);

export function toBritish(text) {
  let out = text;
  for (const [us, gb] of Object.entries(SPELLINGS)) {
    out = out.replace(new RegExp(`\\b${us}\\b`, "g"), gb).replace(new RegExp(`\\b${capitalised(us)}\\b`, "g"), capitalised(gb));
  }
  return out;
}

const english = JSON.parse(readFileSync(path.join(stringsDir, "en", "resources.resjson"), "utf8"));
const british = Object.fromEntries(Object.entries(english).map(([key, text]) => [key, key.startsWith("c[") ? text : toBritish(text)]));
mkdirSync(path.join(stringsDir, "en-GB"), { recursive: true });
writeFileSync(path.join(stringsDir, "en-GB", "resources.resjson"), `${JSON.stringify(british, null, 2)}\n`);
