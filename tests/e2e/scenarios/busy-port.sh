# busy-port: another program (the Windows build's port_holder.exe, standing for the cash
# software) holds COM3 for the whole run, with a printer behind it: the installer cannot open the
# port and says so: exit 5, and the log and the console line name COM3 as in use by another
# program. Any printer COMMAND; it needs serial ports held as on Windows.
scenario_cost[busy-port]=40

# What names a port as in use by another program, in the log and on the console line.
busy_port_words='занят другой программой'

setup_busy_port() {
    if [ "${VELMORA_EXCLUSIVE_PORTS:-}" = 0 ]; then
        skip="needs serial ports held as on Windows (VELMORA_EXCLUSIVE_PORTS=0)"
        return
    fi
    exclusive_ports=1
    expected_status=5
}

prepare_busy_port() {
    local holder="$win_build/tests/port_holder.exe" ready="$dir/peers/port-held"
    if [ ! -f "$holder" ]; then
        fail "no $holder (build it first)"
        return 1
    fi
    "$WINE" "$holder" --hold COM3 --ready "$(windows_path "$ready")" </dev/null \
        >"$dir/peers/port-holder.out" 2>&1 &
    busy_port_holder=$!
    pids+=("$busy_port_holder")
    if ! await -f 1200 "$ready"; then
        fail "port_holder.exe did not take COM3: $(head -c 300 "$dir/peers/port-holder.out")"
        return 1
    fi
}

check_busy_port() {
    kill -0 "$busy_port_holder" 2>/dev/null || fail "port_holder.exe did not hold COM3 to the end"
    log_text | grep -F COM3 | grep -qiE "$busy_port_words" ||
        fail "the log does not name COM3 as in use by another program"
    tr -d '\r' <"$dir/run.out" 2>/dev/null | grep -F COM3 | grep -qiE "$busy_port_words" ||
        fail "the console line does not name COM3 as in use by another program"
    has_key "$service_key\\PortRelay" && fail "a PortRelay service was installed"
    if record_ok "that nothing reached the printer"; then
        printer_events request | grep -q . && fail "a request reached the printer behind the held port"
    fi
}
