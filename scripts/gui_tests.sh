#!/usr/bin/env bash
# The window tier: the installer's real window under wine (with Xvfb when no display is set),
# driven by wizard_driver.exe through scripts/gui_run.sh.
#
#   scripts/gui_tests.sh WINDOWS_BUILD_DIR NATIVE_BUILD_DIR [SHOTS_DIR]
#
# Three runs, each must end as stated and leave non-blank screenshots:
#   config   up to the configuration page, then closed: exit 0; begin, config
#   result   a printer of older firmware, flashed on the way through the install and check to
#            the result page, then closed: exit 0; begin, config, finish
#   error    no printer on COM3: the search ends on the error page, "ЗАВЕРШИТЬ": exit 5
#            (printer not found); begin, error
# The screenshots and logs stay in SHOTS_DIR/<run>/ (default: a new folder under /tmp, named on
# stdout).
set -uo pipefail
if [ $# -lt 2 ]; then
    echo "usage: $0 WINDOWS_BUILD_DIR NATIVE_BUILD_DIR [SHOTS_DIR]" >&2
    exit 2
fi
here=$(dirname "$0")
win_dir=$1
native_dir=$2
out=${3:-$(mktemp -d "${TMPDIR:-/tmp}/velmora-gui-shots.XXXXXX")}
mkdir -p "$out"
out=$(realpath "$out")
echo "gui_tests.sh: screenshots and logs in $out"
failures=0

# Usage: check_run NAME EXPECTED_STATUS ACTUAL_STATUS PATTERN...; each pattern must match a
# screenshot of the run, and every screenshot must show something.
check_run() {
    local name=$1 expected=$2 actual=$3
    shift 3
    local dir="$out/$name" pattern found
    if [ "$actual" -ne "$expected" ]; then
        echo "gui_tests.sh: FAIL $name: exit status $actual, expected $expected" >&2
        failures=$((failures + 1))
    fi
    for pattern in "$@"; do
        found=$(compgen -G "$dir/$pattern" | head -n1)
        if [ -z "$found" ]; then
            echo "gui_tests.sh: FAIL $name: no screenshot $pattern" >&2
            failures=$((failures + 1))
        fi
    done
    if compgen -G "$dir/*.png" >/dev/null; then
        python3 "$here/png_check.py" "$dir"/*.png || failures=$((failures + 1))
    fi
    [ "$actual" -ne "$expected" ] || echo "gui_tests.sh: $name: exit status $actual as expected"
}

"$here/gui_run.sh" "$win_dir" "$native_dir" "$out/config" --until config
check_run config 0 $? '01-begin.png' '*-config.png'

"$here/gui_run.sh" "$win_dir" "$native_dir" "$out/result" --until result --printer-version 565.0.9
check_run result 0 $? '01-begin.png' '*-config.png' '*-finish.png'

"$here/gui_run.sh" "$win_dir" "$native_dir" "$out/error" --no-printer
check_run error 5 $? '01-begin.png' 'error.png'

if [ "$failures" -ne 0 ]; then
    echo "gui_tests.sh: $failures failure(s); screenshots and logs in $out" >&2
    exit 1
fi
echo "gui_tests.sh: all runs passed; screenshots and logs in $out"
