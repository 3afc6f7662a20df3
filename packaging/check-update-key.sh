#!/usr/bin/env bash
# Run by `make package` before the packages are made: a package built without an update
# key can never update itself, so say so where the release engineer cannot miss it.
# With RELEASE=1 in the environment a missing key stops the packaging.
#   check-update-key.sh BUILD_DIR
set -euo pipefail
cache=$1/CMakeCache.txt
key=$(sed -n 's/^ORVELLA_UPDATE_PUBLIC_KEY:[A-Z]*=//p' "$cache" 2>/dev/null || true)
if [ -n "$key" ]; then
  echo "packages trust the update key $(printf '%s' "$key" | cut -c1-12)…" >&2
  exit 0
fi
cat >&2 <<'WARN'
################################################################################
##  WARNING: these packages are built WITHOUT an update key.                  ##
##  ORVELLA_UPDATE_PUBLIC_KEY is empty, so the packaged player never installs  ##
##  an update; its About tab says updates come from the package manager.       ##
##  A release build sets the key: see packaging/README.md ("Update key").      ##
################################################################################
WARN
if [ "${RELEASE:-}" = 1 ]; then
  echo "RELEASE=1: not packaging a release without its update key" >&2
  exit 1
fi
