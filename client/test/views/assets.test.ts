// Build check of the generated assets: runs the real generator (cached by
// input key, so repeated runs only copy) into a temporary staged root.
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
// @ts-expect-error plain build-time module without types
import generateAssets from "../../tools/assets.mjs";
// @ts-expect-error plain build-time module without types
import { COUNTRIES, FLAG_SCALES, flagFileName } from "../../tools/assets-countries.mjs";
// @ts-expect-error plain build-time module without types
import { shadowAlpha, shadowReach, shadowSlices } from "../../tools/assets-shadow.mjs";

const root = path.resolve(__dirname, "../..");
let dist = "";
const read = (rel: string) => readFileSync(path.join(dist, rel));

// Every icon the page and its views address by name.
const ICON_NAMES = `tunein unpin volume0 volume1 volume2 volume3 wifi microsoft zapping youtube addCategory addSong
  apple backAndroid backAndroidRTL backWin backWinRTL alarm backward backward15 browse browseArrow buffering callsign
  cast checkmark closeFullscreen email ethernet facebook favorite forward forward15 fullscreen hq genre index info live
  manageCategories mobileData more moreBold nearRadio moveFavorite noInternet notLive pause pauseHover pencil phone pin
  play playstore playHover popup removeSong recent deleteHistory region removeFavorite report search searchLyrics share
  sleepTimer stop settings stopHover suggested topRadio`.split(/\s+/);

beforeAll(async () => {
  dist = mkdtempSync(path.join(os.tmpdir(), "orvella-assets-"));
  await generateAssets(dist);
}, 180_000);

afterAll(() => rmSync(dist, { recursive: true, force: true }));

const pngSize = (buf: Buffer) => {
  expect(buf.subarray(1, 4).toString("latin1")).toBe("PNG");
  return [buf.readUInt32BE(16), buf.readUInt32BE(20)];
};

describe("generated assets", () => {
  it("the sprite has a drawn symbol for every icon name and every icon the page uses", () => {
    const sprite = read("assets/images/icons.svg").toString("utf8");
    const symbols = new Map<string, string>();
    for (const m of sprite.matchAll(/<symbol id="([^"]+)" viewBox="[^"]+">([\s\S]*?)<\/symbol>/g)) symbols.set(m[1], m[2]);
    const page = readFileSync(path.join(root, "static/index.html"), "utf8");
    const used = Array.from(page.matchAll(/href="#([A-Za-z0-9]+)"/g), (m) => m[1]);
    for (const name of new Set([...ICON_NAMES, ...used])) expect(symbols.get(name), name).toMatch(/<path d="M[^"]+"/);
  });

  it("every country has its flag in all five scales, at the scale's size", () => {
    expect(COUNTRIES).toHaveLength(193);
    const names: string[] = COUNTRIES.map(([, name]: [string, string]) => name);
    expect(new Set(names).size).toBe(193);
    for (const name of names)
      for (const [suffix, factor] of FLAG_SCALES) {
        const file = `assets/images/flags/small/${flagFileName(name, suffix)}`;
        expect(existsSync(path.join(dist, file)), file).toBe(true);
        expect(pngSize(read(file))).toEqual([Math.round(24 * factor), Math.round(18 * factor)]);
      }
    expect(flagFileName("Bosnia and Herzegovina", ".scale-150")).toBe("Bosnia-and-Herzegovina.scale-150.png");
  });

  it("names the flags exactly as the service's country table does", () => {
    const service = readFileSync(path.join(root, "../service/src/store/countries.cpp"), "utf8");
    const english = Array.from(service.matchAll(/\{"[^"]*", "([^"]*)", "[A-Z]{2}"\}/g), (m) => m[1]);
    expect(english).toEqual(COUNTRIES.map(([, name]: [string, string]) => name));
  });

  it.each([
    "assets/fonts/TitilliumWeb-Bold.woff2",
    "assets/fonts/TitilliumWeb-Regular.woff2",
    "assets/fonts/TitilliumWeb-SemiBold.woff2",
    "assets/fonts/selawikl.woff2",
    "assets/fonts/selawiksl.woff2",
    "assets/fonts/selawik.woff2",
    "assets/fonts/selawiksb.woff2",
    "assets/fonts/selawikb.woff2",
  ])("font %s is a woff2 file", (file) => {
    expect(read(file).subarray(0, 4).toString("latin1")).toBe("wOF2");
  });

  it.each(["punch", "noconnection", "newnotification", "blank"])("sound %s is an MP3", (name) => {
    const buf = read(`assets/audio/${name}.mp3`);
    const start = buf.subarray(0, 3).toString("latin1") === "ID3" ? 10 + ((buf[6] << 21) | (buf[7] << 14) | (buf[8] << 7) | buf[9]) : 0;
    expect([buf[start], buf[start + 1] & 0xe0]).toEqual([0xff, 0xe0]); // MPEG frame sync
    expect(buf.length).toBeGreaterThan(1000);
  });

  it("draws the house brush and the noise tile", () => {
    expect(pngSize(read("assets/images/brushes/orvbrush.png"))).toEqual([1600, 900]);
    expect(pngSize(read("assets/images/noise.png"))).toEqual([128, 128]);
  });
});

describe("the search panel's pre-blurred shadow", () => {
  type Slices = { top: number; right: number; bottom: number; left: number };
  const slices = shadowSlices() as Slices;
  const reach = shadowReach() as { side: number; top: number; bottom: number };

  it("is the floating panels' box-shadow: nothing under the panel, half of each layer at its edge", () => {
    const size = 200;
    const { width, values } = shadowAlpha(size) as { width: number; values: Float64Array };
    const at = (x: number, y: number) => values[(reach.top + y) * width + reach.side + x]!;
    // Under the panel, as a box-shadow is never drawn under its box.
    expect(at(100, 100)).toBe(0);
    expect(at(1, 100)).toBe(0);
    expect(at(1, 1)).toBeGreaterThan(0); // outside the rounded corner
    // Just outside the middle of a side: each layer's blurred edge gives half its opacity.
    expect(at(-1, 100)).toBeCloseTo(1 - (1 - 0.28 * 0.5) * (1 - 0.2 * 0.5), 1);
    // Eight pixels below the panel is the edge of the large layer, past the small one.
    expect(at(100, size + 8)).toBeCloseTo(0.28 * 0.5, 1);
    // Far out, nothing; and the panel's shadow reaches further down than up.
    expect(at(-reach.side, 100)).toBeLessThan(0.01);
    expect(at(100, size + 24)).toBeGreaterThan(at(100, -12));
    expect(pngSize(read("assets/images/panelShadow.png"))).toEqual([slices.left + 1 + slices.right, slices.top + 1 + slices.bottom]);
  });

  it("is laid out by app.css with the generator's slices and reach", () => {
    const css = readFileSync(path.join(root, "static/system/app.css"), "utf8");
    const rule = /#searchPanel::before \{([^}]*)\}/.exec(css)?.[1] ?? "";
    expect(rule).toContain(`top: -${reach.top}px; right: -${reach.side}px; bottom: -${reach.bottom}px; left: -${reach.side}px;`);
    expect(rule).toContain(`border-width: ${slices.top}px ${slices.right}px ${slices.bottom}px;`);
    expect(rule).toContain(`url("../assets/images/panelShadow.png") ${slices.top} ${slices.right} ${slices.bottom} stretch`);
    expect(slices.left).toBe(slices.right);
  });
});
