#!/usr/bin/env bash
# Every test tier: native unit and integration tests and the static checks of the i686 deliverables
# under ctest, then the Windows tests under wine (the i686 release natively or through qemu-i386, or
# x86_64 where neither works: scripts/wine_env.sh says which), the
# window driven through its pages under wine and Xvfb, the whole installer end to end under wine
# (every scenario of scripts/e2e.sh, its evidence kept in build/e2e-evidence) and the fuzzers.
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

tier "NvBackup round trip under wine ($VELMORA_WIN_PRESET)" \
    scripts/nvbackup_wine_roundtrip.sh "build/$VELMORA_WIN_PRESET" build/native

tier "Windows tests under wine ($VELMORA_WIN_PRESET)" \
    scripts/wine_tests.sh "build/$VELMORA_WIN_PRESET" build/native

# The fuzzers need no wine: their build and runs go on beside the window and end-to-end tiers,
# which spend most of their time waiting on the printer's and the protocols' pauses. Their lines
# are printed together once they are over.
fuzz_log=$(mktemp "${TMPDIR:-/tmp}/velmora-fuzz-tier.XXXXXX")
fuzz_started=$SECONDS
scripts/fuzz.sh "${VELMORA_FUZZ_SECONDS:-10}" >"$fuzz_log" 2>&1 &
fuzz_pid=$!
trap 'kill "$fuzz_pid" 2>/dev/null || true' EXIT

rm -rf build/gui-screenshots  # no screenshot of an earlier run may stand in for a missing one
tier "the window under wine and Xvfb ($VELMORA_WIN_PRESET): screenshots of each page" \
    scripts/gui_tests.sh "build/$VELMORA_WIN_PRESET" build/native build/gui-screenshots

e2e_status=0
if [ "${VELMORA_SKIP_E2E:-0}" != 1 ]; then
    echo "=== end to end under wine ($VELMORA_WIN_PRESET): evidence in build/e2e-evidence"
    e2e_started=$SECONDS
    # The fuzzers are still waited for when a scenario fails; the command then ends with its status.
    VELMORA_E2E_WIN_BUILD="build/$VELMORA_WIN_PRESET" scripts/e2e.sh --keep build/e2e-evidence ||
        e2e_status=$?
    echo "=== end to end: $((SECONDS - e2e_started))s in all (each scenario's time on its line)"
fi

echo "=== fuzzing: each harness briefly over its corpus of seeds and past findings (beside the wine tiers)"
fuzz_status=0
wait "$fuzz_pid" || fuzz_status=$?
cat "$fuzz_log"
rm -f "$fuzz_log"
echo "=== fuzzing: $((SECONDS - fuzz_started))s from its start, its build included"
if [ "$fuzz_status" != 0 ]; then
    echo "=== fuzzing: a harness failed (see its lines above and build/fuzz/findings)" >&2
    exit "$fuzz_status"
fi
if [ "$e2e_status" != 0 ]; then
    echo "=== end to end: a scenario failed (see its line above and build/e2e-evidence)" >&2
    exit "$e2e_status"
fi
