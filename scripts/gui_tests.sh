#!/usr/bin/env bash
# The window tier: the installer's real window under wine (with Xvfb when no display is set),
# driven by wizard_driver.exe through scripts/gui_run.sh.
#
#   scripts/gui_tests.sh WINDOWS_BUILD_DIR NATIVE_BUILD_DIR [SHOTS_DIR]
#
# Runs, each must end as stated and leave non-blank screenshots:
#   config   up to the configuration page, then closed: exit 0; begin, config
#   result   a printer of older firmware, flashed on the way through the install and check to
#            the result page, then closed: exit 0; begin, config, finish
#   error    no printer on COM3: the search ends on the error page, "ЗАВЕРШИТЬ": exit 5
#            (printer not found); begin, error
# and by the keyboard alone (Tab, Space, Enter typed into the window; wizard_driver --keys):
#   keys     the whole first install of a printer of older firmware to the result page, where
#            Enter on the focused "РАСПЕЧАТАТЬ" prints again and stays: exit 0; two printed
#            documents
#   tillo    with Tillo installed, on to the cabinet page; the question answered "НЕТ" by focusing
#            it and pressing Enter: no registration, the agent not confirmed: exit 0
#   silent-printer  the printer goes silent after the result page's first print; "РАСПЕЧАТАТЬ"
#            again: the window answers WM_NULL within 1 s while the print waits, and a screenshot
#            shows the page drawn: exit 0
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

# Usage: check_log NAME FILE PATTERN COUNT: PATTERN (grep -E) matches COUNT lines of the run's FILE.
check_log() {
    local name=$1 file="$out/$1/$2" pattern=$3 count=$4 found
    found=$(grep -cE "$pattern" "$file" 2>/dev/null)
    if [ "${found:-0}" -ne "$count" ]; then
        echo "gui_tests.sh: FAIL $name: $2 has ${found:-0} lines matching '$pattern', expected $count" >&2
        failures=$((failures + 1))
    fi
}

"$here/gui_run.sh" "$win_dir" "$native_dir" "$out/keys" --keys --until result \
    --printer-version 565.0.9
check_run keys 0 $? '01-begin.png' '*-config.png' '*-finish.png'
check_log keys printer.log '^request 31 ' 2

"$here/gui_run.sh" "$win_dir" "$native_dir" "$out/tillo" --keys --tillo --until cabinet
check_run tillo 0 $? '*-finish.png' '*-cabinet.png' '*-question-no.png' '*-cabinet-after-no.png'
check_log tillo installer.log 'cabinet registration' 0

"$here/gui_run.sh" "$win_dir" "$native_dir" "$out/silent-printer" --keys --until result \
    --silence-after-print
check_run silent-printer 0 $? '*-finish.png' '*-finish-printing.png'

if [ "$failures" -ne 0 ]; then
    echo "gui_tests.sh: $failures failure(s); screenshots and logs in $out" >&2
    exit 1
fi
echo "gui_tests.sh: all runs passed; screenshots and logs in $out"
