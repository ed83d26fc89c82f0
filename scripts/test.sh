#!/usr/bin/env bash
# Every test tier: native unit and integration tests under ctest, then the i686 tests under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh

echo "=== native tests (ctest)"
ctest --preset native -j "$(nproc)"

echo "=== NvBackup round trip under wine"
scripts/nvbackup_wine_roundtrip.sh build/win32 build/native

echo "=== Windows tests (wine)"
scripts/wine_tests.sh build/win32 build/native
