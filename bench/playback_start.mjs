// Station-start benchmark: time from a tile click to the audio element's
// "playing" for the demo MP3, HLS and DASH streams, in the real app (private
// Xvfb, null sink, demo service on loopback), and the part of it the client
// spends before the stream is handed over (the station request's round trip
// taken out). Prints medians of 10 starts per kind; never fails on a figure.
//
//   node bench/playback_start.mjs [starts per kind]   (programs from build/cmake, or ORVELLA_BUILD_DIR)
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { median, ms, withWebView } from "./webview.mjs";

const starts = Number(process.argv[2] ?? 10);

/** One start in the page: click the tile, wait for "playing", read the start's marks. */
const START = `
  const [id] = arguments;
  const media = document.getElementById('orvellaPlayer');
  const tile = document.querySelector('#browseList .tile[data-id="' + id + '"]');
  performance.clearMarks();
  const playing = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no "playing" within 20 s')), 20000);
    const on = () => {
      if ((media.currentSrc || media.src).endsWith('blank.mp3')) return;
      clearTimeout(timer);
      media.removeEventListener('playing', on);
      resolve(performance.now());
    };
    media.addEventListener('playing', on);
  });
  const t0 = performance.now();
  tile.click();
  const t1 = await playing;
  const at = (name) => performance.getEntriesByName('orvella:' + name).at(-1)?.startTime ?? NaN;
  return { total: t1 - t0, handover: at('handover') - t0, roundTrip: at('answer') - at('request') };
`;

await withWebView(async (launch, dir) => {
  const app = await launch("home");
  const ids = (await app.run(`return Array.from(document.querySelectorAll('#browseList .tile')).map((t) => t.dataset.id)`)).join(",");
  const rows = JSON.parse(
    execFileSync("sqlite3", ["-readonly", "-json", join(dir, "service.db"), `SELECT id, stream FROM station WHERE id IN (${ids})`], {
      encoding: "utf8",
    }),
  );
  const kinds = [
    ["MP3", (s) => s.endsWith("/live.mp3")],
    ["HLS", (s) => s.includes(".m3u8")],
    ["DASH", (s) => s.includes(".mpd")],
  ];
  for (const [kind, test] of kinds) {
    const pair = rows.filter((r) => test(r.stream)).slice(0, 2);
    if (pair.length < 2) {
      console.log(`${kind}: fewer than two ${kind} stations on the first screen; skipped`);
      continue;
    }
    const runs = [];
    for (let i = 0; i < starts; i++) {
      runs.push(await app.runAsync(START, pair[i % 2].id));
      await new Promise((r) => setTimeout(r, 500));
    }
    const client = runs.map((r) => r.handover - r.roundTrip);
    console.log(
      `${kind}: click → "playing" median ${ms(median(runs.map((r) => r.total)))} (min ${ms(Math.min(...runs.map((r) => r.total)))}, ` +
        `max ${ms(Math.max(...runs.map((r) => r.total)))}; first start ${ms(runs[0].total)}); ` +
        `click → stream handed over median ${ms(median(runs.map((r) => r.handover)))}, of which station request ` +
        `${ms(median(runs.map((r) => r.roundTrip)))} and client ${ms(median(client))} (first start ${ms(client[0])})`,
    );
  }
  await app.quit();
});
