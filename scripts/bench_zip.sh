#!/usr/bin/env bash
# Times the extraction of a payload-sized ZIP archive by our code against Info-ZIP's unzip.
# Usage: scripts/bench_zip.sh [--megabytes N] [--repetitions N]
# Builds an optimised zip_bench in build/bench (Release, -O2) and runs it; exits non-zero when
# our extraction is slower than 0.8 times unzip's speed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/bench"

for tool in zip unzip; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install zip unzip)" >&2; exit 2; }
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null
ninja -C "$build" -j2 zip_bench >/dev/null
"$build/tests/bench/zip_bench" "$@"
