#!/usr/bin/env bash
# The favourites and history tabs with long lists, and one signed-out add, in the real web view.
set -euo pipefail
cd "$(dirname "$0")/.."
ORVELLA_BUILD_DIR="${BUILD:-build/cmake}" node bench/user_lists.mjs "${RUNS:-5}"
