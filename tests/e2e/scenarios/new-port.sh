# new-port: after the restart into its loader the printer comes back as COM4: flashed and verified
# there, the bridge installed for COM4.
scenario_cost[new-port]=35

setup_new_port() {
    needs_default_runner "--loader-link"
    printer_extra=(--loader --loader-flashed-version 665.4.32
        --loader-link "$dir/prefix/dosdevices/com4")
    ports=(COM3 COM4)
}

check_new_port() {
    printer_events link | grep -qF '"moved":"yes"' || fail "the printer's link did not move to COM4"
    printer_flashed || fail "the printer's record shows no flash"
    log_has "Устройство успешно обновлено!" || fail "the log does not say the update succeeded"
    log_has "Firmware check: 665.4.32 on COM4" || fail "the firmware was not verified on COM4"
    log_has '\install.cmd" C:\PortRelay COM4 ' || fail "the bridge was not installed for COM4"
    has_key "$service_key\\PortRelay" || fail "no PortRelay service in the prefix"
}
