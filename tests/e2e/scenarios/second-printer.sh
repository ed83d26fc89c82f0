# second-printer: a second printer of the same model and version on COM5, listed in the serial-port
# map after COM3; the update on COM3 is cut off for good in the middle of the transfer (as
# lost-during-flash): the retries look for the loader on COM5 but never order it into its loader,
# so nothing reaches the second printer but probes (the search's, and the loader's SYNCs: no
# RESTART, no loader message, no frame beyond the search's model and version queries), and
# the run ends truthfully: exit 1, never a success. The default runner only.
scenario_cost[second-printer]=150

setup_second_printer() {
    needs_default_runner "--loader-silent-after-block"
    printer_extra=(--loader --loader-flashed-version 665.4.32 --loader-silent-after-block 120)
    second_printer=COM5
    second_printer_extra=(--loader --loader-flashed-version 665.4.32)
    ports=(COM3 COM5)
    expected_status=1
}

check_second_printer() {
    check_transfer_cut
    [ -s "$dir/printer-COM5.jsonl" ] || fail "no record of the second printer"
    second_printer_events restart | grep -q . && fail "the second printer was ordered into its loader"
    second_printer_events loader | grep -q . && fail "the second printer's loader took messages"
    # The search identifies every printer it reaches (model and version queries, command 02).
    second_printer_events request | grep -vqF '"command":"02"' &&
        fail "the second printer was sent frames beyond the search's queries"
    second_printer_events speed | grep -q . && fail "the second printer's line speed changed"
    log_has "Firmware check: " && fail "the log claims a firmware check after the cut-off update"
    has_key "$service_key\\PortRelay" && fail "a PortRelay service was installed"
}
