// Runs inside the page (ORVELLA_TEST_PROBE): opens a station list for import three times
// through the bridge, and once more while the first dialog is open, logging each answer.
(async () => {
  if (document.readyState !== "complete") await new Promise((r) => addEventListener("load", r, { once: true }));
  const bridge = window.webkit.messageHandlers.orvella;
  const pick = () =>
    bridge.postMessage({ cmd: "files.pickImport", args: {} }).then((r) => "ok " + JSON.stringify(r.ok), (e) => "error " + String((e && e.message) || e));
  console.log("orvella-probe ready");
  for (let n = 1; n <= 3; n++) {
    const first = pick();
    if (n === 1) {
      // A second pick while the dialog is open is refused; the open one goes on.
      await new Promise((r) => setTimeout(r, 500));
      console.log("orvella-probe busy=" + (await pick()));
    }
    console.log(`orvella-probe pick${n}=` + (await first));
  }
})();
