#!/usr/bin/env bash
# CPU per listening state (home list, playing, paused, hidden) against a bare
# GStreamer player on the same stream, and PSS while playing.
set -euo pipefail
cd "$(dirname "$0")/.."
ORVELLA_BUILD_DIR="${BUILD:-build/cmake}" node bench/player_cpu.mjs "${SECONDS_PER_STATE:-20}"
