# lost-during-flash: the printer goes silent in the middle of the loader's transfer, for good:
# exit 1, the log says the firmware failed, nothing claims success.
scenario_cost[lost-during-flash]=130

setup_lost_during_flash() {
    needs_default_runner "--loader-silent-after-block"
    printer_extra=(--loader --loader-flashed-version 665.4.32 --loader-silent-after-block 120)
    expected_status=1
}

check_lost_during_flash() {
    check_transfer_cut
    has_key "$service_key\\PortRelay" && fail "a PortRelay service was installed"
}

# The loader fell silent after block 120 for good, and the log says the update failed.
check_transfer_cut() {
    printer_events loader | grep -qF '"block":120' || fail "the transfer did not reach block 120"
    printer_events loader | grep -qF '"what":"finish"' && fail "the transfer reached FINISH"
    # The block after 120 goes unanswered, the transfer starts again and BEGIN finds nobody.
    log_has "Error read from port 18" || fail "the log does not name the unanswered BEGIN"
    log_has "Устройство не было обновлено!" || fail "the log does not say the update failed"
    log_has "Устройство успешно обновлено!" && fail "the log claims the update succeeded"
    log_has "Обновление успешно завершено!" &&
        fail "the log claims \"Обновление успешно завершено!\" although the loader fell silent after block 120"
}
