// Runs inside the page (ORVELLA_TEST_PROBE): turns the close intercept on; the first user
// close arrives as "orvella:close-requested" (the window stays), after which the page turns
// the intercept off so the next user close really closes.
(async () => {
  const bridge = window.webkit.messageHandlers.orvella;
  if (document.readyState !== "complete") await new Promise((r) => addEventListener("load", r, { once: true }));
  addEventListener("orvella:close-requested", async () => {
    const visible = (await bridge.postMessage({ cmd: "window.isVisible" })).ok;
    await bridge.postMessage({ cmd: "window.setCloseIntercept", args: { enabled: false } });
    console.log("orvella-probe close-requested visible=" + visible);
  });
  await bridge.postMessage({ cmd: "window.setCloseIntercept", args: { enabled: true } });
  console.log("orvella-probe ready");
})();
