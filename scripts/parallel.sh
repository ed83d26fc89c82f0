# Sourced by the test scripts that run independent runs side by side: how many at once, the runs
# themselves, and each run's output printed whole once it ends.
#
#   parallel_bound OVERRIDE MB_PER_RUN RUNS_PER_CORE
#                          prints how many runs may go at once: OVERRIDE when it is given (a
#                          positive number, e.g. from VELMORA_E2E_JOBS), otherwise RUNS_PER_CORE
#                          for each processor (nproc) and no more than MemAvailable holds at
#                          MB_PER_RUN each; at least 1. Fails (2) for an OVERRIDE that is no
#                          positive number.
#   parallel_spawn BOUND COMMAND...
#                          runs COMMAND... in the background once fewer than BOUND runs of this
#                          shell are going (waiting for one to end first)
#   parallel_wait          waits for every run; PARALLEL_FAILED is then the number of runs that
#                          ended with a status other than 0
#   parallel_stop          ends the runs still going (SIGTERM, by process id) and waits for them
#   print_whole FILE       prints FILE in one piece: no other print_whole of this machine's runs
#                          (the same lock file, PARALLEL_LOCK) writes in between

PARALLEL_RUNNING=()
PARALLEL_FAILED=0
PARALLEL_LOCK=${PARALLEL_LOCK:-${TMPDIR:-/tmp}/velmora-parallel-output.lock}

parallel_bound() {
    local override=$1 mb_per_run=$2 per_core=$3 available bound by_memory
    if [ -n "$override" ]; then
        if ! [[ "$override" =~ ^[1-9][0-9]*$ ]]; then
            echo "parallel.sh: the number of runs at once must be a positive number, not '$override'" >&2
            return 2
        fi
        echo "$override"
        return 0
    fi
    bound=$(($(nproc) * per_core))
    available=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo 2>/dev/null)
    if [ -n "$available" ]; then
        by_memory=$((available / mb_per_run))
        [ "$by_memory" -lt "$bound" ] && bound=$by_memory
    fi
    [ "$bound" -ge 1 ] || bound=1
    echo "$bound"
}

# Waits for one of the runs to end and counts it.
parallel_reap() {
    local ended status i
    wait -n -p ended "${PARALLEL_RUNNING[@]}"
    status=$?
    [ "$status" = 0 ] || PARALLEL_FAILED=$((PARALLEL_FAILED + 1))
    for i in "${!PARALLEL_RUNNING[@]}"; do
        [ "${PARALLEL_RUNNING[$i]}" = "$ended" ] && unset 'PARALLEL_RUNNING[i]'
    done
    PARALLEL_RUNNING=("${PARALLEL_RUNNING[@]}")
}

parallel_spawn() {
    local bound=$1
    shift
    while [ "${#PARALLEL_RUNNING[@]}" -ge "$bound" ]; do
        parallel_reap
    done
    "$@" &
    PARALLEL_RUNNING+=($!)
}

parallel_wait() {
    while [ "${#PARALLEL_RUNNING[@]}" -gt 0 ]; do
        parallel_reap
    done
}

parallel_stop() {
    local pid
    for pid in "${PARALLEL_RUNNING[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for pid in "${PARALLEL_RUNNING[@]}"; do
        wait "$pid" 2>/dev/null
    done
    PARALLEL_RUNNING=()
}

print_whole() {
    [ -s "$1" ] || return 0
    flock "$PARALLEL_LOCK" cat "$1"
}
