#!/usr/bin/env bash
# Starts the real executable (run under xvfb-run and dbus-run-session): the page loads from
# the embedded table, calls the bridge and exits through it; the report is checked here.
set -euo pipefail
exe=$1 tests=$2
home=$(mktemp -d)
server=""
cleanup() { [ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$home" 2>/dev/null || true; }
trap cleanup EXIT
export XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache

node "$tests/echo_server.js" >"$home/port" &
server=$!
for _ in $(seq 100); do [ -s "$home/port" ] && break; sleep 0.1; done
port=$(cat "$home/port")
export ORVELLA_SITE_URL=http://127.0.0.1:$port/ ORVELLA_STATUS_URL=http://127.0.0.1:$port/status.php

# A bad build setting fails while building the configuration: one line, status 101.
status=0
ORVELLA_SITE_URL=not-an-address "$exe" >"$home/bad.out" 2>&1 || status=$?
[ "$status" = 101 ] || { echo "bad address: status $status"; cat "$home/bad.out"; exit 1; }
grep -q "building the application context failed during creation" "$home/bad.out"

# The desktop's languages reach the page as the message catalogues read them: LANGUAGE's list, then LANG.
ORVELLA_TEST_PROBE=$tests/smoke_probe.js env -u LC_ALL -u LC_MESSAGES LANG=de_DE.UTF-8 LANGUAGE=nb:fr \
  timeout 90 "$exe" >"$home/out" 2>"$home/err" || {
  echo "orvella exited with $?"; cat "$home/out" "$home/err"; exit 1; }
report=$(cat "$home/out" "$home/err" | grep -o 'orvella-probe .*' | head -1 | cut -d' ' -f2- || true)
[ -n "$report" ] || { echo "no probe report"; cat "$home/out" "$home/err"; exit 1; }

REPORT=$report PORT=$port STATE=$XDG_CONFIG_HOME/net.orvella/.window-state.json DATA=$XDG_DATA_HOME/net.orvella node -e '
  const fs = require("fs"), assert = require("assert/strict");
  const r = JSON.parse(process.env.REPORT);
  assert.equal(r.location, "app://main/index.html");
  const base = `http://127.0.0.1:${process.env.PORT}/`;
  assert.deepEqual(r.config, { siteUrl: base, statusUrl: base + "status.php",
    updateUrl: r.config.updateUrl, version: "6.5.2", identifier: "net.orvella", name: "Orvella", automation: false,
    updates: r.config.updates, desktopLanguages: ["nb", "fr", "de_DE.UTF-8"] });
  assert.equal(typeof r.config.updates, "boolean");
  assert.deepEqual(r.size, [1030, 720]);
  assert.deepEqual(r.info, { ok: { name: "Orvella", version: "6.5.2", identifier: "net.orvella", shellVersion: "6.5.2" } });
  assert.match(r.greet.ok, /^Hello, smoke!/);
  assert.equal(r.greetWithout.error, "invalid argument: name must be a text");
  assert.equal(r.openFile.error, "permission denied: opener.open");
  assert.equal(r.probeWithArgs.error, "permission denied: command.execute");
  assert.equal(r.notJson, "invalid argument: a message is {cmd, args}");
  assert.equal(r.csp, "media-src *");
  assert.equal(r.missing, 404);
  assert.deepEqual(r.visible, { ok: true });
  assert.deepEqual(r.saved, { ok: null });
  const echo = r.echo.ok, sent = JSON.parse(echo.body);
  assert.equal(echo.status, 200); assert.equal(echo.statusText, "OK"); assert.equal(echo.url, base + "echo?q=1");
  assert.equal(echo.headers["x-echo"], "yes");
  assert.equal(sent.method, "POST"); assert.equal(sent.body, "a=1&b=%C3%A9"); assert.equal(sent.headers["x-probe"], "1");
  assert.equal(sent.headers["user-agent"], r.userAgent);
  assert.deepEqual(r.cancelled, { cancel: { ok: null }, fetch: { error: "cancelled" } });
  assert.equal(r.corsRead, 200);
  assert.deepEqual(r.bigBodies, [614400, 614400, 614400, 614400]);
  assert.equal(r.foreignFrame, "refused");
  assert.equal(r.deep.error, "invalid argument: message nested too deeply");
  assert.equal(r.crlfMethod.error, "invalid argument: method must be an HTTP token");
  assert.deepEqual(r.frames.sandboxed, { webkit: "undefined", parent: "blocked", forged: "no answer" });
  // A same-origin frame reaches only the top frame object, as any same-origin script can.
  assert.deepEqual(r.frames.sameOrigin, { webkit: "undefined", parent: "object", forged: "no answer" });
  assert.equal(typeof r.dpkg.ok.code, "number"); assert.equal(typeof r.dpkg.ok.stdout, "string");
  const state = JSON.parse(fs.readFileSync(process.env.STATE, "utf8")).main;
  assert.equal(state.width, 1030); assert.equal(state.height, 720); assert.equal(state.visible, true);
  assert.equal(fs.statSync(process.env.DATA).mode & 0o777, 0o700);
'
# A saved placement is restored at the next start (size here: Xvfb has no window manager
# to honour maximize or moves).
printf '{"main": {"width": 900, "height": 600, "visible": true}}' >"$XDG_CONFIG_HOME/net.orvella/.window-state.json"
ORVELLA_TEST_PROBE=$tests/smoke_probe.js timeout 90 "$exe" >"$home/out2" 2>&1 || { echo "restart failed"; cat "$home/out2"; exit 1; }
grep -q 'orvella-probe .*"size":\[900,600\]' "$home/out2" || { echo "size not restored"; grep orvella-probe "$home/out2"; exit 1; }

echo "smoke start: ok"
[ -z "${ORVELLA_SMOKE_VERBOSE:-}" ] || echo "$report"
