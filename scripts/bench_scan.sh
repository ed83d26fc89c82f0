#!/usr/bin/env bash
# Times the search over every serial port on pseudo-terminals in real time: six silent ports and
# the printer on the seventh, once one port after another and once side by side, and prints both
# times and their ratio. Not part of the tests: it takes real time (a silent port costs about 24
# seconds, so about three minutes in all, plus the first build).
# Usage: scripts/bench_scan.sh [--silent N]
# Builds scan_bench in build/native; exits non-zero when a scan misses the printer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/native"
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --silent) args+=(--silent "$2"); shift 2 ;;
    *) echo "usage: $0 [--silent N]" >&2; exit 2 ;;
  esac
done

if [ ! -f "$build/CMakeCache.txt" ]; then
  (cd "$root" && cmake --preset native >/dev/null)
fi
cmake --build "$build" -j2 --target scan_bench >/dev/null
"$build/tests/bench/scan_bench" "${args[@]}"
