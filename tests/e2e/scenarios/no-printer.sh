# no-printer: nothing answers on any port (the default runner with --silent, whatever printer
# COMMAND is given): exit 5 and no service touched.
scenario_cost[no-printer]=30

setup_no_printer() {
    printer_runner=$default_printer
    printer_extra=(--silent)
    expected_status=5
}

check_no_printer() {
    has_key "$service_key\\PortRelay" && fail "a PortRelay service was installed"
    log_has "PortRelay" && fail "the log shows the bridge touched"
    printer_events answer | grep -q . && fail "the silent port answered"
    drive_c_has -iname Skylet.exe && fail "the agent was unpacked"
}
