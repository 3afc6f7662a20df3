// Build-time generator of the client's binary assets: the icon sprite, the
// country flags, the fonts, the sound effects, the brush, the noise tile and
// the search panel's shadow.
// Everything is made from open packages (npm, Debian tools) and kept in
// .cache/assets/<key>/, where the key covers every input, so an unchanged tree
// only copies the cached files into the staged root.
import { execFile } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync } from "node:fs";
import { copyFile, mkdir, readdir, readFile, rename, rm, stat, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { BRUSHES, noisePng } from "./assets-brushes.mjs";
import { panelShadowPng } from "./assets-shadow.mjs";
import { COUNTRIES, FLAG_SCALES, flagFileName } from "./assets-countries.mjs";
import { ICONS } from "./assets-icons.mjs";
import { SOUNDS } from "./assets-sounds.mjs";

const run = promisify(execFile);
const toolsDir = path.dirname(fileURLToPath(import.meta.url));
const clientDir = path.resolve(toolsDir, "..");
const modulesDir = path.join(clientDir, "node_modules");
const cacheRoot = path.resolve(clientDir, "..", ".cache", "assets");

// Flag size in CSS pixels at scale 1 (4:3 drawings).
const FLAG_W = 24;
const FLAG_H = 18;

const FONTS = [
  // [package, file in the package, staged name]
  ["@fontsource/titillium-web", "titillium-web-latin-400-normal.woff2", "TitilliumWeb-Regular.woff2"],
  ["@fontsource/titillium-web", "titillium-web-latin-600-normal.woff2", "TitilliumWeb-SemiBold.woff2"],
  ["@fontsource/titillium-web", "titillium-web-latin-700-normal.woff2", "TitilliumWeb-Bold.woff2"],
  // Selawik is not published as a package; Noto Sans (SIL OFL) stands in under its file names.
  ["@fontsource/noto-sans", "noto-sans-latin-300-normal.woff2", "selawikl.woff2"],
  ["@fontsource/noto-sans", "noto-sans-latin-400-normal.woff2", "selawiksl.woff2"],
  ["@fontsource/noto-sans", "noto-sans-latin-400-normal.woff2", "selawik.woff2"],
  ["@fontsource/noto-sans", "noto-sans-latin-600-normal.woff2", "selawiksb.woff2"],
  ["@fontsource/noto-sans", "noto-sans-latin-700-normal.woff2", "selawikb.woff2"],
];
const PACKAGES = ["@mdi/svg", "flag-icons", "@fontsource/titillium-web", "@fontsource/noto-sans"];

/** Runs jobs with at most `limit` in flight (the build machines are small). */
async function pool(items, limit, job) {
  let next = 0;
  const worker = async () => {
    while (next < items.length) await job(items[next++]);
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, worker));
}

async function listFiles(dir, base = dir) {
  const out = [];
  for (const entry of await readdir(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...(await listFiles(full, base)));
    else out.push(path.relative(base, full));
  }
  return out.sort();
}

async function toolVersion(cmd, args) {
  try {
    const { stdout, stderr } = await run(cmd, args);
    return (stdout + stderr).trim().split("\n")[0];
  } catch {
    throw new Error(`assets: ${cmd} is missing (run scripts/setup)`);
  }
}

async function cacheKey() {
  const hash = createHash("sha256");
  for (const name of (await readdir(toolsDir)).filter((f) => /^assets.*\.mjs$/.test(f)).sort())
    hash.update(name).update(await readFile(path.join(toolsDir, name)));
  for (const pkg of PACKAGES) {
    const meta = JSON.parse(await readFile(path.join(modulesDir, pkg, "package.json"), "utf8"));
    hash.update(`${pkg}@${meta.version}`);
  }
  hash.update(await toolVersion("rsvg-convert", ["--version"]));
  hash.update(await toolVersion("sox", ["--version"]));
  return hash.digest("hex").slice(0, 24);
}

/** The sprite: one <symbol> per icon name, drawn by the open icon set. */
export async function buildSprite() {
  const symbols = [];
  for (const [name, drawing] of Object.entries(ICONS)) {
    const text = await readFile(path.join(modulesDir, "@mdi/svg/svg", `${drawing}.svg`), "utf8");
    const viewBox = /viewBox="([^"]+)"/.exec(text)?.[1] ?? "0 0 24 24";
    const inner = text.replace(/^[\s\S]*?<svg[^>]*>/, "").replace(/<\/svg>\s*$/, "").trim();
    symbols.push(`<symbol id="${name}" viewBox="${viewBox}">${inner}</symbol>`);
  }
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" style="position:absolute;width:0;height:0;overflow:hidden" aria-hidden="true">` +
    symbols.join("") +
    `</svg>\n`
  );
}

async function svgToPng(svgFile, pngFile, width, height) {
  await run("rsvg-convert", ["-w", String(width), "-h", String(height), "-o", pngFile, svgFile]);
}

async function makeFlags(out) {
  const dir = path.join(out, "assets/images/flags/small");
  await mkdir(dir, { recursive: true });
  const jobs = COUNTRIES.flatMap(([code, name]) =>
    FLAG_SCALES.map(([suffix, factor]) => ({ code, name, suffix, factor })),
  );
  await pool(jobs, Math.max(1, Math.min(2, os.cpus().length)), ({ code, name, suffix, factor }) =>
    svgToPng(
      path.join(modulesDir, "flag-icons/flags/4x3", `${code}.svg`),
      path.join(dir, flagFileName(name, suffix)),
      Math.round(FLAG_W * factor),
      Math.round(FLAG_H * factor),
    ),
  );
}

async function makeFonts(out) {
  const dir = path.join(out, "assets/fonts");
  await mkdir(dir, { recursive: true });
  for (const [pkg, file, name] of FONTS) await copyFile(path.join(modulesDir, pkg, "files", file), path.join(dir, name));
}

async function makeSounds(out, work) {
  const dir = path.join(out, "assets/audio");
  await mkdir(dir, { recursive: true });
  for (const [name, parts] of Object.entries(SOUNDS)) {
    // Each part is one sox synth command; the parts are joined end to end.
    const pieces = [];
    for (const [i, args] of parts.entries()) {
      const piece = path.join(work, `${name}-${i}.wav`);
      await run("sox", ["-n", "-r", "44100", "-c", "1", "-b", "16", piece, ...args]);
      pieces.push(piece);
    }
    await run("sox", [...pieces, "-C", "128", path.join(dir, `${name}.mp3`)]);
  }
}

async function makeBrushes(dir, names, work) {
  await mkdir(dir, { recursive: true });
  for (const name of names) {
    const source = path.join(work, `${name}.svg`);
    await writeFile(source, BRUSHES[name]());
    await svgToPng(source, path.join(dir, `${name}.png`), 1600, 900);
  }
}

async function generate(out) {
  const work = path.join(out, ".work");
  await mkdir(path.join(out, "assets/images"), { recursive: true });
  await mkdir(work, { recursive: true });
  await writeFile(path.join(out, "assets/images/icons.svg"), await buildSprite());
  await writeFile(path.join(out, "assets/images/noise.png"), noisePng());
  await writeFile(path.join(out, "assets/images/panelShadow.png"), panelShadowPng());
  await makeBrushes(path.join(out, "assets/images/brushes"), ["orvbrush"], work);
  await makeFonts(out);
  await makeSounds(out, work);
  await makeFlags(out);
  await rm(work, { recursive: true, force: true });
}

async function copyTree(from, to) {
  let copied = 0;
  for (const rel of await listFiles(from)) {
    const src = path.join(from, rel);
    const dst = path.join(to, rel);
    const [a, b] = [await stat(src), await stat(dst).catch(() => null)];
    if (b && b.size === a.size && b.mtimeMs >= a.mtimeMs) continue;
    await mkdir(path.dirname(dst), { recursive: true });
    await copyFile(src, dst);
    copied++;
  }
  return copied;
}

/** Writes every generated asset under distDir (the staged client root). */
export default async function generateAssets(distDir) {
  const key = await cacheKey();
  const cached = path.join(cacheRoot, key);
  if (!existsSync(path.join(cached, ".complete"))) {
    const temp = `${cached}.tmp-${process.pid}`;
    await rm(temp, { recursive: true, force: true });
    await generate(temp);
    // Drop older generations so the cache does not grow with every edit.
    if (existsSync(cacheRoot))
      for (const old of await readdir(cacheRoot))
        if (old !== path.basename(temp)) await rm(path.join(cacheRoot, old), { recursive: true, force: true });
    await rename(temp, cached);
    await writeFile(path.join(cached, ".complete"), key);
  }
  const copied = await copyTree(path.join(cached, "assets"), path.join(distDir, "assets"));
  return { key, copied };
}

// node tools/assets.mjs [distDir]: generate into a staged root (default client/dist).
if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  generateAssets(path.resolve(process.argv[2] ?? path.join(clientDir, "dist"))).then(
    (r) => console.log(`assets: ${r.copied} files copied (generation ${r.key})`),
    (e) => {
      console.error(e.message ?? e);
      process.exit(1);
    },
  );
}
