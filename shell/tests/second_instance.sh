#!/usr/bin/env bash
# One running copy per session (run under xvfb-run and dbus-run-session): a second start
# exits at once with status 0; the first keeps running with its window still hidden, and
# ends cleanly on SIGTERM.
set -euo pipefail
exe=$1 tests=$2
home=$(mktemp -d)
first=""
cleanup() { [ -n "$first" ] && kill "$first" 2>/dev/null; rm -rf "$home" 2>/dev/null || true; }
trap cleanup EXIT
export XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache

ORVELLA_TEST_PROBE=$tests/stay_probe.js "$exe" >"$home/first.log" 2>&1 &
first=$!
for _ in $(seq 600); do
  grep -q "orvella-probe ready" "$home/first.log" && break
  kill -0 "$first" 2>/dev/null || { echo "first copy died"; cat "$home/first.log"; exit 1; }
  sleep 0.1
done
grep -q "orvella-probe ready" "$home/first.log" || { echo "first copy never loaded"; exit 1; }

status=0
timeout 30 "$exe" --help >/dev/null  # option handling never touches the running copy
timeout 30 "$exe" >"$home/second.log" 2>&1 || status=$?
[ "$status" = 0 ] || { echo "second start: status $status"; cat "$home/second.log"; exit 1; }

# Let the first copy's probe poll its window a few times after the hand-over.
sleep 0.5
kill -0 "$first" || { echo "first copy ended"; exit 1; }
if grep -q "orvella-probe shown" "$home/first.log"; then
  echo "the running copy showed its window"; exit 1
fi

kill -TERM "$first"
status=0
wait "$first" || status=$?
first=""
[ "$status" = 0 ] || { echo "first copy exited with $status"; cat "$home/first.log"; exit 1; }
echo "second instance: ok"
