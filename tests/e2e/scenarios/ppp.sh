# ppp: as first-install, the PPP variant of the firmware: it answers ENQ with "C" and no frame, so
# the configuration update is skipped; flashed and verified.
scenario_cost[ppp]=30

setup_ppp() {
    printer_ppp=1
    printer_extra=(--loader --loader-flashed-version 665.4.32)
}

check_ppp() {
    if record_ok "the answer C, the configuration frames and the flash"; then
        printer_events enq | grep -qF '"answer":"43"' || fail "the printer never answered ENQ with C"
        # The PPP firmware answers no frame: setting 79 is neither read (0x11) nor written (0x12).
        printer_events request | grep -qE '"command":"1[12]"' &&
            fail "a configuration frame was sent to the PPP firmware"
        printer_flashed || fail "the printer's record shows no flash"
    fi
    log_has "Обновление конфигурации пропущено, COM3: прошивка PPP не отвечает на команды" ||
        fail "the log does not say the configuration update was skipped"
    log_has "Устройство успешно обновлено!" || fail "the log does not say the update succeeded"
}
