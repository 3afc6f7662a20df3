// User-list benchmark, in the real web view of `orvella` (private Xvfb and demo
// service through the end-to-end harness), with performance.now in the page:
//   - the favourites tab with 2,000 favourites in 20 categories and the history
//     tab with 500 entries over 200 days: the first screenful built, attached and
//     laid out, against the 1,000-tile country answer of the tile benchmark
//     (baseline, same run, same method). Each list starts from the one before it
//     as a user has it, on its first page; the history opened after all favourites
//     were paged in (its first screenful then clears 2,000 tiles) is a figure of its own;
//   - one signed-out add to a file of 2,000 favourites: file-store calls and the
//     bytes written (one write of the whole file), and the time against an add to
//     an empty file.
// Prints figures only.
//
//   node bench/user_lists.mjs [runs]        (programs from build/cmake, or ORVELLA_BUILD_DIR)
import { median, ms as fmt, withWebView } from "./webview.mjs";

const runs = Number(process.argv[2] ?? 5);

/**
 * Builds `groups` as list `kind` into the list of tab `tab` (tab selected first), every page of it;
 * returns [first, ...pages] in ms. The list is left on its first page unless `keepPages`.
 */
const BUILD = `
  const V = window.View;
  async function measure(kind, tab, listId, groups, keepPages = false) {
    await V.switchTab(tab, false);
    const list = document.getElementById(listId);
    list.style.display = '';
    V.listState.currentListKind = kind;
    V.listState.savedBrowseScroll = null;
    V.listState.browseTileIndex = 0;
    V.listState.historyTileIndex = 0;
    const paging = kind === 'country' ? V.listState.browsePaging : kind === 'history' || kind === 'favorites' ? V.listState.historyPaging : null;
    const times = [];
    let t = performance.now();
    let fragment = await V.buildSections(groups, 0);
    while (list.firstChild) list.removeChild(list.firstChild);
    list.appendChild(fragment);
    void list.offsetHeight;
    times.push(performance.now() - t);
    while (paging && paging.built < paging.total) {
      t = performance.now();
      fragment = await V.buildSections(paging.groups, paging.built);
      list.appendChild(fragment);
      void list.offsetHeight;
      times.push(performance.now() - t);
    }
    const built = { times, tiles: list.querySelectorAll('.tile').length, groups: list.querySelectorAll('.newGroup').length };
    // Leave the list as opening it leaves a user's (its first page): the next list of the same tab
    // then clears what a user's would, not every page paged in above.
    if (paging && !keepPages) {
      V.listState.browseTileIndex = 0;
      V.listState.historyTileIndex = 0;
      fragment = await V.buildSections(groups, 0);
      while (list.firstChild) list.removeChild(list.firstChild);
      list.appendChild(fragment);
      void list.offsetHeight;
    }
    return built;
  }
  const entry = (id, extra) => ({ id, n: 'Bench Station ' + id, c: 'Deutschland', r: 'Region 1', ci: 'City', nen: 'Germany',
                                  g: 'pop,rock', l: 1, l2x: 1, lv: 1, idc: 46, shq: id % 3 === 0, u: '', rno: id % 2 === 0, ...extra });
  const country = [];
  for (let g = 0; g < 112; g++) {
    const ch = [];
    for (let s = 0; s < (g === 111 ? 1 : 9); s++) ch.push(entry(g * 10 + s + 1, { rid: g }));
    country.push({ n: g === 0 ? 'ORVML' : 'Region ' + g, rid: g === 0 ? 'ORVML' : g, i: 46, c: 'Deutschland', ch });
  }
  const favourites = [];
  for (let c = 0; c < 20; c++) {
    const ch = [];
    for (let s = 0; s < 100; s++) ch.push(entry(c * 100 + s + 1));
    favourites.push({ n: c === 0 ? ' ' : 'Category ' + c, rid: c, ch, ...(c === 0 ? { totalfavs: 2000 } : {}) });
  }
  // 500 entries over 200 days, grouped by day as the history reader groups them (180 groups, the last one "Some time ago").
  const history = [];
  for (let i = 0; i < 500; i++) {
    const day = Math.min(180, Math.floor((i * 200) / 500));
    if (!history[day]) history[day] = { n: 'Day ' + day, rid: '', g: 'History', ch: [] };
    history[day].ch.push(entry(5000 + i));
  }
  return {
    country: await measure('country', 0, 'browseList', country),
    favourites: await measure('favorites', 1, 'userList', favourites),
    history: await measure('history', 1, 'userList', history),
    // The history opened after every favourites page was paged in: its first screenful also clears those 2,000 tiles.
    afterAllFavourites: (await measure('favorites', 1, 'userList', favourites, true),
                         await measure('history', 1, 'userList', history)),
  };
`;

/** One signed-out add to a file of `size` favourites: time, bridge calls by command, bytes written. */
const ADD = `
  const size = args[0];
  const entries = Array.from({ length: size }, (_, i) => ({ id: 1 + i, n: 'Fav ' + (1 + i), l: 1, l2x: 0, l4x: 0, im: 0, c: 'Deutschland', r: '', lv: 1, u: '' }));
  await OSapi.writeFile('ListCache/favorites.json', JSON.stringify(entries), 'replaceExisting');
  // The list cache reaches the file store through OSapi: count its calls there.
  const calls = {};
  let written = 0;
  const names = ['readFile', 'writeFile', 'deleteFileIn', 'deleteFiles', 'setFileAside'];
  const saved = Object.fromEntries(names.map((n) => [n, OSapi[n]]));
  for (const n of names) {
    OSapi[n] = (...a) => {
      calls[n] = (calls[n] || 0) + 1;
      if (n === 'writeFile') written += String(a[1]).length;
      return saved[n](...a);
    };
  }
  const t = performance.now();
  await ORV.addFavourite({ id: 900000, name: 'Added', logo1x: 1, logo2x: 0, logo4x: 0, bigLogo1x: 0, country: 'Deutschland', region: '', logoVersion: 1, playMode: '' });
  const time = performance.now() - t;
  Object.assign(OSapi, saved);
  return { time, calls, written };
`;

const firsts = (results, key) => results.map((r) => r[key].times[0]);

await withWebView(async (launch) => {
  const lists = [];
  const adds = { 0: [], 2000: [] };
  for (let i = 0; i < runs; i++) {
    const app = await launch(`home-${i}`);
    lists.push(await app.runAsync(BUILD));
    for (const size of [0, 2000]) adds[size].push(await app.runAsync(ADD, size));
    await app.quit();
  }
  const base = median(firsts(lists, "country"));
  const r0 = lists[0];
  console.log(`baseline, country answer: ${r0.country.tiles} tiles; first screenful median ${fmt(base)}`);
  for (const [key, what] of [["favourites", "favourites, 2,000 in 20 categories"], ["history", "history, 500 entries over 200 days"]]) {
    const first = firsts(lists, key);
    const pages = lists.flatMap((r) => r[key].times.slice(1));
    console.log(
      `${what}: ${r0[key].tiles} tiles in ${r0[key].groups} groups, ${r0[key].times.length} page(s); ` +
        `first screenful median ${fmt(median(first))} (min ${fmt(Math.min(...first))}, max ${fmt(Math.max(...first))}; ` +
        `${(median(first) / base).toFixed(2)}× the baseline)` +
        (pages.length ? `; appended page median ${fmt(median(pages))}` : ""),
    );
  }
  const worst = firsts(lists, "afterAllFavourites");
  console.log(
    `history opened after all 2,000 favourites were paged in: first screenful median ${fmt(median(worst))} ` +
      `(min ${fmt(Math.min(...worst))}, max ${fmt(Math.max(...worst))})`,
  );
  for (const size of [0, 2000]) {
    const a = adds[size];
    console.log(
      `signed-out add to a file of ${size}: median ${fmt(median(a.map((x) => x.time)))}; file-store calls ${JSON.stringify(a[0].calls)}; ` +
        `${a[0].written} bytes written`,
    );
  }
  console.log(`add to 2,000 / add to 0: ${(median(adds[2000].map((x) => x.time)) / median(adds[0].map((x) => x.time))).toFixed(2)}×`);
});
