# current: a second run on first-install's prefix: everything current, nothing flashed or
# reinstalled.
scenario_cost[current]=5
scenario_after[current]=first-install

setup_current() {
    printer_version=665.4.32
    printer_extra=(--loader --loader-flashed-version 665.4.32)
    ports=(COM3 COM10 COM11)
    # Nothing is left to do, so the run closes within seconds of its start; under wine the first
    # statistics request of this run on first-install's prefix may hang until the stand-in hub's
    # connection is reset, longer than the default drain of the queue at closing. The closing
    # gives the queue the time that takes, so the reports behind it (step 50) still go.
    run_env=("VELMORA_STATS_DRAIN_TIMEOUT_MS=60000")
}

check_current() {
    if record_ok "no restart into the loader, no flash"; then
        printer_events restart | grep -q . && fail "the printer was restarted into its loader"
        printer_events loader | grep -qF '"what":"begin"' && fail "the printer was flashed"
    fi
    has_key "$service_key\\PortRelay" || fail "no PortRelay service in the prefix"
    hub_step 50 || fail "no statistics report of step 50 reached the hub"
    log_has "Install PortRelay" && fail "the bridge was installed again"
    log_has "Обновление Агента" && fail "the agent was installed again"
    log_has "Поиск устройства с portRelay" || fail "the search did not go through the bridge"
}
