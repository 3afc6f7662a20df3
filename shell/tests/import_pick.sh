#!/usr/bin/env bash
# The station list the page opens for import (run under xvfb-run and dbus-run-session). With the
# desktop's open dialog, driven from the keyboard as a user does: a second pick while the dialog
# is open is refused; closing the dialog answers null; a typed path answers that file's base name
# and text; a file of another kind is refused by its name. The test hook that answers without the
# dialog counts only under --automation.
set -euo pipefail
exe=$1 tests=$2 close_tool=$3
. "$(dirname "$0")/probe_lib.sh"
export HOME=$home LANG=C LANGUAGE=C GTK_USE_PORTAL=0
mkdir -p "$home/lists"
printf '#EXTM3U\n#EXTINF:-1,Jazz\nhttp://127.0.0.1:9/jazz\n' >"$home/lists/Radio list.m3u"
printf 'http://127.0.0.1:9/x\n' >"$home/lists/notes.txt"

chooser() {
  local w
  for _ in $(seq 300); do
    w=$(xdotool search --onlyvisible --name '^Open File$' 2>/dev/null | head -n1) && [ -n "$w" ] && { echo "$w"; return; }
    sleep 0.1
  done
  echo "no open dialog" >&2; cat "$home/log" >&2; exit 1
}
type_path() {  # Ctrl+L opens the dialog's location field; Enter opens the typed file
  xdotool windowfocus --sync "$1"
  sleep 0.5  # the dialog reads its folder before it takes keys
  xdotool key --clearmodifiers ctrl+l
  sleep 0.5
  xdotool type --delay 20 "$2"
  sleep 0.5
  xdotool key Return
}
expect_line() { grep -qF "$1" "$home/log" || { echo "missing: $1"; cat "$home/log"; exit 1; }; }

# Without --automation the test hook is ignored: the dialog opens.
ORVELLA_TEST_IMPORT_FILE=$home/lists/notes.txt ORVELLA_TEST_PROBE=$tests/import_probe.js "$exe" >"$home/log" 2>&1 &
pid=$!
wait_for "orvella-probe ready"
chooser >/dev/null
wait_for "orvella-probe busy="
expect_line "orvella-probe busy=error a file dialog is already open"
if grep -q "orvella-probe pick1=" "$home/log"; then echo "the pick ended while its dialog was open"; cat "$home/log"; exit 1; fi
"$close_tool" "Open File"
wait_for "orvella-probe pick1="
expect_line "orvella-probe pick1=ok null"

type_path "$(chooser)" "$home/lists/Radio list.m3u"
wait_for "orvella-probe pick2="
expect_line 'orvella-probe pick2=ok {"name":"Radio list.m3u","text":"#EXTM3U\n#EXTINF:-1,Jazz\nhttp://127.0.0.1:9/jazz\n"}'

type_path "$(chooser)" "$home/lists/notes.txt"
wait_for "orvella-probe pick3="
expect_line 'orvella-probe pick3=ok {"name":"notes.txt","refused":"wrongType"}'
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""

# Under --automation the hook answers every pick with its file, and no dialog opens.
ORVELLA_TEST_IMPORT_FILE="$home/lists/Radio list.m3u" ORVELLA_TEST_PROBE=$tests/import_probe.js \
  "$exe" --automation >"$home/log" 2>&1 &
pid=$!
wait_for "orvella-probe pick3="
for n in 1 2 3; do expect_line "orvella-probe pick$n=ok {\"name\":\"Radio list.m3u\""; done
if xdotool search --onlyvisible --name '^Open File$' >/dev/null 2>&1; then echo "a dialog opened under the hook"; exit 1; fi
echo "import pick: ok"
