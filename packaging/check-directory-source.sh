#!/usr/bin/env bash
# Run by `make package` before the packages are made: the packaged service syncs with the
# station directory the build names (ORVELLA_DIRECTORY_SOURCE). The default is a
# placeholder that answers nothing, so say so; with RELEASE=1 in the environment it stops
# the packaging.
#   check-directory-source.sh BUILD_DIR
set -euo pipefail
cache=$1/CMakeCache.txt
source=$(sed -n 's/^ORVELLA_DIRECTORY_SOURCE:[A-Z]*=//p' "$cache" 2>/dev/null || true)
placeholder=$(sed -n 's/^ORVELLA_DIRECTORY_SOURCE_PLACEHOLDER:[A-Z]*=//p' "$cache" 2>/dev/null || true)
if [ -n "$source" ] && [ "$source" != "$placeholder" ]; then
  echo "the packaged service syncs with $source" >&2
  exit 0
fi
cat >&2 <<WARN
################################################################################
##  WARNING: the packaged service's station directory is the placeholder
##  ${placeholder:-(none)}: the installed service has no stations until
##  /etc/default/orvella-service names a real one. A release build sets
##  ORVELLA_DIRECTORY_SOURCE: see packaging/README.md ("Station directory").
################################################################################
WARN
if [ "${RELEASE:-}" = 1 ]; then
  echo "RELEASE=1: not packaging a release with the placeholder station directory" >&2
  exit 1
fi
