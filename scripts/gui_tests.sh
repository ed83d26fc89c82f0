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
#   held     the driver holds COM3 as the cash software does: the search ends on the error page,
#            which names COM3 as held by another program; the driver frees it and Tab and Space
#            press "ПОВТОРИТЬ ПОИСК": the search finds the printer, up to the configuration page:
#            exit 0; begin, the error page, config
# Each run has its own prefix, display, printer and port pair, so up to VELMORA_GUI_JOBS of them
# go side by side (default: from the processors and the free memory), the longest first; each
# run's output and verdict lines are printed in one piece when it ends. The screenshots and logs
# stay in SHOTS_DIR/<run>/ (default: a new folder under /tmp, named on stdout), the run's console
# output in SHOTS_DIR/<run>.out.
set -uo pipefail
if [ $# -lt 2 ]; then
    echo "usage: $0 WINDOWS_BUILD_DIR NATIVE_BUILD_DIR [SHOTS_DIR]" >&2
    exit 2
fi
# One namespace for all runs where the i686 build runs through qemu: each gui_run.sh stays in it.
. "$(dirname "$0")/wine_env.sh"
wine_namespace_reexec "$0" "$@"
here=$(dirname "$0")
. "$here/parallel.sh"
win_dir=$1
native_dir=$2
out=${3:-$(mktemp -d "${TMPDIR:-/tmp}/velmora-gui-shots.XXXXXX")}
mkdir -p "$out"
out=$(realpath "$out")
# Two runs per processor: a run mostly waits on the protocols' pauses, but wine under qemu-i386 is
# busy at its start and end; with more at once on a loaded machine, some finished processes are
# killed (status 137) after their last line and before they have left, and the close's bounds
# are missed.
jobs=$(parallel_bound "${VELMORA_GUI_JOBS:-}" 600 2) || exit 2
PARALLEL_LOCK="$out/.output.lock"
trap 'parallel_stop; rm -f "$PARALLEL_LOCK"' EXIT
trap 'exit 130' INT TERM
echo "gui_tests.sh: screenshots and logs in $out; up to $jobs runs at once (VELMORA_GUI_JOBS)"
failures=0

# Usage: check_run NAME EXPECTED_STATUS ACTUAL_STATUS PATTERN...; each pattern must match a
# screenshot of the run, and every screenshot must show something.
check_run() {
    local name=$1 expected=$2 actual=$3
    shift 3
    local dir="$out/$name" pattern found
    if [ "$actual" -ne "$expected" ]; then
        echo "gui_tests.sh: FAIL $name: exit status $actual, expected $expected"
        failures=$((failures + 1))
    fi
    for pattern in "$@"; do
        found=$(compgen -G "$dir/$pattern" | head -n1)
        if [ -z "$found" ]; then
            echo "gui_tests.sh: FAIL $name: no screenshot $pattern"
            failures=$((failures + 1))
        fi
    done
    if compgen -G "$dir/*.png" >/dev/null; then
        python3 "$here/png_check.py" "$dir"/*.png || failures=$((failures + 1))
    fi
    [ "$actual" -ne "$expected" ] || echo "gui_tests.sh: $name: exit status $actual as expected"
}

# Usage: check_log NAME FILE PATTERN COUNT: PATTERN (grep -E) matches COUNT lines of the run's FILE.
check_log() {
    local name=$1 file="$out/$1/$2" pattern=$3 count=$4 found
    found=$(grep -cE "$pattern" "$file" 2>/dev/null)
    if [ "${found:-0}" -ne "$count" ]; then
        echo "gui_tests.sh: FAIL $name: $2 has ${found:-0} lines matching '$pattern', expected $count"
        failures=$((failures + 1))
    fi
}

# Usage: gui_run NAME OPTION...: one run of scripts/gui_run.sh into SHOTS_DIR/NAME, waited for in
# the background so that a TERM reaches it at once; ends with its status.
gui_run_pid=""
gui_run() {
    local name=$1
    shift
    "$here/gui_run.sh" "$win_dir" "$native_dir" "$out/$name" "$@" &
    gui_run_pid=$!
    wait "$gui_run_pid"
}

run_config() {
    gui_run config --until config
    check_run config 0 $? '01-begin.png' '*-config.png'
}

run_result() {
    gui_run result --until result --printer-version 565.0.9
    check_run result 0 $? '01-begin.png' '*-config.png' '*-finish.png'
}

run_error() {
    gui_run error --no-printer
    check_run error 5 $? '01-begin.png' 'error.png'
}

run_keys() {
    gui_run keys --keys --until result --printer-version 565.0.9
    check_run keys 0 $? '01-begin.png' '*-config.png' '*-finish.png'
    check_log keys printer.log '^request 31 ' 2
}

run_tillo() {
    gui_run tillo --keys --tillo --until cabinet
    check_run tillo 0 $? '*-finish.png' '*-cabinet.png' '*-question-no.png' '*-cabinet-after-no.png'
    check_log tillo installer.log 'cabinet registration' 0
}

run_silent_printer() {
    gui_run silent-printer --keys --until result --silence-after-print
    check_run silent-printer 0 $? '*-finish.png' '*-finish-printing.png'
}

run_held() {
    gui_run held --keys --until config --hold-port COM3
    check_run held 0 $? '01-begin.png' '*-error-held.png' '*-config.png'
    check_log held installer.log 'Порт COM3 занят другой программой' 1
}

# One run in the background: its output to SHOTS_DIR/NAME.out, printed whole when it ends; ends
# with 1 when a check failed.
run_whole() {
    local name=$1 started=$SECONDS
    trap '[ -z "$gui_run_pid" ] || kill "$gui_run_pid" 2>/dev/null; wait; exit 130' TERM
    "run_${name//-/_}" >"$out/$name.out" 2>&1
    echo "gui_tests.sh: $name: $((SECONDS - started))s" >>"$out/$name.out"
    print_whole "$out/$name.out"
    [ "$failures" = 0 ]
}

started=$SECONDS
# The longest first: the runs through the install (flash, bridge, check) take the longest.
for name in keys result silent-printer tillo held error config; do
    parallel_spawn "$jobs" run_whole "$name"
done
parallel_wait
if [ "$PARALLEL_FAILED" -ne 0 ]; then
    echo "gui_tests.sh: $PARALLEL_FAILED run(s) failed in $((SECONDS - started))s; screenshots and logs in $out" >&2
    exit 1
fi
echo "gui_tests.sh: all runs passed in $((SECONDS - started))s; screenshots and logs in $out"
