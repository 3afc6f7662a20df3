// Every visible text and accessible name of the page skeleton and the templates
// carries its string key, so that a language change reaches all of it.
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { beforeEach, describe, expect, it } from "vitest";
import { applyStrings, parseResAttribute, putStrings, setStringTable } from "../src/runtime/strings";
import { loadSkeleton, staticDir } from "./support";

const english = JSON.parse(readFileSync(path.join(staticDir, "system/strings/en/resources.resjson"), "utf8")) as Record<string, string>;

// Texts that are the same in every language: the product name, units, marks and placeholders of values.
const fixed = (text: string): boolean =>
  text === "Orvella" || text === "Codec:" || /^[\d\s.:•~()!?…\-–]*$/.test(text.replace(/Kbps|KB\/s|MB\/h|MB/g, ""));
// The changelog overlay holds the release notes, written in English only; the
// stream-finder panel is never shown on this host. Neither has a key in the table.
const WITHOUT_KEYS = new Set(["whatsNewInside", "shTitle"]);

function documents(): [string, string][] {
  const templates = path.join(staticDir, "system/templates");
  const bodyOf = (html: string) => html.slice(html.indexOf(">", html.indexOf("<body")) + 1, html.lastIndexOf("</body>"));
  return [
    ["index.html", bodyOf(readFileSync(path.join(staticDir, "index.html"), "utf8"))],
    ...readdirSync(templates).map((file): [string, string] => [file, bodyOf(readFileSync(path.join(templates, file), "utf8"))]),
  ];
}

function exempt(element: Element): boolean {
  for (let at: Element | null = element; at; at = at.parentElement) if (WITHOUT_KEYS.has(at.id)) return true;
  return false;
}

beforeEach(() => {
  document.body.innerHTML = "";
});

describe("page texts", () => {
  it.each(documents())("%s: every text and accessible name names an existing key", (_file, body) => {
    document.body.innerHTML = body;
    const missing: string[] = [];
    for (const element of document.body.querySelectorAll("*")) {
      if (exempt(element)) continue;
      const attribute = element.getAttribute("data-win-res");
      const spec = attribute === null ? {} : parseResAttribute(attribute);
      expect(spec, `${element.outerHTML.slice(0, 80)}: unreadable data-win-res`).not.toBeNull();
      for (const key of Object.values(spec!)) expect(english, `key ${key}`).toHaveProperty([key as string]);
      const own = [...element.childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent!.trim()).join(" ").trim();
      if (own && !fixed(own) && !("textContent" in spec! || "innerHTML" in spec!)) missing.push(`text "${own}" of <${element.tagName.toLowerCase()} id=${element.id}>`);
      for (const name of ["title", "placeholder", "aria-label"] as const) {
        if (element.hasAttribute(name) && !(name in spec!)) missing.push(`${name} of <${element.tagName.toLowerCase()} id=${element.id}>`);
      }
    }
    expect(missing).toEqual([]);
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
