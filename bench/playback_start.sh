#!/usr/bin/env bash
# Tile click to "playing" for the demo MP3, HLS and DASH stations in the real app.
set -euo pipefail
cd "$(dirname "$0")/.."
ORVELLA_BUILD_DIR="${BUILD:-build/cmake}" node bench/playback_start.mjs "${RUNS:-10}"
