// The layer check over small module trees: it passes a clean tree and names
// each cycle and each upward import of a faulty one.
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterEach, describe, expect, it } from "vitest";

const script = path.resolve(__dirname, "..", "tools", "layers.mjs");
let dir = "";

function tree(files: Record<string, string>): string {
  dir = mkdtempSync(path.join(tmpdir(), "layers-"));
  for (const [name, text] of Object.entries(files)) {
    mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    writeFileSync(path.join(dir, name), text);
  }
  return dir;
}

function check(root: string): { status: number | null; output: string } {
  const run = spawnSync(process.execPath, [script, root], { encoding: "utf8" });
  return { status: run.status, output: run.stdout + run.stderr };
}

afterEach(() => rmSync(dir, { recursive: true, force: true }));

// Each case starts node with the TypeScript parser; that alone takes seconds on a busy machine.
const SLOW = { timeout: 60000 };

const clean = {
  "runtime/a.ts": "export const a = 1;\n",
  "service/b.ts": 'import { a } from "../runtime/a";\nexport const b = a;\n',
  "views/c.ts": 'import type { b } from "../service/b";\nexport type C = typeof b;\n',
  "playback/d.ts": 'import "../views/c";\nimport { b } from "../service/b";\nexport const d = b;\n',
  "app.ts": 'import { d } from "./playback/d";\nimport x from "some-package";\nconsole.log(d, x);\n',
};

describe("layer check", () => {
  it("passes a tree whose imports only go down", SLOW, () => {
    const { status, output } = check(tree(clean));
    expect(output).toContain("no cycle, no upward import");
    expect(status).toBe(0);
  });

  it.each<{ name: string; extra: Record<string, string>; fault: string }>([
    {
      name: "a cycle inside a layer",
      extra: { "views/e.ts": 'import { f } from "./f";\nexport const e = f;\n', "views/f.ts": 'import { e } from "./e";\nexport const f = e;\n' },
      fault: "import cycle: views/e.ts, views/f.ts",
    },
    {
      name: "an upward import (also when type-only)",
      extra: { "views/g.ts": 'import type { d } from "../playback/d";\nexport type G = typeof d;\n' },
      fault: "upward import: views/g.ts (views) imports playback/d.ts (playback)",
    },
    {
      name: "a cycle across layers",
      extra: { "runtime/a.ts": 'import { b } from "../service/b";\nexport const a = 1 + b;\n' },
      fault: "import cycle: runtime/a.ts, service/b.ts",
    },
  ])("fails on $name", SLOW, ({ extra, fault }) => {
    const { status, output } = check(tree({ ...clean, ...extra }));
    expect(status).toBe(1);
    expect(output).toContain(fault);
  });
});
