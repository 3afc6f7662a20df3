#!/usr/bin/env bash
# buildSections on a 1,000-tile answer, in happy-dom and in the real web view.
set -euo pipefail
cd "$(dirname "$0")/.."
ORVELLA_BUILD_DIR="${BUILD:-build/cmake}" node bench/browse_tiles.mjs "${RUNS:-5}"
