#!/usr/bin/env bash
# The update's root step, the real helper binary against packages made here and signed with
# a key made here: what it installs, what it refuses and why, and that under pkexec
# (PKEXEC_UID set) the environment's test hooks count for nothing.
#   update_helper.sh HELPER
set -euo pipefail
helper=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/bin" "$dir/keys" "$dir/user"
minisign -G -W -p "$dir/keys/k.pub" -s "$dir/keys/k.sec" >/dev/null
minisign -G -W -p "$dir/keys/other.pub" -s "$dir/keys/other.sec" >/dev/null
key=$(sed -n 2p "$dir/keys/k.pub")

# Stand-ins: the installed orvella 6.5.2, and a package manager that records what it got.
printf '#!/bin/sh\nprintf "ii 6.5.2"\n' >"$dir/bin/dpkg-query"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s/apt-args"\ncp "$3" "%s/apt-package"\n' "$dir" "$dir" >"$dir/bin/apt-get"
chmod +x "$dir/bin/"*

package() {  # package NAME VERSION SIGNED_VERSION [KEY]: user/NAME_VERSION.deb and its .minisig
  local tree=$dir/tree-$1-$2 file=$dir/user/$1_$2.deb
  mkdir -p "$tree/DEBIAN"
  printf 'Package: %s\nVersion: %s\nArchitecture: all\nMaintainer: t <t@127.0.0.1>\nDescription: t\n' "$1" "$2" >"$tree/DEBIAN/control"
  dpkg-deb --root-owner-group -Zgzip --build "$tree" "$file" >/dev/null
  minisign -S -s "$dir/keys/${4:-k}.sec" -m "$file" -t "version:$3" >/dev/null
  echo "$file"
}
run() {  # run PACKAGE: the helper's status and standard error, in test mode
  rm -f "$dir/apt-args" "$dir/apt-package"
  set +e
  out=$(env PATH="$dir/bin:$PATH" ORVELLA_TEST_UPDATE_STAGING="$dir/staging" ORVELLA_UPDATE_PUBLIC_KEY="$key" \
        "$helper" deb "$1" "$1.minisig" 2>&1)
  status=$?
  set -e
}
expect() {  # expect STATUS TEXT WHAT
  [ "$status" = "$1" ] || { echo "$3: status $status, not $1: $out"; exit 1; }
  case "$out" in *"$2"*) ;; *) echo "$3: expected '$2' in: $out"; exit 1 ;; esac
  if [ "$1" != 0 ] && [ -e "$dir/apt-args" ]; then echo "$3: the package manager ran"; exit 1; fi
}

good=$(package orvella 6.5.3 6.5.3)
run "$good"
expect 0 "" "a newer signed orvella"
grep -qx install "$dir/apt-args" || { echo "the package manager was not asked to install"; exit 1; }
staged=$(sed -n 3p "$dir/apt-args")
case "$staged" in "$dir/staging/"*) ;; *) echo "installed $staged, not the staged copy"; exit 1 ;; esac
cmp -s "$good" "$dir/apt-package" || { echo "the package manager got other bytes"; exit 1; }
[ -z "$(ls -A "$dir/staging")" ] || { echo "the staged copy was left"; exit 1; }

run "$(package notorvella 6.5.3 6.5.3)"
expect 3 'refused: the signed package is "notorvella", not "orvella"' "another package name"
run "$(package orvella 6.5.4 6.5.3)"
expect 3 "refused: the package's version 6.5.4 is not the signed version 6.5.3" "a version other than the signed one"
run "$(package orvella 6.5.2 6.5.2)"
expect 3 "refused: the signed version 6.5.2 is not newer than the running 6.5.2" "the installed version again"
run "$(package orvella 6.5.5 6.5.5 other)"
expect 3 "refused: the signature was made with another key than the update key" "another key"
cp "$good" "$dir/user/swapped.deb"
cp "$good.minisig" "$dir/user/swapped.deb.minisig"
printf 'x' | dd of="$dir/user/swapped.deb" bs=1 seek=100 conv=notrunc status=none
run "$dir/user/swapped.deb"
expect 3 "refused: the package does not match its signature (altered or incomplete)" "an altered package"
ln -s "$good" "$dir/user/link.deb"
ln -s "$good.minisig" "$dir/user/link.deb.minisig"
run "$dir/user/link.deb"
expect 3 "refused: the downloaded file cannot be read" "a link"
printf '#!/bin/sh\nexit 1\n' >"$dir/bin/dpkg-query"
run "$good"
expect 3 "refused: orvella is not installed from a package here" "not installed from a package"

# Under pkexec the hooks are ignored: the build's own key (none in a test build) and
# tools, whatever the environment says.
set +e
out=$(env PKEXEC_UID="$(id -u)" PATH="$dir/bin:$PATH" ORVELLA_TEST_UPDATE_STAGING="$dir/staging" \
      ORVELLA_UPDATE_PUBLIC_KEY="$key" "$helper" deb "$good" "$good.minisig" 2>&1)
status=$?
set -e
case "$out" in
  *"refused: this build has no update key"*) ;;
  *"refused: orvella is not installed from a package here"*) ;;
  *) echo "under pkexec the test hooks counted: $status $out"; exit 1 ;;
esac
[ ! -e "$dir/apt-args" ] || { echo "under pkexec the stand-in package manager ran"; exit 1; }
[ ! -e "$dir/staging" ] || [ -z "$(ls -A "$dir/staging")" ] || { echo "under pkexec the test staging folder was used"; exit 1; }
"$helper" 2>/dev/null && { echo "no arguments: accepted"; exit 1; }
echo "update helper: ok"
