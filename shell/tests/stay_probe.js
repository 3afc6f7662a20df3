// Runs inside the first copy (ORVELLA_TEST_PROBE): hides the window, reports "ready", then
// reports "shown" if anything ever makes the window visible again.
(async () => {
  const bridge = window.webkit.messageHandlers.orvella;
  if (document.readyState !== "complete") await new Promise((r) => addEventListener("load", r, { once: true }));
  await bridge.postMessage({ cmd: "window.hide" });
  console.log("orvella-probe ready");
  setInterval(async () => {
    if ((await bridge.postMessage({ cmd: "window.isVisible" })).ok) console.log("orvella-probe shown");
  }, 50);
})();
