// Opens the popup on the local test page, waits until it has reported, then ends the app.
(async () => {
  const call = (cmd, args) =>
    window.webkit.messageHandlers.orvella.postMessage({ cmd, args }).then(
      (r) => ({ ok: r && r.ok }),
      (e) => ({ error: String(e.message || e) }),
    );
  const page = window.__ORVELLA__.siteUrl + "page";
  console.log("orvella-popup-open " + JSON.stringify(await call("popup.open", { url: page })));
  // Wait until the popup page has sent both reports (at most 30 s).
  for (let i = 0; i < 150; i++) {
    const r = await call("http.fetch", { id: "done-" + i, url: window.__ORVELLA__.siteUrl + "done", method: "GET", headers: {} });
    if (r.ok && r.ok.body === "yes") break;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  console.log("orvella-popup-close " + JSON.stringify(await call("popup.close", {})));
  await call("process.exit", { code: 0 });
})();
