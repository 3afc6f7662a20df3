#!/usr/bin/env bash
# A user close (run under xvfb-run and dbus-run-session): while the page intercepts closes
# the window stays and the page hears "orvella:close-requested"; without the intercept the
# window closes, the program ends with status 0 and the window state is saved.
set -euo pipefail
exe=$1 tests=$2 close_tool=$3
. "$(dirname "$0")/probe_lib.sh"

ORVELLA_TEST_PROBE=$tests/close_probe.js "$exe" >"$home/log" 2>&1 &
pid=$!
wait_for "orvella-probe ready"
"$close_tool" Orvella
wait_for "orvella-probe close-requested visible=true"
kill -0 "$pid" || { echo "the intercepted close ended the program"; exit 1; }
[ ! -e "$XDG_CONFIG_HOME/net.orvella/.window-state.json" ] || { echo "state saved too early"; exit 1; }

"$close_tool" Orvella
status=0
timeout 30 tail --pid="$pid" -f /dev/null || { echo "the window did not close"; exit 1; }
wait "$pid" || status=$?
pid=""
[ "$status" = 0 ] || { echo "exit status $status"; cat "$home/log"; exit 1; }
grep -q '"width": 1030' "$XDG_CONFIG_HOME/net.orvella/.window-state.json"
echo "close request: ok"
