# renumbered: a printer of older firmware is flashed; when it restarts into the new firmware it
# comes back as COM4 (a USB printer enumerated anew), two seconds after COM3 went: exit 0, the new
# firmware verified on COM4 and the bridge installed for COM4. The default runner only.
scenario_cost[renumbered]=40

setup_renumbered() {
    needs_default_runner "--loader-finish-link"
    printer_extra=(--loader --loader-flashed-version 665.4.32
        --loader-finish-link "$dir/prefix/dosdevices/com4" --loader-link-gap-ms 2000)
    ports=(COM3 COM4)
}

check_renumbered() {
    printer_events link | grep -F '"on":"firmware"' | grep -qF '"moved":"yes"' ||
        fail "the printer's link did not move to COM4 after its restart into the firmware"
    log_has "Firmware check: 665.4.32 on COM4" || fail "the firmware was not verified on COM4"
    log_has '\install.cmd" C:\PortRelay COM4 ' || fail "the bridge was not installed for COM4"
    check_installed
}
