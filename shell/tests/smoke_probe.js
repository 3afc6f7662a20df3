// Runs inside the real page (ORVELLA_TEST_PROBE): exercises the bridge, prints one report
// line on the console (written to stdout in probe mode) and exits through the bridge.
(async () => {
  const bridge = window.webkit.messageHandlers.orvella;
  const call = (cmd, args) =>
    bridge.postMessage({ cmd, args }).then((r) => ({ ok: r.ok }), (e) => ({ error: String(e && e.message || e) }));
  if (document.readyState !== "complete") await new Promise((r) => addEventListener("load", r, { once: true }));
  const page = await fetch("/index.html");
  const report = {
    location: location.href,
    config: window.__ORVELLA__,
    size: [innerWidth, innerHeight],
    info: await call("app.info"),
    greet: await call("greet", { name: "smoke" }),
    greetWithout: await call("greet", {}),
    openFile: await call("opener.open", { url: "file:///etc/passwd" }),
    probeWithArgs: await call("command.execute", { name: "dpkg-exists", args: ["-r", "orvella"] }),
    notJson: await bridge.postMessage("hello").then(() => "answered", (e) => String(e.message || e)),
    csp: page.headers.get("content-security-policy"),
    missing: (await fetch("/no/such/file.js")).status,
    visible: await call("window.isVisible"),
    saved: await call("windowState.save", { flags: 63 }),
    userAgent: navigator.userAgent,
    echo: await call("http.fetch", {
      id: "post", url: window.__ORVELLA__.siteUrl + "echo?q=1", method: "POST",
      headers: { "Content-Type": "application/x-www-form-urlencoded", "X-Probe": "1" }, body: "a=1&b=%C3%A9",
    }),
    cancelled: await (async () => {
      const slow = call("http.fetch", { id: 7, url: window.__ORVELLA__.siteUrl + "slow" });
      await new Promise((r) => setTimeout(r, 100));
      const cancel = await call("http.cancel", { id: 7 });
      return { cancel, fetch: await slow };
    })(),
    // Large answers one after another (station lists run to half a megabyte).
    bigBodies: await (async () => {
      const sizes = [];
      for (let i = 0; i < 4; i++) {
        const r = await call("http.fetch", { id: "big" + i, url: window.__ORVELLA__.siteUrl + "big" });
        sizes.push(r.ok ? r.ok.body.length : r.error);
      }
      return sizes;
    })(),
    dpkg: await call("command.execute", { name: "dpkg-exists" }),
    // The page's own cross-origin read of a server that sends no CORS headers.
    corsRead: await fetch(window.__ORVELLA__.siteUrl + "echo").then((r) => r.status, (e) => "blocked: " + e),
    // A frame of another origin is never loaded (it could reach the bridge).
    foreignFrame: await (async () => {
      const frame = document.createElement("iframe");
      const loaded = new Promise((r) => { frame.onload = r; setTimeout(r, 3000); });
      frame.src = window.__ORVELLA__.siteUrl + "frame.html";
      document.body.appendChild(frame);
      await loaded;
      const seen = await call("http.fetch", { id: "seen", url: window.__ORVELLA__.siteUrl + "seen" });
      return JSON.parse(seen.ok.body).filter((p) => p.startsWith("/frame")).length ? "loaded" : "refused";
    })(),
  };
  console.log("orvella-probe " + JSON.stringify(report));
  await call("process.exit", { code: 0 });
})();
