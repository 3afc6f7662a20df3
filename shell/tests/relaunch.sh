#!/usr/bin/env bash
# Process control through the bridge (run under xvfb-run and dbus-run-session): relaunch
# starts the program again as the session's running copy, with the page's local storage
# kept, and exit ends it with the status the page asked for.
set -euo pipefail
exe=$1 tests=$2
home=$(mktemp -d)
trap 'rm -rf "$home" 2>/dev/null || true' EXIT
export XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache

status=0
ORVELLA_TEST_PROBE=$tests/relaunch_probe.js timeout 90 "$exe" >"$home/out" 2>&1 || status=$?
starts=$(grep -o 'orvella-probe start [a-z]*' "$home/out" | cut -d' ' -f3 | paste -sd' ' || true)
[ "$starts" = "none kept" ] || { echo "starts seen: '$starts'"; cat "$home/out"; exit 1; }
[ "$status" = 3 ] || { echo "exit status $status"; cat "$home/out"; exit 1; }
echo "relaunch: ok"
