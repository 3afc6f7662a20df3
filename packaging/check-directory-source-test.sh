#!/usr/bin/env bash
# `make package`'s station-directory check against made-up build caches: loud with the
# placeholder, refusing it under RELEASE=1, quiet with a directory named.
set -euo pipefail
check=$(dirname "$0")/check-directory-source.sh
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/placeholder" "$dir/named"
printf '%s\n' "ORVELLA_DIRECTORY_SOURCE_PLACEHOLDER:INTERNAL=https://directory.placeholder.example/" \
  "ORVELLA_DIRECTORY_SOURCE:STRING=https://directory.placeholder.example/" >"$dir/placeholder/CMakeCache.txt"
printf '%s\n' "ORVELLA_DIRECTORY_SOURCE_PLACEHOLDER:INTERNAL=https://directory.placeholder.example/" \
  "ORVELLA_DIRECTORY_SOURCE:STRING=https://stations.example/" >"$dir/named/CMakeCache.txt"
fail() { echo "check-directory-source: $*" >&2; exit 1; }

out=$("$check" "$dir/placeholder" 2>&1) || fail "the placeholder stopped a build without RELEASE=1"
grep -q "WARNING: the packaged service's station directory is the placeholder" <<<"$out" ||
  fail "no warning with the placeholder: $out"
if RELEASE=1 "$check" "$dir/placeholder" >/dev/null 2>&1; then fail "RELEASE=1 packaged the placeholder"; fi
out=$(RELEASE=1 "$check" "$dir/named" 2>&1) || fail "a release naming its directory was refused: $out"
grep -q WARNING <<<"$out" && fail "a warning with a directory named: $out"
echo "directory source check: ok"
