// Opens the popup on the local test page, gives it time to report, then ends the app.
(async () => {
  const call = (cmd, args) =>
    window.webkit.messageHandlers.orvella.postMessage({ cmd, args }).then(
      (r) => ({ ok: r && r.ok }),
      (e) => ({ error: String(e.message || e) }),
    );
  const page = window.__ORVELLA__.siteUrl + "page";
  console.log("orvella-popup-open " + JSON.stringify(await call("popup.open", { url: page })));
  await new Promise((resolve) => setTimeout(resolve, 4000));
  console.log("orvella-popup-close " + JSON.stringify(await call("popup.close", {})));
  await call("process.exit", { code: 0 });
})();
