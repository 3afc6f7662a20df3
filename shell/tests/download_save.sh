#!/usr/bin/env bash
# The page's saves (run under xvfb-run and dbus-run-session). With the desktop's save dialog,
# driven from the keyboard as a user does: the save waits while the dialog is open and ends
# "cancelled" when the user closes it; a typed path is where the file lands ("finished"); a
# second save to that path asks before replacing it, and "no" keeps the old file while "yes"
# replaces it; accepted as it opens, the dialog saves the safe name in the download folder.
# With the test folder (automation only): the file lands under a safe name, and a later save
# of the same name ends "failed" instead of replacing the file.
set -euo pipefail
exe=$1 tests=$2 close_tool=$3
. "$(dirname "$0")/probe_lib.sh"
export HOME=$home LANG=C LANGUAGE=C GTK_USE_PORTAL=0
content() { printf '{"format":"probe","save":%s}' "$1"; }  # what the probe's save N writes

# The mapped save dialog's window (Xvfb runs no window manager: every window is found by its
# X properties, and keys go to the window given the input focus).
chooser() {
  local w
  for _ in $(seq 300); do
    w=$(xdotool search --onlyvisible --name '^Save File$' 2>/dev/null | head -n1) && [ -n "$w" ] && { echo "$w"; return; }
    sleep 0.1
  done
  echo "no save dialog" >&2; cat "$home/log" >&2; exit 1
}
# The untitled window the dialog opens over itself: the overwrite question.
question() {
  local parent w
  parent=$(printf '0x%x' "$1")
  for _ in $(seq 100); do
    for w in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
      xprop -id "$w" WM_TRANSIENT_FOR 2>/dev/null | grep -q "# $parent\$" && { echo "$w"; return; }
    done
    sleep 0.1
  done
  echo "no question before replacing the file" >&2; exit 1
}
keys() { xdotool windowfocus --sync "$1" && shift && xdotool key --clearmodifiers "$@"; }
type_path() {  # the whole name field replaced by a path, then Enter (Save)
  keys "$1" ctrl+a
  xdotool type --delay 10 "$2"
  xdotool key Return
}
same() { [ "$(cat "$1")" = "$2" ] || { echo "$1 holds '$(cat "$1")', not '$2'"; ls -la "$(dirname "$1")"; exit 1; }; }

# 1. The save dialog, opening in the desktop's download folder.
downloads=$home/Downloads target=$home/chosen/saved.orvuser
mkdir -p "$XDG_CONFIG_HOME" "$downloads" "$home/chosen"
echo 'XDG_DOWNLOAD_DIR="$HOME/Downloads"' >"$XDG_CONFIG_HOME/user-dirs.dirs"
ORVELLA_TEST_PROBE=$tests/download_probe.js "$exe" >"$home/log" 2>&1 &
pid=$!
wait_for "orvella-probe ready"
dialog=$(chooser)
sleep 1
if grep -q "orvella-probe save1=" "$home/log"; then echo "the save ended while its dialog was open"; cat "$home/log"; exit 1; fi
"$close_tool" "Save File"
wait_for "orvella-probe save1=cancelled"
if find "$home" -name '*.orvuser*' | grep -q .; then echo "a cancelled save left a file"; exit 1; fi

# A typed path: the file is there, with what the page saved.
dialog=$(chooser)
type_path "$dialog" "$target"
wait_for "orvella-probe save2="
grep -q "orvella-probe save2=finished" "$home/log" || { cat "$home/log"; exit 1; }
same "$target" "$(content 2)"

# The same path again, and "no" to replacing it: the dialog stays for another choice, the old
# file stays as it was; closing the dialog then cancels the save.
dialog=$(chooser)
type_path "$dialog" "$target"
asked=$(question "$dialog")
keys "$asked" Escape
sleep 1
[ "$(chooser)" = "$dialog" ] || { echo "the save dialog went with the question"; exit 1; }
if grep -q "orvella-probe save3=" "$home/log"; then echo "the save ended on 'no'"; cat "$home/log"; exit 1; fi
same "$target" "$(content 2)"
"$close_tool" "Save File"
wait_for "orvella-probe save3="
grep -q "orvella-probe save3=cancelled" "$home/log" || { cat "$home/log"; exit 1; }
same "$target" "$(content 2)"

# Once more, and "yes" (Enter on the question, whose default is Replace): the file is replaced.
dialog=$(chooser)
type_path "$dialog" "$target"
asked=$(question "$dialog")
keys "$asked" Return
wait_for "orvella-probe save4="
grep -q "orvella-probe save4=finished" "$home/log" || { cat "$home/log"; exit 1; }
same "$target" "$(content 4)"
[ "$(ls -A "$home/chosen")" = saved.orvuser ] || { echo "more than the saved file:"; ls -la "$home/chosen"; exit 1; }

# The dialog as it opens, accepted: the safe name in the download folder.
dialog=$(chooser)
keys "$dialog" Return
wait_for "orvella-probe save5="
grep -q "orvella-probe save5=finished" "$home/log" || { cat "$home/log"; exit 1; }
same "$downloads/ORV User - a_b@example.org.orvuser" "$(content 5)"
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""

# 2. The test folder, honoured only under --automation.
mkdir -p "$home/saved"
ORVELLA_TEST_DOWNLOAD_DIR=$home/saved ORVELLA_TEST_PROBE=$tests/download_probe.js \
  "$exe" --automation >"$home/log" 2>&1 &
pid=$!
wait_for "orvella-probe save5="
grep -q "orvella-probe save1=finished" "$home/log" || { cat "$home/log"; exit 1; }
[ "$(grep -c "orvella-probe save[2-5]=failed" "$home/log")" = 4 ] || { echo "a later save replaced the file"; cat "$home/log"; exit 1; }
same "$home/saved/ORV User - a_b@example.org.orvuser" "$(content 1)"
[ "$(ls "$home/saved" | wc -l)" = 1 ] || { ls -la "$home/saved"; exit 1; }
echo "download save: ok"
