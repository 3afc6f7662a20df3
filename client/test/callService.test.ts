import { createHash } from "node:crypto";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setBridge, webkitBridge } from "../src/runtime/bridge";
import { platform } from "../src/runtime/platform";
import { callService, clearValidationMark, FORM_CONTENT_TYPE, ServiceFailure } from "../src/service/callService";
import { encodeValue, fieldString, provingHash } from "../src/service/fields";
import { session, signIn, signOutLocally } from "../src/runtime/session";
import { resetClientDigest, startAppFileWorker, type DigestWorker } from "../src/runtime/appFiles";
import { FakeShell } from "./support";

const sha256 = (text: string) => createHash("sha256").update(text, "utf8").digest("hex");

describe("percent-encoding", () => {
  it.each([
    ["abcXYZ019", "abcXYZ019"],
    ["-_.!~*'()", "-_.!~*'()"],
    ["a b", "a%20b"],
    ["a+b&c=d/e?", "a%2Bb%26c%3Dd%2Fe%3F"],
    ["ü", "%C3%BC"],
    ["日本", "%E6%97%A5%E6%9C%AC"],
    ["🎵", "%F0%9F%8E%B5"],
    ["\ud800x", "%EF%BF%BDx"],
    ["%", "%25"],
    ["\n", "%0A"],
  ])("%j → %s", (value, encoded) => {
    expect(encodeValue(value)).toBe(encoded);
  });
});

describe("field string", () => {
  it.each([
    ["UO", [], "v=5.1&o=lnx&a=UO"],
    ["R", [["id", 42], ["demoMode", 0], ["lg", "pt-BR", true]], "v=5.1&o=lnx&a=R&id=42&demoMode=0&lg=pt-BR"],
    ["SF", [["idradio", 7]], "v=5.1&a=SF&o=lnx&idradio=7"],
    ["SRS", [["id", 7], ["cid", 45]], "v=5.1&a=SRS&o=lnx&id=7&cid=45"],
    ["UL", [["remember", 1], ["user", "a@b.c", true], ["pass", "p&ss word", true]], "v=5.1&o=lnx&a=UL&remember=1&user=a%40b.c&pass=p%26ss%20word"],
    ["AF", [["stringids", "1,2,3"]], "v=5.1&o=lnx&a=AF&stringids=1,2,3"],
  ] as const)("%s", (action, fields, expected) => {
    expect(fieldString(action, fields)).toBe(expected);
  });
});

describe("proving hash", () => {
  const ua = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15";
  it.each([
    [ua, "R"],
    [ua.toUpperCase(), "R"],
    [ua.replaceAll(" ", "   "), "R"],
    [ua.replaceAll(" ", ""), "R"],
  ])("user agent variant %# gives the same hash", (variant, action) => {
    const normalized = variant.toLowerCase().replaceAll(" ", "");
    expect(provingHash(normalized, action)).toBe(sha256(ua.toLowerCase().replaceAll(" ", "") + "R5.1"));
  });

  it("differs by action", () => {
    expect(provingHash("ua", "R")).not.toBe(provingHash("ua", "RNO"));
  });
});

describe("callService over the shell's HTTP", () => {
  let shell: FakeShell;
  let replies: { status: number; body: string }[];
  const normalized = "mozilla/5.0(x11)";

  beforeEach(() => {
    window.__ORVELLA__ = { siteUrl: "http://127.0.0.1:5555/", statusUrl: "http://127.0.0.1:5555/status.php" };
    platform.normalizedUserAgent = normalized;
    platform.appVersion = "6.5.2";
    replies = [];
    shell = new FakeShell({
      "http.fetch": () => replies.shift() ?? { status: 200, body: "{}" },
      "opener.open": () => null,
    });
    setBridge(shell);
    signOutLocally();
    resetClientDigest();
    clearValidationMark();
  });
  afterEach(() => setBridge(webkitBridge));

  const sent = () => shell.named("http.fetch").at(-1)!.args as { url: string; method: string; headers: Record<string, string>; body?: string };

  it("GET puts the fields into the URL and sends no content type", async () => {
    replies.push({ status: 200, body: '{"l":2}' });
    const answer = await callService("GET", fieldString("GSL"), false, null, true);
    expect(answer).toEqual({ status: 200, json: { l: 2 } });
    const request = sent();
    expect(request.url).toBe("http://127.0.0.1:5555/system/hiORV.php?v=5.1&o=lnx&a=GSL");
    expect(request.method).toBe("GET");
    expect(request.body).toBeUndefined();
    expect(request.headers["Content-Type"]).toBeUndefined();
    expect(request.headers["User-Agent"]).toBe(navigator.userAgent);
  });

  it("POST puts the fields into the body with the form content type and reads text", async () => {
    replies.push({ status: 200, body: "ok" });
    const fields = fieldString("SS", [["setting", "volume"], ["value", 80]]);
    const answer = await callService("POST", fields, true, FORM_CONTENT_TYPE, false);
    expect(answer).toEqual({ status: 200, text: "ok" });
    expect(sent()).toMatchObject({
      url: "http://127.0.0.1:5555/system/hiORV.php",
      method: "POST",
      body: fields,
      headers: { "Content-Type": FORM_CONTENT_TYPE },
    });
  });

  // [digest known, signed in, session flag, expected members after hl]
  it.each([
    [false, false, true, "&av=6.5.2"],
    [false, true, false, "&av=6.5.2"],
    [false, true, true, "&sessionid=S1&av=6.5.2"],
    [true, false, true, `&ah=${"ab".repeat(32)}&av=6.5.2`],
    [true, true, true, `&ah=${"ab".repeat(32)}&sessionid=S1&av=6.5.2`],
  ])("orv-data with digest=%s signedIn=%s flag=%s", async (digest, signedIn, flag, tail) => {
    if (digest) {
      const worker: DigestWorker = { onmessage: null, onerror: null, postMessage: () => {}, terminate: () => {} };
      startAppFileWorker(() => worker);
      worker.onmessage!(new MessageEvent("message", { data: JSON.stringify({ digest: "ab".repeat(32) }) }));
    }
    if (signedIn) signIn("S1");
    await callService("GET", fieldString("RC", [["cid", 45], ["id", 0], ["lg", "en", true]]), flag, null, true);
    expect(sent().headers["orv-data"]).toBe(`hl=${sha256(`${normalized}RC5.1`)}${tail}`);
    expect(session.signedIn).toBe(signedIn);
  });

  it.each([
    [404, '{"a":1}', true],
    [200, "<html>", true],
    [429, "", false],
    [410, "", true],
  ])("status %i with body %j fails with that status", async (status, body, json) => {
    replies.push({ status, body });
    const failure = await callService("GET", fieldString("RC"), true, null, json).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(ServiceFailure);
    expect((failure as ServiceFailure).status).toBe(status);
  });

  it("a network error fails with the error itself", async () => {
    shell.on("http.fetch", () => {
      throw new Error("Could not connect: Connection refused");
    });
    await expect(callService("GET", fieldString("LC"), false, null, true)).rejects.toThrow("Connection refused");
  });

  it("403 opens the validation page once per list load", async () => {
    replies.push({ status: 403, body: "" }, { status: 403, body: "" }, { status: 403, body: "" });
    await callService("GET", fieldString("RC"), true, null, true).catch(() => {});
    await callService("GET", fieldString("RG"), true, null, true).catch(() => {});
    expect(shell.named("opener.open").map((c) => c.args.url)).toEqual(["http://127.0.0.1:5555/notice/validate?from=app"]);
    clearValidationMark(); // a new list load starts
    await callService("GET", fieldString("RC"), true, null, true).catch(() => {});
    expect(shell.named("opener.open")).toHaveLength(2);
  });

  it("an abort cancels the shell request and fails with an abort error", async () => {
    shell.on("http.fetch", () => new Promise(() => {}));
    shell.on("http.cancel", () => null);
    const controller = new AbortController();
    const pending = callService("GET", fieldString("RNO", [["idradio", 3]]), false, null, true, controller.signal);
    controller.abort();
    await expect(pending).rejects.toMatchObject({ name: "AbortError" });
    const id = shell.named("http.fetch")[0]!.args.id;
    expect(shell.named("http.cancel").map((c) => c.args)).toEqual([{ id }]);
  });
});
