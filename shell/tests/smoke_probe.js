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
    // Bounds and the method check on the real path (page world, relay, shell).
    deep: await call("greet", { name: JSON.parse("[".repeat(6000) + "]".repeat(6000)) }),
    crlfMethod: await call("http.fetch", {
      id: "crlf", url: window.__ORVELLA__.siteUrl + "echo", method: "GET /x HTTP/1.1\r\nX-Injected: 1\r\n\r\nGET",
    }),
    // Frames of the app's own page: none has a bridge of its own, and a call forged on the
    // relay's event in a frame gets no answer. A sandboxed frame cannot reach the top's.
    frames: await (async () => {
      const body = `<script>(async () => {
        const out = { webkit: typeof window.webkit };
        try { out.parent = typeof parent.webkit; } catch (e) { out.parent = "blocked"; }
        out.forged = await new Promise((resolve) => {
          document.addEventListener("orvella-bridge-reply", (e) => resolve("answered: " + e.detail));
          document.dispatchEvent(new CustomEvent("orvella-bridge-call", { detail: '1 {"cmd":"app.info"}' }));
          setTimeout(() => resolve("no answer"), 500);
        });
        if (window.webkit) out.call = await window.webkit.messageHandlers.orvella.postMessage({ cmd: "app.info" }).then(() => "answered", (e) => String(e));
        parent.postMessage({ probe: NAME, out }, "*");
      })();<\/script>`;
      const run = (name, sandbox) => new Promise((resolve) => {
        const listener = (event) => {
          if (event.data && event.data.probe === name) { removeEventListener("message", listener); resolve(event.data.out); }
        };
        addEventListener("message", listener);
        const frame = document.createElement("iframe");
        if (sandbox) frame.setAttribute("sandbox", sandbox);
        frame.srcdoc = body.replace("NAME", JSON.stringify(name));
        document.body.appendChild(frame);
        setTimeout(() => resolve("no report"), 5000);
      });
      return { sandboxed: await run("sandboxed", "allow-scripts"), sameOrigin: await run("same-origin", "") };
    })(),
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
