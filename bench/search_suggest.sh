#!/usr/bin/env bash
# Keystroke → suggestions painted in the real web view, against 50,000 imported stations.
set -euo pipefail
cd "$(dirname "$0")/.."
ORVELLA_BUILD_DIR="${BUILD:-build/cmake}" node bench/search_suggest.mjs "${QUERIES:-40}"
