// Every visible text and accessible name of the page skeleton and the templates
// carries its string key, so that a language change reaches all of it.
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { beforeEach, describe, expect, it } from "vitest";
import { applyStrings, parseResAttribute, PROPERTY_NAMES, putStrings, setStringTable } from "../src/runtime/strings";
import { loadSkeleton, staticDir } from "./support";

const english = JSON.parse(readFileSync(path.join(staticDir, "system/strings/en/resources.resjson"), "utf8")) as Record<string, string>;

// Texts that are the same in every language: the product name, units, marks and placeholders of values.
const fixed = (text: string): boolean =>
  text === "Orvella" || text === "Codec:" || /^[\d\s.:•~()!?…\-–]*$/.test(text.replace(/Kbps|KB\/s|MB\/h|MB/g, ""));
const NAMES = ["title", "placeholder", "aria-label", "alt"] as const;

function documents(): [string, string][] {
  const templates = path.join(staticDir, "system/templates");
  const bodyOf = (html: string) => html.slice(html.indexOf(">", html.indexOf("<body")) + 1, html.lastIndexOf("</body>"));
  return [
    ["index.html", bodyOf(readFileSync(path.join(staticDir, "index.html"), "utf8"))],
    ...readdirSync(templates).map((file): [string, string] => [file, bodyOf(readFileSync(path.join(templates, file), "utf8"))]),
  ];
}

const specOf = (element: Element) => {
  const attribute = element.getAttribute("data-win-res");
  return attribute === null ? {} : parseResAttribute(attribute);
};

/** Whether a key of the element or of an ancestor replaces the element's text (a template lays out its own text). */
function textKeyed(element: Element): boolean {
  if (element.hasAttribute("data-win-template")) return true;
  for (let at: Element | null = element; at; at = at.parentElement) {
    const spec = specOf(at);
    if (spec && ("textContent" in spec || "innerHTML" in spec)) return true;
  }
  return false;
}

/** A key the element can name: a plain key, or with "data-win-n" a key with plural variants. */
const keyExists = (element: Element, key: string): boolean =>
  element.hasAttribute("data-win-n") ? Object.hasOwn(english, `${key}.other`) : Object.hasOwn(english, key);

/** The texts and accessible names of a body's markup that no string key covers, and the keys that do not exist. */
function unkeyed(body: string): string[] {
  document.body.innerHTML = body;
  const missing: string[] = [];
  for (const element of document.body.querySelectorAll("*")) {
    const name = `<${element.tagName.toLowerCase()}${element.id ? ` id=${element.id}` : ""}>`;
    const spec = specOf(element);
    if (!spec) {
      missing.push(`${name}: unreadable data-win-res`);
      continue;
    }
    for (const [property, key] of Object.entries(spec)) {
      if (!(PROPERTY_NAMES as readonly string[]).includes(property)) missing.push(`${name}: unknown property ${property}`);
      if (typeof key !== "string" || !keyExists(element, key)) missing.push(`${name}: no key ${String(key)}`);
    }
    const own = [...element.childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent!.trim()).join(" ").trim();
    if (own && !fixed(own) && !textKeyed(element)) missing.push(`${name}: text "${own}"`);
    const template = element.getAttribute("data-win-template");
    if (template !== null && !Object.hasOwn(english, template)) missing.push(`${name}: no key ${template}`);
    for (const attribute of NAMES) {
      if (element.hasAttribute(attribute) && !(attribute in spec)) missing.push(`${name}: ${attribute}`);
    }
    const buttonValue = element instanceof HTMLInputElement && ["button", "submit", "reset"].includes(element.type) && element.hasAttribute("value");
    if (buttonValue && !("value" in spec)) missing.push(`${name}: value`);
  }
  return missing;
}

beforeEach(() => {
  document.body.innerHTML = "";
});

describe("page texts", () => {
  it.each(documents())("%s: every text and accessible name names an existing key", (_file, body) => {
    expect(unkeyed(body)).toEqual([]);
  });

  it.each([
    // The changelog overlay as it once was: title, notes and button in fixed English.
    [
      `<h1 id="titlechangelog">What's changed in version <span id="whatsversion"></span> ?</h1><div id="newstuff">Linux:\n^ Faster</div><button id="fullchangelogbutton">Full changelog</button>`,
      [`<h1 id=titlechangelog>: text "What's changed in version ?"`, `<div id=newstuff>: text "Linux:\n^ Faster"`, `<button id=fullchangelogbutton>: text "Full changelog"`],
    ],
    [`<button aria-label="Close" title="Close"><svg></svg></button>`, [`<button>: title`, `<button>: aria-label`]],
    [`<input placeholder="Type here" data-win-res="{title: 'misc.back'}">`, [`<input>: placeholder`]],
    [`<input type="button" value="Send">`, [`<input>: value`]],
    [`<img alt="Logo">`, [`<img>: alt`]],
    [`<b data-win-res="{textContent: 'misc.back', ariaLabel: 'misc.back'}">Back</b>`, [`<b>: unreadable data-win-res`]],
    [`<b data-win-res="{'ariaLabel': 'misc.back'}"></b>`, [`<b>: unknown property ariaLabel`]],
    [`<b data-win-res="{textContent: 'misc.nothing'}">Back</b>`, [`<b>: no key misc.nothing`]],
    [`<li data-win-n="5" data-win-res="{textContent: 'timer.minutes'}">5 minutes</li>`, [`<li>: no key timer.minutes`]],
    [`<div data-win-template="data.using">Using ~<b data-win-slot="rate">0</b> Kbps</div>`, []],
    [`<div data-win-template="data.nothing">Using ~<b data-win-slot="rate">0</b> Kbps</div>`, [`<div>: no key data.nothing`]],
    [`<p><span data-win-res="{textContent: 'misc.back'}">Back</span> and more</p>`, [`<p>: text "and more"`]],
  ])("finds what lacks a key in case %#", (body, problems) => {
    expect(unkeyed(body)).toEqual(problems);
  });

  it.each([
    `<p data-win-res="{innerHTML: 'settings.dataControl.1'}">Save <b>data</b></p>`,
    `<span>•</span><span>00:00</span><span>128 Kbps</span><b>Orvella</b><i>-</i>`,
    `<button data-win-res="{title: 'misc.back', 'aria-label': 'misc.back'}" title="Back" aria-label="Back"></button>`,
  ])("lets keyed texts and fixed marks pass in case %#", (body) => {
    expect(unkeyed(body)).toEqual([]);
  });

  it("gives the mode buttons and the back button their accessible names", () => {
    loadSkeleton();
    setStringTable({ ...english, "title.browse": "Stöbern", "title.favorites": "Favoriten", "title.search": "Suchen", "title.settings": "Einstellungen", "misc.back": "Zurück" });
    applyStrings(document.body);
    const names = [...document.querySelectorAll(".modeSelection")].map((b) => b.getAttribute("aria-label"));
    expect(names).toEqual(["Stöbern", "Favoriten", "Suchen", "Einstellungen"]);
    expect(document.getElementById("backbutt")!.getAttribute("aria-label")).toBe("Zurück");
  });

  it("keeps an element's state-dependent key across a language change", () => {
    loadSkeleton();
    setStringTable(english);
    const notice = document.getElementById("noticesearch")!;
    putStrings(notice, { textContent: "search.notFound" });
    expect(notice.textContent).toBe("No radio stations found.");
    setStringTable({ ...english, "search.notFound": "Keine Sender gefunden.", "search.notice": "Suche …" });
    applyStrings("body");
    applyStrings(document.body);
    expect(notice.textContent).toBe("Keine Sender gefunden.");
  });
});
