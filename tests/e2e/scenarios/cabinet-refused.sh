# cabinet-refused: as cabinet, but the cabinet rejects the address: the install stands, the printer
# is not marked, and the exit status says the registration did not happen (8).
scenario_cost[cabinet-refused]=30

setup_cabinet_refused() {
    setup_cabinet
    hub_faults=(cabinet=status400:E_VALIDATION_FAILED)
    expected_status=8
}

check_cabinet_refused() {
    check_installed
    hub_requests /api/devices/register | grep -q . || fail "no cabinet registration was tried"
    hub_requests /velmoraf/register/v1 | grep -q . && fail "the hub got a registration"
    if record_ok "no registration mark"; then
        printer_events request | grep -qF '"command":"A8"' && fail "the printer was marked registered"
    fi
    log_has "Некорректный адрес электронной почты." || fail "the log does not give the cabinet's answer"
    grep -qF "не зарегистрирован в Кабинете" "$dir/run.out" ||
        fail "the console line does not say the printer is not registered"
}
