#!/usr/bin/env bash
# Who the update key and the installer come from (run under xvfb-run and dbus-run-session),
# against the build's signed demo update folder: a user's start of the product ignores
# ORVELLA_UPDATE_PUBLIC_KEY and ORVELLA_TEST_INSTALLER, so a planted key and installer
# never run; under --automation they are the test's; the demo's player trusts the demo's key
# on its own and its stand-in installer installs nothing.
set -euo pipefail
exe=$1 demo_exe=$2 tests=$3 updates=$4 key_file=$5
. "$(dirname "$0")/probe_lib.sh"
export HOME=$home LANG=C LANGUAGE=C

port_file=$home/port
python3 -c '
import functools, http.server, socketserver, sys
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args): pass
handler = functools.partial(Quiet, directory=sys.argv[1])
with socketserver.TCPServer(("127.0.0.1", 0), handler) as server:
    open(sys.argv[2], "w").write(str(server.server_address[1]))
    server.serve_forever()
' "$updates" "$port_file" &
server=$!
trap 'kill $server 2>/dev/null; cleanup' EXIT
for _ in $(seq 100); do [ -s "$port_file" ] && break; sleep 0.1; done
export ORVELLA_UPDATE_URL=http://127.0.0.1:$(cat "$port_file")/latest.json
version=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["version"])' "$updates/latest.json")
verified="\"download\":\"ok {\\\"version\\\":\\\"$version\\\"}\""  # as the probe's line writes it

# A recorder in pkexec's place: what it was given, and a refusal.
recorder=$home/recorder
printf '#!/bin/sh\nprintf "%%s\\n" "$@" > "%s/recorded"\necho "the recorder installs nothing" >&2\nexit 1\n' "$home" >"$recorder"
chmod +x "$recorder"
planted=(ORVELLA_UPDATE_PUBLIC_KEY="$(cat "$key_file")" ORVELLA_TEST_INSTALLER="$recorder")

run() {  # run <program and arguments...>: the probe's one line
  rm -rf "$XDG_CACHE_HOME"
  env "${planted[@]}" ORVELLA_TEST_PROBE="$tests/update_probe.js" "$@" >"$home/log" 2>&1 &
  pid=$!
  wait_for "orvella-update "
  kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
  sed -n 's/.*orvella-update //p' "$home/log"
}
expect() {  # expect <what> <line> <text it must hold>
  case "$2" in *"$3"*) ;; *) echo "$1: expected '$3' in: $2"; exit 1 ;; esac
}

# 1. The product, started as a user starts it: the planted key is not trusted.
line=$(run "$exe")
expect "a user's start" "$line" '"download":"error '
expect "a user's start" "$line" '"install":"error no verified update is ready to install"'
[ ! -e "$home/recorded" ] || { echo "a user's start ran the planted installer"; exit 1; }

# 2. Under --automation the test's key and installer are the ones used.
line=$(run "$exe" --automation)
expect "automation" "$line" "$verified"
expect "automation" "$line" '"install":"error the installer failed with status 1: the recorder installs nothing'
grep -qx "deb" "$home/recorded" || { echo "automation: the recorder was not run"; cat "$home/recorded"; exit 1; }
rm "$home/recorded"

# 3. The demo's player trusts the demo's key by itself; its installer installs nothing.
planted=(ORVELLA_TEST_INSTALLER="$recorder")
line=$(run "$demo_exe")
expect "demo" "$line" "$verified"
expect "demo" "$line" 'the demo installs nothing'
[ ! -e "$home/recorded" ] || { echo "the demo ran the recorder"; exit 1; }
echo "update trust: ok"
