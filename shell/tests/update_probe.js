// Runs inside the page (ORVELLA_TEST_PROBE): checks for an update, downloads and installs it
// through the bridge, and logs each step's answer (or refusal) on one line.
(async () => {
  if (document.readyState !== "complete") await new Promise((r) => addEventListener("load", r, { once: true }));
  const bridge = window.webkit.messageHandlers.orvella;
  const call = (cmd, args = {}) =>
    bridge.postMessage({ cmd, args }).then((r) => "ok " + JSON.stringify(r.ok), (e) => "error " + String(e && e.message || e));
  const check = await call("updater.check", { target: "linux-deb" });
  const download = await call("updater.download");
  const install = await call("updater.install");
  console.log("orvella-update " + JSON.stringify({ check, download, install }));
})();
