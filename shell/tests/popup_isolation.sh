#!/usr/bin/env bash
# The popup window under the real executable (run under xvfb-run and dbus-run-session): the
# main page opens a local page in it; that page tells a local server what it can see of the
# shell. It must see no bridge, no message handlers and no page configuration, may play
# sound without a user gesture, and may not be navigated to the app's own documents.
set -euo pipefail
exe=$1
home=$(mktemp -d)
server=""
cleanup() { [ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$home" 2>/dev/null || true; }
trap cleanup EXIT
export XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache

# /page reports what it sees to /report, then tries to load the app itself; /report lines
# go to the report file.
REPORT=$home/report node -e '
  const http = require("http"), fs = require("fs");
  const page = `<!doctype html><title>Isolation probe</title><script>
    const seen = { webkit: typeof window.webkit,
                   handler: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.orvella),
                   config: typeof window.__ORVELLA__, location: location.href };
    new Audio("/silence.wav").play().then(() => "played", (e) => e.name)
      .then((play) => fetch("/report?" + encodeURIComponent(JSON.stringify({ ...seen, play }))))
      .then(() => {
        // Reported only if the page is still this one after trying to leave for the app.
        setTimeout(() => fetch("/report?" + encodeURIComponent(JSON.stringify({ after: location.href }))), 1500);
        location.href = "app://main/index.html";
      });
  </script>`;
  // One second of 8 kHz 16-bit mono silence.
  const wav = Buffer.alloc(44 + 16000);
  wav.write("RIFF", 0); wav.writeUInt32LE(36 + 16000, 4); wav.write("WAVEfmt ", 8);
  wav.writeUInt32LE(16, 16); wav.writeUInt16LE(1, 20); wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(8000, 24); wav.writeUInt32LE(16000, 28); wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34); wav.write("data", 36); wav.writeUInt32LE(16000, 40);
  const server = http.createServer((req, res) => {
    if (req.url === "/silence.wav") { res.setHeader("Content-Type", "audio/wav"); return res.end(wav); }
    if (req.url.startsWith("/report?")) fs.appendFileSync(process.env.REPORT, decodeURIComponent(req.url.slice(8)) + "\n");
    // The main page asks whether both reports are in; sound may take seconds to start on a busy machine.
    if (req.url === "/done") {
      const lines = fs.existsSync(process.env.REPORT) ? fs.readFileSync(process.env.REPORT, "utf8").trim().split("\n") : [];
      return res.end(lines.length >= 2 ? "yes" : "no");
    }
    res.setHeader("Content-Type", req.url === "/page" ? "text/html" : "text/plain");
    res.end(req.url === "/page" ? page : "");
  });
  server.listen(0, "127.0.0.1", () => console.log(server.address().port));
' >"$home/port" &
server=$!
for _ in $(seq 100); do [ -s "$home/port" ] && break; sleep 0.1; done
port=$(cat "$home/port")
export ORVELLA_SITE_URL=http://127.0.0.1:$port/ ORVELLA_STATUS_URL=http://127.0.0.1:$port/status.php

ORVELLA_TEST_PROBE=$(dirname "$0")/popup_probe.js timeout 60 "$exe" >"$home/out" 2>&1 || {
  echo "orvella exited with $?"; cat "$home/out"; exit 1; }
grep -q 'orvella-popup-open {"ok":null}' "$home/out" || { echo "popup.open failed"; grep orvella-popup "$home/out"; exit 1; }
grep -q 'orvella-popup-close {"ok":null}' "$home/out" || { echo "popup.close failed"; grep orvella-popup "$home/out"; exit 1; }
[ -s "$home/report" ] || { echo "the popup page never reported"; exit 1; }

PORT=$port node -e '
  const assert = require("assert/strict");
  const lines = require("fs").readFileSync(process.argv[1], "utf8").trim().split("\n").map(JSON.parse);
  const page = `http://127.0.0.1:${process.env.PORT}/page`;
  assert.deepEqual(lines[0], { webkit: "undefined", handler: "undefined", config: "undefined", location: page, play: "played" });
  assert.deepEqual(lines[1], { after: page }, "the popup stays off the app documents");
' "$home/report"
echo "popup isolation: ok"
