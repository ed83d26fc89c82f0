#!/usr/bin/env bash
# Configures and builds both trees: native (Linux core, emulator, NvBackup, tests) and win32
# (the i686 deliverables and the wine tests).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"
