// Injected into the real app for the start-up benchmark (the shell's ORVELLA_TEST_PROBE).
// Prints epoch milliseconds of the first frame that holds station tiles in the browse
// list, and of each start step's mark ("orvella:<step>", set by the client's boot).
(() => {
  const t0 = performance.timeOrigin;
  const hasTiles = () => !!document.querySelector("#browseList .tile");
  const report = (frame) => {
    const marks = performance.getEntriesByType("mark")
      .filter((m) => m.name.startsWith("orvella:"))
      .map((m) => [m.name.slice("orvella:".length), t0 + m.startTime]);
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
