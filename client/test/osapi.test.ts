import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clientDigest, resetClientDigest, startAppFileWorker, type DigestWorker } from "../src/runtime/appFiles";
import { setBridge, webkitBridge } from "../src/runtime/bridge";
import { useFileBackend } from "../src/runtime/fileStore";
import { clearFileCache, OSapi } from "../src/runtime/osapi";
import { checkBrowser } from "../src/runtime/platform";
import { readTemplate, setTemplateReader } from "../src/views/skeleton";
import { FakeShell, serveStaticFiles } from "./support";

beforeEach(() => {
  localStorage.clear();
  clearFileCache();
  window.__ORVELLA__ = { siteUrl: "http://127.0.0.1:5555/", statusUrl: "http://127.0.0.1:5556/status.php" };
});
afterEach(() => {
  setBridge(webkitBridge);
  vi.useRealTimers();
});

describe("requestFile", () => {
  it("asks without caching headers and caches only on request", async () => {
    const { fetchMock } = serveStaticFiles();
    const first = await OSapi.requestFile("system/strings/en/resources.resjson", true);
    const second = await OSapi.requestFile("system/strings/en/resources.resjson", true);
    expect(second).toBe(first);
    expect(JSON.parse(first)["title.browse"]).toBe("Browse");
    expect(fetchMock).toHaveBeenCalledTimes(1);
    const init = fetchMock.mock.calls[0]![1] as RequestInit;
    expect(init.headers).toEqual({
      "Cache-Control": "no-cache, no-store, must-revalidate",
      Pragma: "no-cache",
      Expires: "0",
    });
  });

  it("fails on an answer that is not 2xx, caches nothing, and a missing template reads as none", async () => {
    const { fetchMock } = serveStaticFiles();
    await expect(OSapi.requestFile("system/templates/none.html", true)).rejects.toThrow("404");
    await expect(OSapi.requestFile("system/templates/none.html", true)).rejects.toThrow("404");
    expect(fetchMock).toHaveBeenCalledTimes(2);
    setTemplateReader((path, keep) => OSapi.requestFile(path, keep));
    expect(await readTemplate("none.html")).toBeNull();
  });
});

describe("shell request ids", () => {
  it("a reloaded page never reuses an id the shell may still hold from the page before", async () => {
    const running = new Set<string>();
    const shell = new FakeShell().on("http.fetch", (args) => {
      const id = String(args.id);
      if (running.has(id)) throw new Error(`invalid argument: request ${id} is already running`);
      running.add(id);
      return new Promise(() => {});
    });
    // Each page load starts the modules afresh, as a reload does.
    const loadPage = async () => {
      vi.resetModules();
      (await import("../src/runtime/bridge")).setBridge(shell);
      return (await import("../src/runtime/http")).shellFetch;
    };
    const failures: unknown[] = [];
    for (let page = 0; page < 3; page++) {
      const fetchOnPage = await loadPage();
      for (let i = 0; i < 2; i++) fetchOnPage(`http://127.0.0.1:5555/${page}/${i}`).catch((e: unknown) => failures.push(e));
    }
    await new Promise((done) => setTimeout(done, 0));
    expect(failures).toEqual([]);
    expect(running.size).toBe(6);
  });
});

describe("file store", () => {
  it("keeps files across folder operations, which change nothing", async () => {
    await OSapi.writeFile("ListCache/favorites.json", "[1]", "replaceExisting");
    await OSapi.writeFile("ListCache/songs.json", "[2]");
    await OSapi.writeFile("ListCache/history.json", "[3]");
    expect(await OSapi.deleteFolder("ListCache")).toBe(true);
    expect(await OSapi.createFolder("ListCache", "replaceExisting")).toBe(false);
    expect(await OSapi.readFile("ListCache/favorites.json")).toBe("[1]");
    await OSapi.deleteFiles("ListCache", "favorites.json", "songs.json");
    await OSapi.deleteFileIn("ListCache", "history.json");
    expect(await OSapi.readFile("ListCache/favorites.json")).toBe(false);
    expect(localStorage.length).toBe(0);
  });
});

describe("file store under the shell", () => {
  afterEach(() => useFileBackend(null));

  /** The shell's store: flat names, "~" copies beside them, as the real one keeps them. */
  function shellStore() {
    const disk = new Map<string, string>();
    const shell = new FakeShell()
      .on("files.read", (args) => disk.get(String(args.name)) ?? null)
      .on("files.write", (args) => {
        disk.set(String(args.name), String(args.text));
        return null;
      })
      .on("files.remove", (args) => {
        disk.delete(String(args.name));
        return null;
      })
      .on("files.setAside", (args) => {
        const text = disk.get(String(args.name));
        if (text === undefined) return null;
        disk.delete(String(args.name));
        disk.set(`${String(args.name)}~damaged-1`, text);
        return `/data/files/${String(args.name)}~damaged-1`;
      });
    setBridge(shell);
    useFileBackend("shell");
    return { disk, shell };
  }

  it("keeps files in the shell's store under flat names, not in local storage", async () => {
    const { disk } = shellStore();
    await OSapi.writeFile("ListCache/favorites.json", "[1]", "replaceExisting");
    await OSapi.writeFile("ListCache/songs.json", "[2]");
    expect([...disk]).toEqual([
      ["ListCache.favorites.json", "[1]"],
      ["ListCache.songs.json", "[2]"],
    ]);
    expect(localStorage.length).toBe(0);
    expect(await OSapi.readFile("ListCache/favorites.json")).toBe("[1]");
    await OSapi.deleteFiles("ListCache", "favorites.json", "songs.json");
    expect(await OSapi.readFile("ListCache/favorites.json")).toBe(false);
    expect(disk.size).toBe(0);
  });

  it("moves a file still in local storage into the store once, on first reading", async () => {
    const { disk, shell } = shellStore();
    localStorage.setItem("ListCache/history.json", "[3]");
    expect(await OSapi.readFile("ListCache/history.json")).toBe("[3]");
    expect(disk.get("ListCache.history.json")).toBe("[3]");
    expect(localStorage.getItem("ListCache/history.json")).toBe(null);
    expect(await OSapi.readFile("ListCache/history.json")).toBe("[3]");
    expect(shell.named("files.write")).toHaveLength(1);
  });

  it("sets an unreadable file aside and tells where it was kept", async () => {
    const { disk } = shellStore();
    disk.set("ListCache.favorites.json", "{broken");
    expect(await OSapi.setFileAside("ListCache/favorites.json")).toBe("/data/files/ListCache.favorites.json~damaged-1");
    expect(await OSapi.readFile("ListCache/favorites.json")).toBe(false);
    expect(disk.get("ListCache.favorites.json~damaged-1")).toBe("{broken");
    expect(await OSapi.setFileAside("ListCache/favorites.json")).toBe(null);
  });

  it("a store that cannot read says so instead of answering an empty list", async () => {
    shellStore().shell.on("files.read", () => {
      throw new Error("cannot read /data/files/ListCache.favorites.json: Input/output error");
    });
    await expect(OSapi.readFile("ListCache/favorites.json")).rejects.toThrow("Input/output error");
  });
});

describe("checkReachable", () => {
  it.each([
    [200, true],
    [503, false],
  ])("status %i → reachable %s", async (status, reachable) => {
    const shell = new FakeShell({ "http.fetch": () => ({ status, body: "ok" }) });
    setBridge(shell);
    const result = await OSapi.checkReachable().then(
      () => true,
      () => false,
    );
    expect(result).toBe(reachable);
    expect(shell.named("http.fetch")[0]!.args.url).toBe("http://127.0.0.1:5556/status.php");
  });

  it("gives up after 8 s without an answer and cancels the request", async () => {
    vi.useFakeTimers();
    const shell = new FakeShell({ "http.fetch": () => new Promise(() => {}), "http.cancel": () => null });
    setBridge(shell);
    const outcome = OSapi.checkReachable().then(
      () => "reachable",
      (e: unknown) => (e as Error).name,
    );
    await vi.advanceTimersByTimeAsync(7999);
    expect(shell.named("http.cancel")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toBe("AbortError");
    expect(shell.named("http.cancel")).toHaveLength(1);
  });
});

describe("app-file worker", () => {
  function runWorker(answer: string) {
    const worker: DigestWorker & { terminated: boolean; asked: unknown[] } = {
      onmessage: null,
      onerror: null,
      terminated: false,
      asked: [],
      postMessage(message) {
        this.asked.push(message);
      },
      terminate() {
        this.terminated = true;
      },
    };
    startAppFileWorker(() => worker);
    worker.onmessage!(new MessageEvent("message", { data: answer }));
    return worker;
  }

  it.each([
    [JSON.stringify({ digest: "0123456789abcdef".repeat(4) }), "0123456789abcdef".repeat(4), true],
    [JSON.stringify({ error: "app: status 404" }), "", false],
    [JSON.stringify({ digest: "ABCDEF".repeat(11).slice(0, 64) }), "", false],
    ["not json", "", false],
  ])("answer %s → digest %j", (answer, digest, terminated) => {
    resetClientDigest();
    const worker = runWorker(answer);
    expect(worker.asked).toHaveLength(1);
    expect(clientDigest()).toBe(digest);
    expect(worker.terminated).toBe(terminated);
  });
});

describe("checkBrowser", () => {
  it.each([
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15", "Apple Safari", 18],
    ["Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36 Edge/18.19041", "Microsoft Edge (Legacy)", 18],
    ["Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.1 Safari/537.36", "Google Chrome", 120],
    ["Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0", "Mozilla Firefox", 128],
    ["curl/8.0", "", ""],
  ])("%s", (ua, name, version) => {
    expect(checkBrowser(ua)).toEqual({ name, version });
  });
});
