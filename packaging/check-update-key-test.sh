#!/usr/bin/env bash
# `make package`'s update-key check against made-up build caches: loud without a key,
# refusing under RELEASE=1, quiet with one.
set -euo pipefail
check=$(dirname "$0")/check-update-key.sh
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/keyless" "$dir/keyed"
echo "ORVELLA_UPDATE_PUBLIC_KEY:STRING=" >"$dir/keyless/CMakeCache.txt"
echo "ORVELLA_UPDATE_PUBLIC_KEY:STRING=RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3" >"$dir/keyed/CMakeCache.txt"
fail() { echo "check-update-key: $*" >&2; exit 1; }

out=$("$check" "$dir/keyless" 2>&1) || fail "a keyless build stopped without RELEASE=1"
grep -q "WARNING: these packages are built WITHOUT an update key" <<<"$out" || fail "no warning without a key: $out"
if RELEASE=1 "$check" "$dir/keyless" >/dev/null 2>&1; then fail "RELEASE=1 packaged without a key"; fi
out=$(RELEASE=1 "$check" "$dir/keyed" 2>&1) || fail "a keyed release was refused: $out"
grep -q WARNING <<<"$out" && fail "a warning with a key: $out"
echo "update key check: ok"
