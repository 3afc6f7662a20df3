// Checks the client's module graph: no import cycle, and no import that goes
// up a layer. Layers, lowest first: runtime < service < views < playback <
// app (src/app.ts, src/worker.ts and src/app/). Every import counts,
// type-only ones included. Prints each fault and exits 1 when there is one.
//
//   node tools/layers.mjs [source root]   (default: src)
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";

const clientDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const root = path.resolve(clientDir, process.argv[2] ?? "src");
const LAYERS = ["runtime", "service", "views", "playback", "app"];

function sources(dir) {
  const out = [];
  for (const name of readdirSync(dir)) {
    const full = path.join(dir, name);
    if (statSync(full).isDirectory()) out.push(...sources(full));
    else if (/\.tsx?$/.test(name) && !name.endsWith(".d.ts")) out.push(full);
  }
  return out;
}

const rel = (file) => path.relative(root, file).split(path.sep).join("/");

/** The layer of a source file by its folder; files at the top of the root are the app's entries. */
function layerOf(file) {
  const first = rel(file).split("/")[0];
  if (!rel(file).includes("/")) return LAYERS.indexOf("app");
  const index = LAYERS.indexOf(first);
  if (index < 0) throw new Error(`${rel(file)}: folder "${first}" belongs to no layer (${LAYERS.join(" < ")})`);
  return index;
}

function resolve(from, specifier) {
  if (!specifier.startsWith(".")) return null; // a package
  const base = path.resolve(path.dirname(from), specifier);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, path.join(base, "index.ts")]) {
    if (existsSync(candidate) && statSync(candidate).isFile()) return candidate;
  }
  throw new Error(`${rel(from)}: cannot resolve "${specifier}"`);
}

const files = sources(root);
const graph = new Map();
const faults = [];
for (const file of files) {
  const info = ts.preProcessFile(readFileSync(file, "utf8"), true, true);
  const targets = new Set();
  for (const { fileName } of info.importedFiles) {
    const target = resolve(file, fileName);
    if (!target) continue;
    targets.add(target);
    const [a, b] = [layerOf(file), layerOf(target)];
    if (b > a) faults.push(`upward import: ${rel(file)} (${LAYERS[a]}) imports ${rel(target)} (${LAYERS[b]})`);
  }
  graph.set(file, [...targets]);
}

// Tarjan's strongly connected components: each one with more than one module is a cycle.
let counter = 0;
const index = new Map();
const low = new Map();
const stack = [];
const onStack = new Set();
function visit(node) {
  index.set(node, counter);
  low.set(node, counter);
  counter++;
  stack.push(node);
  onStack.add(node);
  for (const next of graph.get(node) ?? []) {
    if (!index.has(next)) {
      visit(next);
      low.set(node, Math.min(low.get(node), low.get(next)));
    } else if (onStack.has(next)) {
      low.set(node, Math.min(low.get(node), index.get(next)));
    }
  }
  if (low.get(node) !== index.get(node)) return;
  const component = [];
  let member;
  do {
    member = stack.pop();
    onStack.delete(member);
    component.push(member);
  } while (member !== node);
  const selfImport = component.length === 1 && (graph.get(node) ?? []).includes(node);
  if (component.length > 1 || selfImport) {
    faults.push(`import cycle: ${component.map(rel).sort().join(", ")}`);
  }
}
for (const file of files) if (!index.has(file)) visit(file);

if (faults.length > 0) {
  for (const fault of faults) console.error(fault);
  console.error(`layers: ${faults.length} fault(s) in ${files.length} modules`);
  process.exit(1);
}
console.log(`layers: ${files.length} modules, no cycle, no upward import (${LAYERS.join(" < ")})`);
