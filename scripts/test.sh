#!/usr/bin/env bash
# Every test tier: native unit and integration tests and the static checks of the i686 deliverables
# under ctest, then the Windows tests under wine (the i686 release natively or through qemu-i386, or
# x86_64 where neither works: scripts/wine_env.sh says which), the
# window driven through its pages under wine and Xvfb, the whole installer end to end under wine
# (every scenario of scripts/e2e.sh, its evidence kept in build/e2e-evidence; it runs beside the
# tiers after the native tests, its lines printed after them) and the fuzzers.
# VELMORA_SKIP_E2E=1 leaves the end-to-end tier out.
set -euo pipefail
cd "$(dirname "$0")/.."

# Usage: tier TITLE COMMAND...: runs one tier between a heading and a line with its time.
tier() {
    local title=$1 started=$SECONDS
    shift
    echo "=== $title"
    "$@"
    echo "=== $title: $((SECONDS - started))s"
}

tier "set-up" scripts/setup.sh
. scripts/wine_env.sh
pick_windows_build
tier "build" scripts/build.sh

tier "native tests (ctest)" env VELMORA_REQUIRE_RELEASE_BUILD=1 ctest --preset native -j "$(nproc)"

# The end-to-end tier is mostly the printer's and the loader's mandated waits, and it takes longest:
# it runs beside the tiers below, from here on, its lines kept in a file and printed in one piece
# after them. The fuzzers still run when a scenario fails; the command then ends with its status.
e2e_status=0 e2e_pid="" e2e_out=build/e2e-tier.out
if [ "${VELMORA_SKIP_E2E:-0}" != 1 ]; then
    e2e_started=$SECONDS
    VELMORA_E2E_WIN_BUILD="build/$VELMORA_WIN_PRESET" scripts/e2e.sh --keep build/e2e-evidence \
        >"$e2e_out" 2>&1 &
    e2e_pid=$!
    trap '[ -z "$e2e_pid" ] || kill "$e2e_pid" 2>/dev/null' EXIT
    echo "=== end to end under wine ($VELMORA_WIN_PRESET) started beside the tiers below;" \
        "its lines follow them"
fi

tier "NvBackup round trip under wine ($VELMORA_WIN_PRESET)" \
    scripts/nvbackup_wine_roundtrip.sh "build/$VELMORA_WIN_PRESET" build/native

tier "Windows tests under wine ($VELMORA_WIN_PRESET)" \
    scripts/wine_tests.sh "build/$VELMORA_WIN_PRESET" build/native

rm -rf build/gui-screenshots  # no screenshot of an earlier run may stand in for a missing one
tier "the window under wine and Xvfb ($VELMORA_WIN_PRESET): screenshots of each page" \
    scripts/gui_tests.sh "build/$VELMORA_WIN_PRESET" build/native build/gui-screenshots

tier "fuzzing: each harness briefly over its corpus of seeds and past findings" \
    scripts/fuzz.sh "${VELMORA_FUZZ_SECONDS:-10}"
if [ -n "$e2e_pid" ]; then
    echo "=== end to end under wine ($VELMORA_WIN_PRESET): evidence in build/e2e-evidence"
    wait "$e2e_pid" || e2e_status=$?
    e2e_pid=""
    cat "$e2e_out"
    echo "=== end to end: $((SECONDS - e2e_started))s in all, beside the tiers above (each" \
        "scenario's time on its line)"
fi
if [ "$e2e_status" != 0 ]; then
    echo "=== end to end: a scenario failed (see its line above and build/e2e-evidence)" >&2
    exit "$e2e_status"
fi
