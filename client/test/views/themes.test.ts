import { beforeEach, describe, expect, it } from "vitest";
import { SCHEMES, schemeByNumber } from "../../src/views/schemeTable";
import {
  applyScheme,
  planStart,
  setBackgroundImage,
  setNightMode,
  startColourScheme,
  themeState,
  THEMED_IDS,
} from "../../src/views/themes";
import { fakePreference, loadSkeleton } from "./page";

const sheetIds = () => Array.from(document.head.querySelectorAll("link[id], style[id]"), (el) => el.id).sort();
const bodyColour = () => document.body.style.backgroundColor;
const stored = (key: string) => localStorage.getItem(`local.${key}`);

beforeEach(() => {
  loadSkeleton();
  Object.assign(themeState, { scheme: 1, automatic: true, nightMode: false, glass: true, backgroundImage: true, tvStyle: false });
  fakePreference(false);
});

describe("start-up order", () => {
  it.each([
    // stored scheme, stored auto, prefers dark, applied, stored scheme afterwards, automatic
    [null, null, true, 17, "17", true],
    [null, null, false, 1, "1", true],
    ["13", null, true, 13, "13", false],
    ["42", null, false, 1, "42", false], // unknown number: "Paradise World", the stored value untouched
    ["13", "true", true, 17, "17", true], // a stored automatic mode wins over the stored scheme
    ["13", "false", true, 13, "13", false],
  ])("scheme %s, auto %s, dark %s → %s", (scheme, auto, dark, applied, after, automatic) => {
    fakePreference(dark as boolean);
    if (scheme) localStorage.setItem("local.colorScheme", scheme);
    if (auto) localStorage.setItem("local.schemeModeAuto", auto);
    startColourScheme();
    expect(themeState.scheme).toBe(applied);
    expect(themeState.automatic).toBe(automatic);
    expect(stored("colorScheme")).toBe(after);
    expect(bodyColour()).not.toBe("");
  });

  it("names the host schemes and gives them the accent before anything is applied", () => {
    startColourScheme();
    expect(SCHEMES.slice(1, 4).map((s) => s.name)).toEqual(["Linux Dark", "Linux Light", "Linux Accent"]);
    expect(schemeByNumber(17).bar).toBe("#4182ef");
    expect(schemeByNumber(16).background).toBe("#3161b2");
    expect(schemeByNumber(42).name).toBe("Paradise World");
  });

  it.each([
    // stored scheme, lights off, night mode afterwards
    ["5", true, true],
    ["2", true, false],
    ["17", true, false],
    ["5", false, false],
  ])("night mode at start: scheme %s, lightsOff %s → %s", (scheme, lightsOff, night) => {
    localStorage.setItem("local.colorScheme", scheme as string);
    localStorage.setItem("local.lightsOff", String(lightsOff));
    startColourScheme();
    expect(themeState.nightMode).toBe(night);
    expect(!!document.getElementById("nightmode")).toBe(night);
  });

  it("a later change of the system preference to dark picks Pure Dark", () => {
    const preference = fakePreference(true);
    startColourScheme();
    expect(themeState.scheme).toBe(17);
    preference.change(true);
    expect(themeState.scheme).toBe(2);
    expect(stored("colorScheme")).toBe("2");
    preference.change(false);
    expect(themeState.scheme).toBe(1);
  });

  it("plans without the preference query as a custom start", () => {
    const plan = planStart({ storedScheme: null, storedAuto: null, supportsQuery: false, lightsOff: false });
    expect(plan).toMatchObject({ automatic: true, follow: false });
    expect(plan.scheme.number).toBe(1);
  });
});

describe("applyScheme", () => {
  beforeEach(() => startColourScheme());

  it.each([
    // scheme, theme class, scheme sheet, glass sheet
    [1, "light-mode", [], ["glassLight"]],
    [2, "dark-mode", ["scheme2"], []],
    [8, "light-mode", ["scheme8"], ["glassLight"]],
    [17, "dark-mode", ["scheme17"], ["glassDark"]],
    [13, "light-mode", [], ["glassLight"]],
  ])("scheme %s: %s containers, sheets %j + %j", (n, theme, schemeSheets, glass) => {
    applyScheme(schemeByNumber(n as number), false);
    for (const id of THEMED_IDS) {
      const el = document.getElementById(id);
      if (!el) continue; // dashboard panels are not loaded here
      expect(el.classList.contains(theme as string), id).toBe(true);
      expect(el.classList.contains(theme === "dark-mode" ? "light-mode" : "dark-mode"), id).toBe(false);
    }
    expect(document.getElementById("listingtitle")!.classList.contains("dark-mode")).toBe(true);
    expect(sheetIds()).toEqual([...(schemeSheets as string[]), ...(glass as string[])].sort());
  });

  it("never adds a sheet twice, whatever the order of schemes", () => {
    for (const n of [17, 17, 8, 2, 2, 17, 8, 8]) applyScheme(schemeByNumber(n), false);
    expect(sheetIds()).toEqual(["glassLight", "scheme8"]);
    setNightMode(false);
    applyScheme(schemeByNumber(5), false);
    setNightMode(true);
    setNightMode(true);
    expect(sheetIds()).toEqual(["glassLight", "nightmode"]);
  });

  it("paints the page, the bar, its border and the loading glow", () => {
    applyScheme(schemeByNumber(1), false);
    const bar = document.getElementById("playerBar")!;
    expect(bodyColour()).toMatch(/#95bae7|rgb\(149, 186, 231\)/);
    expect(bar.style.backgroundColor).toMatch(/#8ec363|rgb\(142, 195, 99\)/);
    expect(bar.style.borderTopColor).toMatch(/#aaea77|rgb\(170, 234, 119\)/);
    expect(document.getElementById("progressbar")!.style.boxShadow).toContain("74px 96px");
    expect(document.getElementById("backgroundmover")!.style.opacity).toBe("0.4");
  });

  it("stores the scheme only when asked", () => {
    applyScheme(schemeByNumber(6), false);
    expect(stored("colorScheme")).toBe("1");
    applyScheme(schemeByNumber(6), true);
    expect(stored("colorScheme")).toBe("6");
  });

  it.each([
    [1, true, 'url("assets/images/brushes/orvbrush.png")'],
    [13, true, "/assets/images/brushes/sundownbrush.png"],
    [13, false, "none"],
  ])("background image of scheme %s (mode %s)", (n, on, expected) => {
    themeState.scheme = n as number;
    setBackgroundImage(on as boolean);
    expect(document.getElementById("backgroundmover")!.style.backgroundImage).toContain(expected);
  });
});

describe("night mode", () => {
  beforeEach(() => startColourScheme());

  it("does nothing under Pure Dark", () => {
    applyScheme(schemeByNumber(2), false);
    const before = bodyColour();
    setNightMode(true);
    expect(themeState.nightMode).toBe(false);
    expect(document.getElementById("nightmode")).toBeNull();
    expect(bodyColour()).toBe(before);
  });

  it("darkens the scheme's colours and restores them when turned off", () => {
    applyScheme(schemeByNumber(1), false);
    const plain = bodyColour();
    setNightMode(true);
    expect(bodyColour()).toMatch(/#59708b|rgb\(89, 112, 139\)/);
    expect(stored("lightsOff")).toBe("true");
    setNightMode(false);
    expect(bodyColour()).toBe(plain);
    expect(document.getElementById("nightmode")).toBeNull();
  });

  it("is switched off, and its toggle hidden, when a dark scheme is chosen", () => {
    document.body.insertAdjacentHTML("beforeend", '<input type="checkbox" id="lightsOffToggle" checked><label for="lightsOffToggle">Night</label>');
    applyScheme(schemeByNumber(5), false);
    setNightMode(true);
    applyScheme(schemeByNumber(2), true);
    expect(themeState.nightMode).toBe(false);
    expect(document.getElementById("nightmode")).toBeNull();
    expect((document.getElementById("lightsOffToggle") as HTMLInputElement).checked).toBe(false);
    expect(document.getElementById("lightsOffToggle")!.style.display).toBe("none");
    expect(stored("lightsOff")).toBe("false");
  });
});
