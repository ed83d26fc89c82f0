# One installer run and its stage: the prefix, the stand-in hub, the printer, the bridge's port
# pair, the serial-port map, the run itself and its evidence, then the scenario's checks.
# Sourced by scripts/e2e.sh; the scenario's set-up has filled in the settings of
# tests/e2e/runner/scenario.sh (printer_..., ports, pair, hub_faults, run_env, run_args, ...).

# Ends what a scenario started: its peers and the run (by id), then its wine server.
stop_peers() {
    local pid
    for pid in "${pids[@]}"; do
        if kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null
            wait "$pid" 2>/dev/null
        fi
    done
    pids=()
    if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
        timeout 30 wineserver -k >/dev/null 2>&1
        timeout 30 wineserver -w >/dev/null 2>&1
    fi
}

# Waits up to $2 tenths of a second (default 50) for the file test $1 to pass on $3.
await() {
    local test=$1 tenths=$2 path=$3
    for _ in $(seq "$tenths"); do
        test "$test" "$path" && return 0
        sleep 0.1
    done
    return 1
}

# Copies the firmware images the installer carried: from its work folder when they are still
# there, otherwise from the payload it was built with.
keep_payload() {
    local appdata found=0
    mkdir -p "$dir/payload"
    appdata="$WINEPREFIX/drive_c/users/$(whoami)/AppData/Roaming/Velmora"
    if [ -d "$appdata/Setup/BIOS" ]; then
        cp -a "$appdata/Setup/BIOS/." "$dir/payload/" && found=1
    fi
    if [ "$found" = 0 ] || [ -z "$(ls -A "$dir/payload")" ]; then
        python3 - "$payload_zip" "$dir/payload" <<'EOF'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for name in z.namelist():
        if name.startswith("Setup/BIOS/") and not name.endswith("/"):
            with open(os.path.join(sys.argv[2], os.path.basename(name)), "wb") as f:
                f.write(z.read(name))
EOF
    fi
}

# The stand-in hub and cabinet on a port of its own choice; sets hub_port.
start_hub() {
    local hub_args=(--certificate "$certs/server.pem" --key "$certs/server.key"
        --port-file "$dir/peers/hub.port" --record "$dir/hub.jsonl") fault
    for fault in "${hub_faults[@]}"; do hub_args+=(--fault "$fault"); done
    "$hub_runner" "${hub_args[@]}" </dev/null >"$dir/peers/hub.out" 2>&1 &
    pids+=($!)
    if ! await -s 100 "$dir/peers/hub.port"; then
        fail "the stand-in hub did not start: $(head -c 300 "$dir/peers/hub.out")"
        return 1
    fi
    hub_port=$(cat "$dir/peers/hub.port")
}

# The printer behind the prefix's COM3.
start_printer() {
    local link="$WINEPREFIX/dosdevices/com3" printer=${printer_runner:-$printer_command}
    rm -f "$link"
    local printer_args=(--link "$link" --model "$printer_model" --version "$printer_version"
        --speed "$printer_speed")
    [ "$printer_ppp" = 1 ] && printer_args+=(--ppp)
    [ "$printer_in_loader" = 1 ] && printer_args+=(--in-loader)
    printer_args+=(--log "$dir/printer.jsonl")
    if [ "$printer" = "$default_printer" ]; then
        printer_args+=("${printer_extra[@]}")
    fi
    # The record's times count from here (milliseconds since the runner started).
    printer_started=$(date +%s.%N)
    # A foreign COMMAND may be a command line ("python3 my_printer.py"): split on spaces.
    # shellcheck disable=SC2086
    $printer "${printer_args[@]}" </dev/null >"$dir/peers/printer.out" 2>&1 &
    pids+=($!)
    if ! await -L 50 "$link"; then
        fail "no printer behind COM3: $(head -c 300 "$dir/peers/printer.out")"
        return 1
    fi
}

# The second printer behind the prefix's $second_printer, when the scenario has one: the same
# model, version and speed as the first, its record in printer-$second_printer.jsonl.
start_second_printer() {
    [ -n "$second_printer" ] || return 0
    local link="$WINEPREFIX/dosdevices/${second_printer,,}" printer=${printer_runner:-$printer_command}
    rm -f "$link"
    local printer_args=(--link "$link" --model "$printer_model" --version "$printer_version"
        --speed "$printer_speed" --log "$dir/printer-$second_printer.jsonl")
    if [ "$printer" = "$default_printer" ]; then
        printer_args+=("${second_printer_extra[@]}")
    fi
    # shellcheck disable=SC2086
    $printer "${printer_args[@]}" </dev/null >"$dir/peers/printer-$second_printer.out" 2>&1 &
    pids+=($!)
    if ! await -L 50 "$link"; then
        fail "no printer behind $second_printer: $(head -c 300 "$dir/peers/printer-$second_printer.out")"
        return 1
    fi
}

# The installer (or $installer as the scenario sets it) once, in $dir/cwd; the evidence after.
run_installer() {
    local status
    run_started=$(date +%s.%N)
    (
        cd "$dir/cwd" || exit 1
        export VELMORA_TEST_HARNESS=1 VELMORA_NET_LOCAL_ADDRESS=127.0.0.1
        export VELMORA_HUB_URL="https://localhost:$hub_port"
        export VELMORA_CABINET_URL="https://localhost:$hub_port"
        local setting
        for setting in "${run_env[@]}"; do export "${setting?}"; done
        exec timeout --kill-after=15 "$run_timeout" "$WINE" "$installer" "${run_args[@]}"
    ) >"$dir/run.out" 2>&1 &
    # Waited for in the background, so that an interrupted call ends it at once.
    pids+=($!)
    wait $!
    status=$?
    unset 'pids[-1]' # ended: its id may soon be another process's
    run_ended=$(date +%s.%N)
    echo "$status" >"$dir/exit-status"
    # The installer's start and end and the printer's start, epoch seconds.
    echo "$run_started $run_ended $printer_started" >"$dir/run-times"
    if [ -f "$dir/cwd/Velmora Installer.log" ]; then
        mv "$dir/cwd/Velmora Installer.log" "$dir/installer.log"
    fi
    rmdir "$dir/cwd" 2>/dev/null # kept when the run left anything else in its current folder
    keep_payload
    return "$status"
}

# Whole seconds from the installer's start to its end.
run_seconds() {
    echo $((${run_ended%.*} - ${run_started%.*}))
}

# Whether the servers started from now on hold each serial port for one open, as Windows does: as
# the scenario says (exclusive_ports), or for every scenario as VELMORA_EXCLUSIVE_PORTS says (1
# held, 0 shared). The refused opens are logged in $dir/peers/port-lock.log.
hold_serial_ports() {
    local held=$exclusive_ports why=$shared_ports_reason
    case ${VELMORA_EXCLUSIVE_PORTS:-} in
        0) held=0 why="VELMORA_EXCLUSIVE_PORTS=0" ;;
        1) held=1 ;;
    esac
    if [ "$held" = 1 ]; then
        export VELMORA_PORT_LOCK=$port_lock VELMORA_PORT_LOCK_LOG="$dir/peers/port-lock.log"
    else
        unset VELMORA_PORT_LOCK VELMORA_PORT_LOCK_LOG
        not_checked "serial ports held as on Windows (shared: $why)"
    fi
}

# Sets up, runs and checks the scenario $1 in $dir; the reason of a failure in $reason.
run_scenario() {
    local name=$1 fn=${1//-/_} run_status
    reason=""
    mkdir -p "$dir/cwd"
    if ! take_prefix; then
        fail "no prefix: the machine's booted prefix could not be copied"
        return
    fi
    if ! prefix_trusts_authority "$WINEPREFIX"; then
        fail "the prefix does not trust the test authority before the run"
        return
    fi
    # The server stays up for the whole scenario: the serial-port map lives in it.
    hold_serial_ports
    wineserver -p >/dev/null 2>&1
    start_hub || return
    start_printer || return
    start_second_printer || return
    if [ "$pair" = 1 ]; then
        if ! make_port_pair COM10 COM11 "$dir/peers/port_pair.log" 2>"$dir/peers/port_pair.err"; then
            fail "no virtual port pair COM10/COM11"
            return
        fi
        pids+=("$PORT_PAIR_PID")
    fi
    if ! list_serial_ports "${ports[@]}"; then
        fail "could not list ${ports[*]} in the serial-port map"
        return
    fi
    # What a scenario puts in the prefix before the run, beyond the stage.
    if declare -F "prepare_$fn" >/dev/null; then
        "prepare_$fn" || return
    fi
    run_installer
    run_status=$?
    # timeout ends with 124, or 137 when it had to kill; 137 before the time-out is a kill from
    # elsewhere (seen under wine on a heavily loaded machine, after the run's last line).
    if [ "$run_status" = 124 ] || [ "$run_status" = 137 ]; then
        if [ "$(run_seconds)" -ge "$run_timeout" ]; then
            fail "the installer did not end within ${run_timeout}s"
        else
            fail "the installer was killed (SIGKILL, status 137) $(run_seconds)s after its start"
        fi
        return
    fi
    if [ ! -f "$dir/installer.log" ]; then
        fail "no installer log"
        return
    fi
    if [ "$run_status" != "$expected_status" ]; then
        fail "exit status $run_status, expected $expected_status"
    fi
    "check_$fn"
}
