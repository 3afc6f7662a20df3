// Shared test parts: a scripted shell bridge and a page fetch that serves the
// real files of client/static, as the embedded asset table would.
import { readFileSync } from "node:fs";
import path from "node:path";
import { vi } from "vitest";
import type { Bridge } from "../src/runtime/bridge";

export const staticDir = path.resolve(__dirname, "..", "static");

export interface BridgeCall {
  cmd: string;
  args: Record<string, unknown>;
}

export type BridgeHandler = (args: Record<string, unknown>) => unknown | Promise<unknown>;

export class FakeShell implements Bridge {
  readonly calls: BridgeCall[] = [];
  constructor(private readonly handlers: Record<string, BridgeHandler> = {}) {}

  on(cmd: string, handler: BridgeHandler): this {
    this.handlers[cmd] = handler;
    return this;
  }

  async invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    this.calls.push({ cmd, args });
    const handler = this.handlers[cmd];
    if (!handler) throw new Error(`unknown command: ${cmd}`);
    return (await handler(args)) as T;
  }

  named(cmd: string): BridgeCall[] {
    return this.calls.filter((call) => call.cmd === cmd);
  }
}

/** Serves client/static like the asset scheme: exact paths, 404 text otherwise. */
export function serveStaticFiles(overrides: Record<string, string | Error> = {}) {
  const requests: string[] = [];
  const fetchMock = vi.fn(async (input: RequestInfo | URL, _init?: RequestInit) => {
    const url = String(input);
    requests.push(url);
    const override = overrides[url];
    if (override instanceof Error) throw override;
    if (override !== undefined) return new Response(override, { status: 200 });
    try {
      return new Response(readFileSync(path.join(staticDir, url), "utf8"), { status: 200 });
    } catch {
      return new Response("not found", { status: 404 });
    }
  });
  vi.stubGlobal("fetch", fetchMock);
  return { requests, fetchMock };
}

/** The body of the real page skeleton. */
export function loadSkeleton(): void {
  const html = readFileSync(path.join(staticDir, "index.html"), "utf8");
  const body = html.slice(html.indexOf("<body"), html.lastIndexOf("</body>"));
  document.body.innerHTML = body.slice(body.indexOf(">") + 1);
}
