// Injected into the real app for the start-up benchmark (the shell's ORVELLA_TEST_PROBE).
// Prints epoch milliseconds of the first frame that holds station tiles in the browse
// list, and of each start step's mark ("orvella:<step>", set by the client's boot), with
// the web view's own steps before them (entry page and client script received, document parsed).
(() => {
  const t0 = performance.timeOrigin;
  const hasTiles = () => !!document.querySelector("#browseList .tile");
  const report = (frame) => {
    // The web view's own steps first: the entry page and the client script received, the document parsed.
    const nav = performance.getEntriesByType("navigation")[0];
    const script = performance.getEntriesByType("resource").find((r) => /\/system\/app(\?|$)/.test(r.name));
    const own = [["page received", nav && nav.responseEnd], ["script received", script && script.responseEnd],
      ["document parsed", nav && nav.domInteractive]].filter(([, t]) => t > 0).map(([name, t]) => [name, t0 + t]);
    const marks = own.concat(performance.getEntriesByType("mark")
      .filter((m) => m.name.startsWith("orvella:"))
      .map((m) => [m.name.slice("orvella:".length), t0 + m.startTime]))
      .sort((a, b) => a[1] - b[1]);
    console.log("orvella-bench " + JSON.stringify({ origin: t0, list: frame, marks }));
  };
  // The frame in which the tiles are first drawn: the next animation frame after they exist.
  const painted = () => requestAnimationFrame(() => {
    const frame = t0 + performance.now();
    setTimeout(() => report(frame), 0);
  });
  if (hasTiles()) return painted();
  const watch = new MutationObserver(() => {
    if (!hasTiles()) return;
    watch.disconnect();
    painted();
  });
  watch.observe(document, { childList: true, subtree: true });
})();
