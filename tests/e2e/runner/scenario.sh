# One scenario from its set-up to its lines. Sourced by scripts/e2e.sh before the scenarios.
#
# A scenario is one file, tests/e2e/scenarios/NAME.sh, which defines (FN: NAME with "_" for "-"):
#   scenario_cost[NAME]=SECONDS  about how long it takes on an idle machine; the longest start first
#   scenario_after[NAME]=OTHER   (optional) it runs on OTHER's prefix, after OTHER (which runs
#                                first when it was not named)
#   scenario_draft[NAME]=WHY     (optional) a draft: the call runs it only when it is named, and
#                                otherwise prints "SKIP NAME: a draft: WHY"
#   setup_FN     fills in the settings below, or sets skip to the reason it cannot run
#   prepare_FN   (optional) puts what it needs into the prefix before the run; fail and return 1
#                when it cannot
#   run_FN       (optional) runs it in place of run_scenario NAME (several runs, a display)
#   check_FN     the checks after the run, while the prefix's server still runs: fail REASON
# and may use what tests/e2e/runner/checks.sh offers and the call's paths ($win_build,
# $default_printer, ...). $dir is its evidence folder.

declare -A scenario_cost scenario_after scenario_draft

# The settings of a run, which the set-up changes from these defaults.
reset_scenario() {
    printer_model=3         # --model
    printer_version=565.0.9 # --version
    printer_speed=57600     # --speed
    printer_ppp=0           # --ppp
    printer_in_loader=0     # --in-loader
    printer_extra=()        # the default runner's own options
    printer_runner=""       # another command for this scenario's printer (no-printer)
    ports=(COM3)            # listed in the serial-port map before the run
    second_printer=""       # the port (COM5) of a second printer of the same model and version
    second_printer_extra=() # the default runner's own options for the second printer
    pair=1                  # the bridge's virtual pair COM10/COM11
    hub_faults=()           # --fault ROUTE=KIND of the stand-in hub
    run_env=()              # NAME=VALUE for the installer
    expected_status=0
    reuse_prefix=""         # the prefix of an earlier scenario to run in
    run_args=(-silent)
    exclusive_ports=1       # the server holds each serial port for one open, as Windows does
    shared_ports_reason=""  # why the scenario shares them (shared_ports)
    skip=""
    reason=""
    unchecked=""
}

# A scenario whose flow meets a fault of the installer as soon as ports are held as on Windows runs
# with the ports shared, as wine has them, for the reason $*: its PASS line names it.
shared_ports() {
    exclusive_ports=0
    shared_ports_reason=$*
}

# Runs the scenario $1 (on the prefix $2 when given) and prints its lines in one piece when it
# ends; sets verdict (PASS, FAIL or SKIP) and scenario_dir (its evidence folder).
scenario() {
    local lines="$work/lines/$1"
    scenario_lines "$@" >"$lines" 2>&1
    print_whole "$lines"
}

scenario_lines() {
    local name=$1 fn=${1//-/_} started=$SECONDS seconds
    reset_scenario
    scenario_dir="${keep_dir:-$work}/$name"
    dir=$scenario_dir
    rm -rf "$dir"
    mkdir -p "$dir/peers"
    "setup_$fn"
    reuse_prefix=${2:-}
    if [ -n "$skip" ]; then
        verdict=SKIP
        echo "SKIP $name: $skip"
        rm -rf "$dir"
        return
    fi
    if declare -F "run_$fn" >/dev/null; then
        "run_$fn"
    else
        run_scenario "$name"
    fi
    stop_peers
    seconds=$((SECONDS - started))
    echo "$seconds" >"$scenario_dir/time"
    if [ -z "$reason" ]; then
        verdict=PASS
        echo "PASS $name (${seconds}s)${unchecked:+; not checked: $unchecked}"
    else
        verdict=FAIL
        echo "FAIL $name (${seconds}s): $reason"
    fi
    # $dir is the run the lines are about: the last one, or the one that failed.
    report_phases "$name"
    [ "$verdict" = PASS ] || explain_failure
}

# Writes the run's phases file from its log, the printer's record and the run's times, and prints
# its summary line. A run without a log has no phases.
report_phases() {
    local summary
    [ -f "$dir/installer.log" ] && [ -f "$dir/run-times" ] || return 0
    if summary=$(python3 "$root/tests/tools/run_phases.py" "$dir" 2>"$dir/peers/phases.err"); then
        echo "  time $1: $summary"
    else
        echo "  time $1: no phases ($(head -c 200 "$dir/peers/phases.err"))"
    fi
}

# Below a FAIL line, what explains it once the evidence is gone with the machine: the console
# line, the requests the stand-in hub and cabinet recorded (by address), the log's lines about
# sending to them (each failure with its Windows error) and the log's last lines.
explain_failure() {
    local requests
    echo "    console: $(tr -d '\r' <"$dir/run.out" 2>/dev/null | grep -v '^$' | tail -n 2 | tr '\n' ' ')"
    requests=$(grep -c . "$dir/hub.jsonl" 2>/dev/null)
    echo "    the stand-in hub and cabinet recorded ${requests:-0} request(s)"
    grep -o '"path":"[^"]*"' "$dir/hub.jsonl" 2>/dev/null | sort | uniq -c | sed 's/^ */      /'
    log_text | grep -E 'send to hub|send stat (dropped|still)|cabinet registration|hub request|upload|WinHttp' |
        head -n 12 | sed 's/^/    log: /'
    # The opens of a serial port that the server refused because another open held it.
    if [ -s "$dir/peers/port-lock.log" ]; then
        echo "    the server refused $(grep -c . "$dir/peers/port-lock.log") open(s) of a held port, first and last:"
        sed -n '1p;$p' "$dir/peers/port-lock.log" | uniq | sed 's/^/    port lock: /'
    fi
    echo "    the log ends:"
    log_text | tail -n 6 | sed 's/^/    log: /'
}
