#!/usr/bin/env bash
# The page's saves (run under xvfb-run and dbus-run-session). With the desktop's save dialog:
# the save waits while the dialog is open and ends "cancelled" when the user closes it.
# With the test folder (automation only): the file lands under a safe name, and a second
# save of the same name ends "failed" instead of replacing the file.
set -euo pipefail
exe=$1 tests=$2 close_tool=$3
. "$(dirname "$0")/probe_lib.sh"
export HOME=$home LANG=C LANGUAGE=C GTK_USE_PORTAL=0

# 1. The save dialog.
ORVELLA_TEST_PROBE=$tests/download_probe.js "$exe" >"$home/log" 2>&1 &
pid=$!
wait_for "orvella-probe ready"
for _ in $(seq 300); do xwininfo -root -tree | grep -q '"Save File"' && break; sleep 0.1; done
xwininfo -root -tree | grep -q '"Save File"' || { echo "no save dialog"; cat "$home/log"; exit 1; }
sleep 1
if grep -q "orvella-probe first=" "$home/log"; then echo "the save ended while its dialog was open"; cat "$home/log"; exit 1; fi
"$close_tool" "Save File"
wait_for "orvella-probe first=cancelled"
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
if ls "$home" | grep -q orvuser; then echo "a cancelled save left a file"; exit 1; fi

# 2. The test folder, honoured only under --automation.
mkdir -p "$home/saved"
ORVELLA_TEST_DOWNLOAD_DIR=$home/saved ORVELLA_TEST_PROBE=$tests/download_probe.js \
  "$exe" --automation >"$home/log" 2>&1 &
pid=$!
wait_for "orvella-probe second="
grep -q "orvella-probe first=finished" "$home/log" || { cat "$home/log"; exit 1; }
grep -q "orvella-probe second=failed" "$home/log" || { echo "the second save replaced the file"; cat "$home/log"; exit 1; }
[ "$(cat "$home/saved/ORV User - a_b@example.org.orvuser")" = '{"format":"probe"}' ] || { ls -la "$home/saved"; exit 1; }
[ "$(ls "$home/saved" | wc -l)" = 1 ] || { ls -la "$home/saved"; exit 1; }
echo "download save: ok"
