import { describe, expect, it } from "vitest";
import {
  MAX_LIST_LINES,
  normaliseStreamAddress,
  parseList,
  writeList,
  type ListEntry,
  type ListFormat,
} from "../../src/service/stationListFormats";

const favourites: ListEntry[] = [
  { name: "Radio Eins", url: "http://127.0.0.1:8765/demo/stream/1.mp3", group: "" },
  { name: "Café & <Jazz> \"Nuit\"", url: "https://stream.example/live?x=1&y=2", group: "" },
  { name: "Klassik, Hörfunk", url: "http://127.0.0.1:8765/demo/stream/3.m3u8", group: "Morgens" },
  { name: "راديو", url: "http://127.0.0.1:8765/demo/stream/4.mpd", group: "Morgens" },
  { name: "News\nbreak", url: "http://127.0.0.1:8765/demo/stream/5.mp3", group: "Abend / Nacht" },
];

describe("round trips", () => {
  it.each<[ListFormat, string]>([
    ["m3u", "Favoriten.m3u"],
    ["xspf", "Favoriten.xspf"],
  ])("%s keeps every station, its name and its group", (format, file) => {
    const parsed = parseList(file, writeList(format, favourites, "Favoriten"));
    expect(parsed).toEqual({
      ok: true,
      format,
      // A line break in a name becomes a space: each name is one line of the file.
      entries: favourites.map((e) => ({ ...e, name: e.name.replace("\n", " ") })),
    });
  });

  it("pls keeps every station and its name, in the groups' order (PLS has no groups)", () => {
    const parsed = parseList("Favoriten.pls", writeList("pls", favourites));
    expect(parsed).toEqual({
      ok: true,
      format: "pls",
      entries: favourites.map((e) => ({ ...e, name: e.name.replace("\n", " "), group: "" })),
    });
  });

  it("a file named otherwise is read by its first characters", () => {
    for (const format of ["m3u", "pls", "xspf"] as const) {
      const parsed = parseList("download", writeList(format, favourites));
      expect(parsed.ok && parsed.format).toBe(format);
    }
  });
});

describe("other players' files", () => {
  it("an extended M3U with attributes, a BOM, CRLF and a comma in the title", () => {
    const text =
      "\uFEFF#EXTM3U\r\n#EXTINF:-1 tvg-logo=\"http://x/l.png\" group-title=\"Jazz, Blues\",Jazz FM, London\r\nhttp://jazz.example:8000/stream\r\n" +
      "#EXTINF:0,Plain\r\nhttps://plain.example/live.aac\r\n";
    expect(parseList("Jazz.m3u8", text)).toEqual({
      ok: true,
      format: "m3u",
      entries: [
        { name: "Jazz FM, London", url: "http://jazz.example:8000/stream", group: "Jazz, Blues" },
        { name: "Plain", url: "https://plain.example/live.aac", group: "" },
      ],
    });
  });

  it("a plain M3U of addresses only, with a local file among them", () => {
    const text = "http://a.example/1\n\n# a comment\nhttp://b.example/2\nC:\\Music\\song.mp3\n";
    const parsed = parseList("plain.m3u", text);
    expect(parsed.ok && parsed.entries.map((e) => [e.name, e.url])).toEqual([
      ["", "http://a.example/1"],
      ["", "http://b.example/2"],
    ]);
  });

  it("a PLS as radio players write it (numbers out of order, lower-case keys, no titles)", () => {
    const text = "[playlist]\nnumberofentries=2\nFile2=http://two.example/\ntitle2=Two\nfile1=http://one.example:8080/;\nLength1=-1\nVersion=2\n";
    expect(parseList("a.pls", text)).toEqual({
      ok: true,
      format: "pls",
      entries: [
        { name: "", url: "http://one.example:8080/;", group: "" },
        { name: "Two", url: "http://two.example/", group: "" },
      ],
    });
  });

  it("an XSPF in the published shape, with creator, annotation, image and a track without location", () => {
    const text = `<?xml version="1.0" encoding="UTF-8"?>
<playlist version="1" xmlns="http://xspf.org/ns/0/">
  <title>My radios</title>
  <trackList>
    <track><location>http://one.example/stream</location><title>One</title><creator>Someone</creator><annotation>Pop</annotation><image>http://one.example/i.png</image></track>
    <track><title>No address</title></track>
    <track><location>file:///home/u/a.ogg</location><location>https://two.example/hi.aac</location><title>Two &amp; more</title></track>
  </trackList>
</playlist>`;
    expect(parseList("x.xspf", text)).toEqual({
      ok: true,
      format: "xspf",
      entries: [
        { name: "One", url: "http://one.example/stream", group: "" },
        { name: "Two & more", url: "https://two.example/hi.aac", group: "" },
      ],
    });
  });
});

describe("files that are refused whole", () => {
  const junk = String.fromCharCode(...Array.from({ length: 300 }, (_, i) => (i * 37) % 256));
  it.each<[string, string, string, string]>([
    ["empty M3U", "a.m3u", "", "malformed"],
    ["M3U header only", "a.m3u", "#EXTM3U\n#EXTINF:-1,Nothing\n", "malformed"],
    ["prose named .m3u", "a.m3u", "Dear diary,\ntoday I listened to\nthe radio.\nhttp://a.example/\n", "malformed"],
    ["PLS without its header", "a.pls", "File1=http://a.example/\n", "malformed"],
    ["PLS with a line that is no key", "a.pls", "[playlist]\nFile1=http://a.example/\nnot a key\n", "malformed"],
    ["PLS with no stream address", "a.pls", "[playlist]\nFile1=song.mp3\nNumberOfEntries=1\n", "malformed"],
    ["XSPF that is no XML", "a.xspf", "<playlist><trackList><track>", "malformed"],
    ["XSPF of another root", "a.xspf", '<?xml version="1.0"?><rss><channel/></rss>', "malformed"],
    ["XSPF without tracks", "a.xspf", '<playlist version="1" xmlns="http://xspf.org/ns/0/"><trackList/></playlist>', "malformed"],
    ["binary junk", "a.m3u", junk, "notText"],
    ["a NUL in the text", "a.pls", "[playlist]\nFile1=http://a.example/\u0000\n", "notText"],
    ["replacement characters (not text)", "a.m3u", "http://a.example/\n\uFFFD\uFFFD\n", "notText"],
    ["100,000 lines", "a.m3u", "#EXTM3U\n" + "#EXTINF:-1,x\nhttp://a.example/\n".repeat(50_000), "tooLarge"],
    ["over a megabyte", "a.m3u", "#" + "x".repeat(1024 * 1024 + 1), "tooLarge"],
  ])("%s", (_what, name, text, reason) => {
    expect(parseList(name, text)).toEqual({ ok: false, reason });
  });

  it("the line limit is over any list the program writes", () => {
    const many = Array.from({ length: 2000 }, (_, i) => ({ name: `Station ${i}`, url: `http://s.example/${i}`, group: i % 2 ? "A" : "" }));
    const text = writeList("m3u", many);
    expect(text.split("\n").length).toBeLessThan(MAX_LIST_LINES);
    const parsed = parseList("many.m3u", text);
    expect(parsed.ok && parsed.entries.length).toBe(2000);
  });
});

describe("stream addresses compared", () => {
  it.each<[string, string]>([
    ["HTTP://Stream.Example:80/live/", "http://stream.example/live"],
    ["https://stream.example:443/live", "https://stream.example/live"],
    ["http://stream.example:8000/", "http://stream.example:8000"],
    ["http://stream.example/live?sid=1#x", "http://stream.example/live?sid=1"],
    ["icy://stream.example/live", "http://stream.example/live"],
  ])("%s is the same as %s", (a, b) => {
    expect(normaliseStreamAddress(a)).toBe(normaliseStreamAddress(b));
  });

  it("a different path, port or query is another address", () => {
    const base = normaliseStreamAddress("http://s.example/live");
    for (const other of ["http://s.example/live2", "http://s.example:8000/live", "http://s.example/live?x=1", "https://s.example/live"]) {
      expect(normaliseStreamAddress(other)).not.toBe(base);
    }
    expect(normaliseStreamAddress("not an address")).toBeNull();
  });
});
