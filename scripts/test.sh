#!/usr/bin/env bash
# Every test tier: native unit and integration tests and the static checks of the i686 deliverables
# under ctest, then the Windows tests under wine (i686, or x86_64 where 32-bit wine cannot run), and the
# window driven through its pages under wine and Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
. scripts/wine_env.sh
pick_windows_build
scripts/build.sh

echo "=== native tests (ctest)"
VELMORA_REQUIRE_RELEASE_BUILD=1 ctest --preset native -j "$(nproc)"

echo "=== NvBackup round trip under wine ($VELMORA_WIN_PRESET)"
scripts/nvbackup_wine_roundtrip.sh "build/$VELMORA_WIN_PRESET" build/native

echo "=== Windows tests under wine ($VELMORA_WIN_PRESET)"
scripts/wine_tests.sh "build/$VELMORA_WIN_PRESET" build/native

echo "=== the window under wine and Xvfb ($VELMORA_WIN_PRESET): screenshots of each page"
scripts/gui_tests.sh "build/$VELMORA_WIN_PRESET" build/native

echo "=== fuzzing: each harness briefly over its corpus of seeds and past findings"
scripts/fuzz.sh "${VELMORA_FUZZ_SECONDS:-10}"
