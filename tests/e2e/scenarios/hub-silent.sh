# hub-silent: as first-install; the hub takes every request and never answers: the run still ends
# with 0; no page waits for the hub, and the close keeps its bound (hub_silent_timing.py).
scenario_cost[hub-silent]=35

hub_silent_drain_ms=3000
# Far longer than any run takes here, also through qemu on a loaded machine (about 60 s), so that a
# step that waited for a report could not go unseen.
hub_silent_receive_ms=180000

setup_hub_silent() {
    needs_default_runner "loader options"
    printer_extra=(--loader --loader-flashed-version 665.4.32)
    local route
    for route in stats ticket upload handshake register cabinet; do
        hub_faults+=("$route=never-answer")
    done
    run_env=("VELMORA_STATS_DRAIN_TIMEOUT_MS=$hub_silent_drain_ms"
        "VELMORA_HTTP_RECEIVE_TIMEOUT_MS=$hub_silent_receive_ms"
        "VELMORA_HTTP_DEADLINE_MS=$hub_silent_receive_ms")
}

check_hub_silent() {
    local timing
    check_installed
    timing=$(log_text | python3 "$root/tests/e2e/scenarios/hub_silent_timing.py" "$run_started" \
        "$run_ended" "$hub_silent_receive_ms" "$hub_silent_drain_ms")
    echo "$timing" >"$dir/timing"
    case $timing in
        *FAIL*) fail "$(echo "$timing" | grep FAIL | head -1 | cut -c6-)" ;;
    esac
    log_has "send stat still being sent at closing: step " ||
        fail "the log does not name the report in flight at closing"
    log_has "send stat dropped at closing: step " ||
        fail "the log names no report dropped at closing"
}
