#!/usr/bin/env bash
# Times a firmware flash of a 64 KiB image over a pseudo-terminal, the virtual printer pacing its
# line at each speed of the speed table (10 bits a byte in each direction), against the line-rate
# limit. Not part of the tests: it takes real time (the 10-second erase pause and the line time
# for each speed: about two minutes for the four speeds, plus the first optimised build).
# Usage: scripts/bench_flash.sh [--size BYTES] [--speed-index N]...
# Builds an optimised flash_bench in build/bench (Release, -O2); exits non-zero when a flash fails
# or the transfer's overhead beyond the line-rate time and the erase pause reaches 5 %.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/bench"
size=65536
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size="$2"; shift 2 ;;
    --speed-index) args+=(--speed-index "$2"); shift 2 ;;
    *) echo "usage: $0 [--size BYTES] [--speed-index N]..." >&2; exit 2 ;;
  esac
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null
ninja -C "$build" -j2 flash_bench >/dev/null

work="$(mktemp -d "${TMPDIR:-/tmp}/velmora-flash.XXXXXX")"
trap 'rm -rf "$work"' EXIT
python3 "$root/testbed/make_firmware.py" --image "$work/bench.bin" --size "$size" --type 0x05
"$build/tests/bench/flash_bench" --image "$work/bench.bin" "${args[@]}"
