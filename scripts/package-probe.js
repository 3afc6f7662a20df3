// Runs inside the installed player's page (ORVELLA_TEST_PROBE, scripts/test-package): waits
// until the start list shows a station of the directory, or a notice, and reports which, plays it as a
// click on its tile does and reports when the page says it plays and the stream's time has
// moved on, keeps it playing while the test listens to the sound device, then exits
// through the bridge. Every report is one line "orvella-probe <what> <json>".
(async () => {
  const bridge = window.webkit.messageHandlers.orvella;
  const report = (what, value) => console.log(`orvella-probe ${what} ${JSON.stringify(value)}`);
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  // The first truthy value of `test` within `ms`, else null.
  const until = async (test, ms) => {
    const end = Date.now() + ms;
    for (;;) {
      const value = test();
      if (value) return value;
      if (Date.now() > end) return null;
      await pause(200);
    }
  };
  const name = (tile) => /Fixture Station \d+/.exec(tile.textContent)?.[0];
  // The notice box when it is on show (a service without stations says why there).
  const notice = () => {
    const title = document.getElementById("notificationTitle");
    if (!title || !title.textContent || !title.getClientRects().length) return null;
    const body = document.getElementById("notificationBody");
    return { title: title.textContent, text: body ? body.textContent : "" };
  };
  let tile = null;
  await until(() => {
    tile = Array.from(document.querySelectorAll("#browseList .tile")).find(name);
    return tile || notice();
  }, 60000);
  report("shown", {
    shown: tile ? name(tile) : "",
    notice: notice(),
    siteUrl: window.__ORVELLA__.siteUrl,
  });
  if (tile) {
    tile.scrollIntoView({ block: "center" });
    tile.click();
    const audio = () => document.getElementById("orvellaPlayer");
    const state = () => {
      const a = audio();
      return {
        state: ["Paused", "Playing", "Buffering", "Failed"][window.ORV.mediaState()] ?? null,
        name: document.getElementById("radioname")?.textContent ?? "",
        src: a ? a.currentSrc || a.src : "",
        paused: a ? a.paused : true,
        time: a ? a.currentTime : -1,
      };
    };
    const started = await until(() => {
      const s = state();
      return s.state === "Playing" && !s.paused && s.time > 0 && s;
    }, 30000);
    const moving = started && (await until(() => {
      const s = state();
      return s.time >= started.time + 2 && s;
    }, 30000));
    report("playing", moving || state());
    // The test records the sink now; the stream goes on for twelve seconds of its own time.
    if (moving) await until(() => state().time >= moving.time + 12 || state().paused, 30000);
    report("ended", state());
  }
  await bridge.postMessage({ cmd: "process.exit", args: { code: 0 } });
})();
