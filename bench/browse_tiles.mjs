// Tile-list benchmark: `buildSections` on a 1,000-tile country answer (111
// sections of 9 stations and one of 1), first screenful and each appended page, built and
// attached to the browse list with layout forced. Measured in happy-dom (node)
// and in the real web view of `orvella` (under a private Xvfb, through the
// end-to-end harness), with performance.now in the page. Prints figures only.
//
//   node bench/browse_tiles.mjs [runs]        (programs from build/cmake, or ORVELLA_BUILD_DIR)
import { join } from "node:path";
import { median, ms as fmt, root, withWebView } from "./webview.mjs";

const runs = Number(process.argv[2] ?? 5);

/** The page script: builds every page of the answer, returns [first, ...appended] in ms. */
const MEASURE = `
  const groups = [];
  for (let g = 0; g < 112; g++) {
    const ch = [];
    for (let s = 0; s < (g === 111 ? 1 : 9); s++) {
      const id = g * 10 + s + 1;
      ch.push({ id, n: 'Bench Station ' + id, c: 'Deutschland', r: 'Region ' + g, ci: 'City', nen: 'Germany',
                g: 'pop,rock', l: 1, l2x: 1, lv: 1, idc: 46, rid: g, shq: s % 3 === 0, u: '', rno: s % 2 === 0 });
    }
    groups.push({ n: g === 0 ? 'ORVML' : 'Region ' + g, rid: g === 0 ? 'ORVML' : g, i: 46, c: 'Deutschland', ch });
  }
  const V = window.View;
  const list = document.getElementById('browseList');
  V.listState.currentListKind = 'country';
  V.listState.savedBrowseScroll = null;
  V.listState.browseTileIndex = 0;
  const times = [];
  let t = performance.now();
  let fragment = await V.buildSections(groups, 0);
  while (list.firstChild) list.removeChild(list.firstChild);
  list.appendChild(fragment);
  void list.offsetHeight;
  times.push(performance.now() - t);
  while (V.listState.browsePaging.built < V.listState.browsePaging.total) {
    t = performance.now();
    fragment = await V.buildSections(groups, V.listState.browsePaging.built);
    list.appendChild(fragment);
    void list.offsetHeight;
    times.push(performance.now() - t);
  }
  return { times, tiles: list.querySelectorAll('.tile').length, width: window.innerWidth };
`;

function report(where, results) {
  const first = results.map((r) => r.times[0]);
  const pages = results.flatMap((r) => r.times.slice(1));
  const r0 = results[0];
  console.log(
    `${where}: ${r0.tiles} tiles in ${r0.times.length} pages at ${r0.width} px; ` +
      `first screenful median ${fmt(median(first))} (min ${fmt(Math.min(...first))}, max ${fmt(Math.max(...first))}); ` +
      `appended page median ${fmt(median(pages))} (max ${fmt(Math.max(...pages))}); ` +
      `whole list median ${fmt(median(results.map((r) => r.times.reduce((a, b) => a + b, 0))))}`,
  );
}

async function inHappyDom() {
  const { Window } = await import(join(root, "client/node_modules/happy-dom/lib/index.js"));
  const esbuild = await import(join(root, "client/node_modules/esbuild/lib/main.js"));
  const window = new Window({ width: 1030, height: 720, url: "app://main/" });
  const html = (await import("node:fs")).readFileSync(join(root, "client/static/index.html"), "utf8");
  window.document.body.innerHTML = html.slice(html.indexOf(">", html.indexOf("<body")) + 1, html.lastIndexOf("</body>"));
  const bundle = await esbuild.build({
    stdin: {
      contents: `import { buildSections } from "./src/views/tiles"; import { listState } from "./src/views/listState";
                 window.View = { buildSections, listState };`,
      resolveDir: join(root, "client"),
      loader: "ts",
    },
    bundle: true,
    write: false,
    format: "iife",
  });
  for (const name of ["window", "document", "localStorage", "navigator", "Image", "performance"]) {
    globalThis[name] = name === "window" ? window : window[name];
  }
  new Function(bundle.outputFiles[0].text)();
  const results = [];
  for (let i = 0; i < runs; i++) results.push(await new Function(`return (async () => {${MEASURE}})()`)());
  report("happy-dom", results);
  await window.happyDOM.close();
}

async function inWebView() {
  await withWebView(async (launch) => {
    const results = [];
    for (let i = 0; i < runs; i++) {
      const app = await launch(`home-${i}`);
      results.push(await app.runAsync(MEASURE));
      await app.quit();
    }
    report("web view", results);
  });
}

await inHappyDom();
await inWebView();
