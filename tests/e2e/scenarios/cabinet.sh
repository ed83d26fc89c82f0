# cabinet: a fleet install with "-email": after the result page the printer is registered in the
# cabinet (the cabinet's code, the hub's handshake and registration, the printer's registration
# mark).
scenario_cost[cabinet]=30

fleet_email=fleet-admin@example.org

setup_cabinet() {
    setup_first_install
    run_args=(-silent "-email=$fleet_email")
}

check_cabinet() {
    check_installed
    hub_requests /api/devices/register | grep -qF "$fleet_email" ||
        fail "the cabinet got no registration for $fleet_email"
    hub_requests /velmoraf/handshake/v2 | grep -q . || fail "no handshake reached the hub"
    hub_requests /velmoraf/register/v1 | grep -q . || fail "no registration reached the hub"
    if record_ok "the registration mark"; then
        printer_events request | grep -qF '"command":"A8"' ||
            fail "the printer was not marked registered"
    fi
    hub_step 36 || fail "no statistics report of step 36 (registered) reached the hub"
}
