#!/usr/bin/env node
// A stand-in for the community station directory's public JSON API on 127.0.0.1, for the
// package test and the sync benchmark: the server list, the station count and the paged
// station list (limit, offset, hidebroken, ordered by station id, with an ETag). With
// --stream, each station's stream address is served here too, with that MP3 file's sound.
//   node scripts/directory-fixture.mjs [--stations N] [--delay-ms MS] [--favicon FILE.png]
//                                      [--stream FILE.mp3]
// Prints the port it listens on as its first line.
import http from "node:http";
import crypto from "node:crypto";
import fs from "node:fs";

const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const count = arg("--stations", 40);
const delayMs = arg("--delay-ms", 0);
const faviconAt = process.argv.indexOf("--favicon");
const favicon = faviconAt > 0 ? fs.readFileSync(process.argv[faviconAt + 1]) : null;
const streamAt = process.argv.indexOf("--stream");
const stream = streamAt > 0 ? fs.readFileSync(process.argv[streamAt + 1]) : null;
// Without a stream of its own, the addresses name a port where nothing listens.
const streamBase = stream ? "{base}" : "http://127.0.0.1:1/";

const countries = [
  ["DE", "Berlin"], ["FR", "Île-de-France"], ["GB", "England"], ["US", "California"],
  ["JP", "Tokyo"], ["BR", "São Paulo"], ["IT", "Lazio"], ["ES", "Madrid"],
];
const tags = ["jazz", "news", "pop", "rock", "classical", "talk", "electronic", "country"];
const stations = [];
for (let i = 0; i < count; i++) {
  const [cc, state] = countries[i % countries.length];
  const uuid = `00000000-0000-4000-8000-${String(i).padStart(12, "0")}`;
  stations.push({
    stationuuid: uuid,
    name: `Fixture Station ${i + 1}`,
    url: `${streamBase}streams/${i}.mp3`,
    url_resolved: `${streamBase}streams/${i}.mp3`,
    homepage: `https://radio${i}.example/`,
    favicon: favicon ? "{base}favicon.png" : "",
    tags: `${tags[i % tags.length]},${tags[(i + 3) % tags.length]}`,
    countrycode: cc,
    state,
    codec: "MP3",
    bitrate: 128,
    hls: 0,
    lastcheckok: 1,
    votes: count - i,
    clickcount: i % 100,
    lastchangetime: "2026-12-01 10:00:00",
  });
}
stations.sort((a, b) => (a.stationuuid < b.stationuuid ? -1 : 1));

const server = http.createServer((req, res) => {
  const url = new URL(req.url, "http://127.0.0.1");
  const json = (value) => {
    const body = JSON.stringify(value);
    const etag = `"${crypto.createHash("sha1").update(body).digest("hex")}"`;
    if (req.headers["if-none-match"] === etag) {
      res.writeHead(304, { ETag: etag });
      return res.end();
    }
    res.writeHead(200, { "Content-Type": "application/json", ETag: etag });
    res.end(body);
  };
  if (url.pathname === "/json/servers") return json([{ name: `127.0.0.1:${server.address().port}` }]);
  if (url.pathname === "/json/stats") return json({ stations: stations.length, stations_broken: 0 });
  if (url.pathname === "/favicon.png" && favicon) {
    res.writeHead(200, { "Content-Type": "image/png", ETag: '"icon"' });
    return res.end(favicon);
  }
  if (stream && /^\/streams\/\d+\.mp3$/.test(url.pathname)) {
    res.writeHead(200, { "Content-Type": "audio/mpeg", "Content-Length": stream.length });
    return res.end(stream);
  }
  if (url.pathname === "/json/stations") {
    const limit = Number(url.searchParams.get("limit") ?? 100000);
    const offset = Number(url.searchParams.get("offset") ?? 0);
    const base = `http://127.0.0.1:${server.address().port}/`;
    const page = stations.slice(offset, offset + limit).map((s) => ({
      ...s,
      url: s.url.replace("{base}", base),
      url_resolved: s.url_resolved.replace("{base}", base),
      favicon: s.favicon.replace("{base}", base),
    }));
    return setTimeout(() => json(page), delayMs);
  }
  res.writeHead(404);
  res.end();
});
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
