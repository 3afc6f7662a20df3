// Runs inside the page (ORVELLA_TEST_PROBE): the first start stores a mark and relaunches;
// the relaunched copy finds the mark in local storage and exits with status 3.
(async () => {
  const bridge = window.webkit.messageHandlers.orvella;
  if (document.readyState !== "complete") await new Promise((r) => addEventListener("load", r, { once: true }));
  const mark = localStorage.getItem("orvella-probe-mark");
  console.log("orvella-probe start " + (mark || "none"));
  if (!mark) {
    localStorage.setItem("orvella-probe-mark", "kept");
    await bridge.postMessage({ cmd: "process.relaunch" });
  } else {
    await bridge.postMessage({ cmd: "process.exit", args: { code: 3 } });
  }
})();
