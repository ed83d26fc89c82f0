# planted-agent: before the run a standard user put a program of theirs at C:\PortRelay\Skylet.exe
# (testbed/planted: when it runs it writes planted-ran.txt next to itself), and another
# Skylet.exe (the agent stand-in, from C:\Tools) runs. No printer answers (as no-printer): exit 5.
# The installer, which ends the running agent, must not start the planted program in its place at
# closing; the log says why the agent was not started.
scenario_cost[planted-agent]=40

setup_planted_agent() {
    setup_no_printer
}

prepare_planted_agent() {
    local planted="$win_build/testbed/planted_agent/planted_agent.exe"
    local agent="$win_build/testbed/agent_standin/Skylet.exe" program
    for program in "$planted" "$agent"; do
        if [ ! -f "$program" ]; then
            fail "no $program (build it first)"
            return 1
        fi
    done
    mkdir -p "$WINEPREFIX/drive_c/PortRelay" "$WINEPREFIX/drive_c/Tools"
    cp "$planted" "$WINEPREFIX/drive_c/PortRelay/Skylet.exe"
    cp "$agent" "$WINEPREFIX/drive_c/Tools/Skylet.exe"
    "$WINE" 'C:\Tools\Skylet.exe' </dev/null >"$dir/peers/running-agent.out" 2>&1 &
    running_agent=$!
    pids+=("$running_agent")
    # It runs once its image is mapped: the prefix's server lists it from then on.
    for _ in $(seq 1200); do
        grep -qF "/drive_c/Tools/Skylet.exe" "/proc/$running_agent/maps" 2>/dev/null && return 0
        still_runs "$running_agent" || break
        sleep 0.1
    done
    fail "the Skylet.exe to be running before the run did not start: $(head -c 300 "$dir/peers/running-agent.out")"
    return 1
}

# True while the process $1 runs (neither gone nor a zombie).
still_runs() {
    local state
    state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$1/status" 2>/dev/null)
    [ -n "$state" ] && [ "$state" != Z ]
}

# The ids of the prefix's processes whose command line names Skylet.exe (any case). Read with
# builtins only, so that no process of this scan is found by it.
prefix_agents() {
    local proc words environment variable ours
    for proc in /proc/[0-9]*; do
        mapfile -d '' environment 2>/dev/null <"$proc/environ" || continue
        ours=0
        for variable in "${environment[@]}"; do
            [ "$variable" = "WINEPREFIX=$WINEPREFIX" ] && ours=1
        done
        [ "$ours" = 1 ] || continue
        mapfile -d '' words 2>/dev/null <"$proc/cmdline" || continue
        case "${words[*],,}" in
            *skylet.exe*) echo "${proc#/proc/}" ;;
        esac
    done
}

check_planted_agent() {
    local marker="$WINEPREFIX/drive_c/PortRelay/planted-ran.txt" running="" waited=$SECONDS
    # What the installer started at closing has ended before the marker is looked for: it writes
    # it and ends at once.
    for _ in $(seq 120); do
        running=$(prefix_agents)
        [ -z "$running" ] && break
        echo "$((SECONDS - waited))s: Skylet.exe runs as process $running" >>"$dir/agents"
        sleep 0.5
    done
    [ -n "$running" ] || echo "$((SECONDS - waited))s: no Skylet.exe runs" >>"$dir/agents"
    if still_runs "$running_agent"; then
        fail "the Skylet.exe that ran before the installer still runs: the installer did not end it"
    elif [ -n "$running" ]; then
        fail "a Skylet.exe of the prefix still runs 60 s after the installer ended (process $running)"
    fi
    [ -f "$marker" ] &&
        fail "the planted C:\\PortRelay\\Skylet.exe was started: $(tr -d '\r' <"$marker" | head -c 200)"
    log_has "Агент не запущен" || fail "the log does not say why the agent was not started"
}
