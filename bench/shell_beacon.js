// Injected into the page for the start-up benchmark (the shell's ORVELLA_TEST_PROBE, or a
// <script> at the end of the body for the baseline browser). Prints epoch milliseconds of
// the page's load event and of its first rendered frame, once both have happened.
(() => {
  const t0 = performance.timeOrigin;
  let firstFrame = 0;
  requestAnimationFrame(() => (firstFrame = t0 + performance.now()));
  const report = () => {
    const nav = performance.getEntriesByType("navigation")[0];
    const fcp = performance.getEntriesByName("first-contentful-paint")[0];
    const send = () => {
      if (!firstFrame) return requestAnimationFrame(send);
      console.log("orvella-bench " + JSON.stringify({
        load: t0 + (nav && nav.loadEventStart ? nav.loadEventStart : performance.now()),
        frame: fcp ? Math.min(firstFrame, t0 + fcp.startTime) : firstFrame,
      }));
    };
    send();
  };
  if (document.readyState === "complete") report();
  else addEventListener("load", report, { once: true });
})();
