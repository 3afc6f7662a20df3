#!/bin/sh
# The four attacks of service_attack_bench, an older service against this one
# in one run: builds orvella-service of BASE (a commit, default main) into
# build/bench-base, then runs the bench with both binaries.
#
#   bench/service_attack.sh [BASE] [seconds]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
base=${1:-main}
seconds=${2:-10}
out="$root/build/bench-base"
rm -rf "$out/src"
mkdir -p "$out/src"
git -C "$root" archive "$base" | tar -x -C "$out/src"
cmake -S "$out/src" -B "$out/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$out/build" -j4 --target orvella-service > /dev/null
cmake --build "$root/build/cmake" -j4 --target service_attack_bench orvella-service > /dev/null
echo "before: orvella-service of $(git -C "$root" rev-parse --short "$base"); after: this tree"
exec "$root/build/cmake/bench/service_attack_bench" "$out/build/service/orvella-service" \
  "$root/build/cmake/service/orvella-service" "$seconds"
