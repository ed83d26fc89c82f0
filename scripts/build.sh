#!/usr/bin/env bash
# Configures and builds the trees: native (Linux core, emulator, NvBackup, tests), win32 (the i686
# deliverables and the wine tests, always built: it is the release) and, where this machine's wine
# cannot run 32-bit programs or VELMORA_WINE64=1 asks for it, win64 (the same for x86_64).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/wine_env.sh
pick_windows_build
jobs=$(nproc)
presets=(native win32)
[ "$VELMORA_WIN_PRESET" = win64 ] && presets+=(win64)
for preset in "${presets[@]}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
