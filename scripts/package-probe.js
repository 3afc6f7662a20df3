// Runs inside the installed player's page (ORVELLA_TEST_PROBE, scripts/test-package): waits
// until the start list shows a station of the directory, prints which and what the page was
// configured with, and exits through the bridge.
(async () => {
  const bridge = window.webkit.messageHandlers.orvella;
  const started = Date.now();
  let shown = "";
  while (!shown && Date.now() - started < 60000) {
    const m = /Fixture Station \d+/.exec(document.body ? document.body.innerText : "");
    if (m) shown = m[0];
    else await new Promise((r) => setTimeout(r, 200));
  }
  console.log("orvella-probe " + JSON.stringify({ shown, siteUrl: window.__ORVELLA__.siteUrl }));
  await bridge.postMessage({ cmd: "process.exit", args: { code: 0 } });
})();
