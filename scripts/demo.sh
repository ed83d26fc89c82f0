#!/usr/bin/env bash
# The main job: builds everything and runs the installer under wine against the local stand-ins,
# then shows what it left: the work folder and the log.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
. scripts/wine_env.sh
pick_windows_build
scripts/build.sh
scripts/run_installer.sh "build/$VELMORA_WIN_PRESET" build/native
