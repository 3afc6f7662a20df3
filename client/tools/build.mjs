// Builds the staged client root in client/dist/: the static tree, the two
// bundles (system/app, system/appWorker), the third-party libraries under the
// names the page requests, and the generated assets. Each step is skipped when
// its inputs have not changed since the last run, so a no-op build is quick.
import { createHash } from "node:crypto";
import { existsSync } from "node:fs";
import { copyFile, mkdir, readdir, readFile, rm, stat, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import * as esbuild from "esbuild";

const clientDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const distDir = path.join(clientDir, "dist");
const staticDir = path.join(clientDir, "static");
const modulesDir = path.join(clientDir, "node_modules");
// Build bookkeeping lives outside dist/: everything under dist/ is packed into the executable.
const cacheDir = path.resolve(clientDir, "..", ".cache", "client-build");

// Libraries the page loads as separate scripts, staged under the names it requests.
const libraries = {
  "system/hls": "hls.js/dist/hls.min.js",
  "system/dash.all.min": "dashjs/dist/dash.all.min.js",
  "system/polyfills": "abortcontroller-polyfill/dist/abortcontroller-polyfill-only.js",
  "system/spatial-navigation": "spatial-navigation-polyfill/polyfill/spatial-navigation-polyfill.js",
  "system/zenscroll": "zenscroll/zenscroll-min.js",
  "system/FileSaver": "file-saver/dist/FileSaver.js",
};

const bundles = [
  { name: "app", entry: "src/app.ts", out: "system/app", format: "esm" },
  { name: "appWorker", entry: "src/worker.ts", out: "system/appWorker", format: "iife" },
];

const quiet = process.argv.includes("--quiet");
const log = (...args) => {
  if (!quiet) console.log(...args);
};

async function readJson(file, fallback) {
  try {
    return JSON.parse(await readFile(file, "utf8"));
  } catch {
    return fallback;
  }
}

async function listFiles(dir, base = dir) {
  if (!existsSync(dir)) return [];
  const out = [];
  for (const entry of await readdir(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...(await listFiles(full, base)));
    else if (entry.isFile()) out.push(path.relative(base, full).split(path.sep).join("/"));
  }
  return out.sort();
}

/** Copies when the target is missing or differs in size or is older; returns true when it copied. */
async function copyIfChanged(from, to) {
  const src = await stat(from);
  const dst = await stat(to).catch(() => null);
  if (dst && dst.size === src.size && dst.mtimeMs >= src.mtimeMs) return false;
  await mkdir(path.dirname(to), { recursive: true });
  await copyFile(from, to);
  return true;
}

async function stageStatic() {
  const manifestFile = path.join(cacheDir, "static.json");
  const previous = new Set(await readJson(manifestFile, []));
  const files = await listFiles(staticDir);
  let copied = 0;
  for (const rel of files) {
    if (await copyIfChanged(path.join(staticDir, rel), path.join(distDir, rel))) copied++;
    previous.delete(rel);
  }
  // Files that were staged before but left the static tree must not linger in the package.
  for (const gone of previous) await rm(path.join(distDir, gone), { force: true });
  await writeFile(manifestFile, JSON.stringify(files));
  log(`static: ${files.length} files, ${copied} copied, ${previous.size} removed`);
}

async function stageLibraries() {
  let copied = 0;
  for (const [target, source] of Object.entries(libraries)) {
    if (await copyIfChanged(path.join(modulesDir, source), path.join(distDir, target))) copied++;
  }
  log(`libraries: ${Object.keys(libraries).length} staged, ${copied} copied`);
}

async function fingerprint(files) {
  const parts = [];
  for (const file of files) {
    const info = await stat(path.join(clientDir, file)).catch(() => null);
    parts.push(`${file}:${info ? `${info.size}:${info.mtimeMs}` : "missing"}`);
  }
  return createHash("sha256").update(parts.join("\n")).digest("hex");
}

async function buildBundle(bundle) {
  const stateFile = path.join(cacheDir, `${bundle.name}.json`);
  const state = await readJson(stateFile, null);
  const outFile = path.join(distDir, bundle.out);
  const self = path.relative(clientDir, fileURLToPath(import.meta.url));
  if (state && existsSync(outFile)) {
    const now = await fingerprint([self, "package-lock.json", ...state.inputs]);
    if (now === state.fingerprint) {
      log(`${bundle.out}: unchanged`);
      return;
    }
  }
  const result = await esbuild.build({
    absWorkingDir: clientDir,
    entryPoints: [bundle.entry],
    outfile: outFile,
    bundle: true,
    format: bundle.format,
    target: "es2022",
    minify: true,
    legalComments: "none",
    metafile: true,
    logLevel: "warning",
  });
  const inputs = Object.keys(result.metafile.inputs).sort();
  const stamp = await fingerprint([self, "package-lock.json", ...inputs]);
  await writeFile(stateFile, JSON.stringify({ inputs, fingerprint: stamp }));
  const size = (await stat(outFile)).size;
  log(`${bundle.out}: built, ${size} bytes from ${inputs.length} inputs`);
}

async function generateAssets() {
  const generator = path.join(clientDir, "tools", "assets.mjs");
  if (!existsSync(generator)) {
    log("assets: no generator yet, skipped");
    return;
  }
  const mod = await import(pathToFileURL(generator).href);
  await mod.default(distDir);
  log("assets: done");
}

const started = Date.now();
await mkdir(cacheDir, { recursive: true });
await mkdir(path.join(distDir, "system"), { recursive: true });
await stageStatic();
await stageLibraries();
for (const bundle of bundles) await buildBundle(bundle);
await generateAssets();
log(`client build finished in ${Date.now() - started} ms`);
