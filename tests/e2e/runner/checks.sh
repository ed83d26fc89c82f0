# What the scenarios' checks read: the verdict, the installer's log, the printer's and the hub's
# records and the prefix's registry. Sourced by scripts/e2e.sh; $dir is the run's evidence folder
# and WINEPREFIX its prefix, whose server still runs while a check runs.

# Fails the scenario being checked with a reason; the first reason is the one reported.
fail() {
    [ -n "$reason" ] || reason=$*
}

# True when the printer's record follows the runner's schema (a first "start" event); otherwise
# the checks named by $1 are noted as not checked.
record_ok() {
    if head -n 1 "$dir/printer.jsonl" 2>/dev/null | grep -q '^{"ms":[0-9]*,"event":"start"'; then
        return 0
    fi
    unchecked="${unchecked:+$unchecked, }$1 (the printer's record is not the runner's)"
    return 1
}

# Notes a check that this run could not make, for the PASS line.
not_checked() {
    unchecked="${unchecked:+$unchecked, }$1"
}

# The log as UTF-8 text with LF line ends, for the checks.
log_text() {
    if [ -f "$dir/installer.log" ]; then
        tr -d '\r' <"$dir/installer.log"
    fi
}

# True when the installer's log has a line holding the fixed text $1.
log_has() {
    log_text | grep -qF -- "$1"
}

# The records as lines: printer events of kind $1, hub requests to path $1.
printer_events() {
    grep -F "\"event\":\"$1\"" "$dir/printer.jsonl" 2>/dev/null
}

# The second printer's events of kind $1.
second_printer_events() {
    grep -F "\"event\":\"$1\"" "$dir/printer-$second_printer.jsonl" 2>/dev/null
}

hub_requests() {
    grep -F "\"path\":\"$1\"" "$dir/hub.jsonl" 2>/dev/null
}

# True when a statistics report of step $1 reached the hub.
hub_step() {
    hub_requests /velmora_updater/stats | grep -qF "\\\"currentStep\\\":{\\\"id\\\":\\\"$1\\\""
}

# Registry: true when the prefix has key $1.
has_key() {
    "$WINE" reg query "$1" >/dev/null 2>&1
}

service_key='HKLM\System\CurrentControlSet\Services'

# The flash the printer took: a loader BEGIN and blocks up to one FINISH.
printer_flashed() {
    printer_events loader | grep -qF '"what":"begin"' &&
        printer_events loader | grep -qF '"what":"finish"'
}

# True when a file under the prefix's drive C: passes the find test $1 $2 (-name NAME, -iname NAME).
drive_c_has() {
    find "$WINEPREFIX/drive_c" "$1" "$2" | grep -q .
}

# Flashed, verified, bridge and agent installed, the settings printed with the cash-side port.
check_installed() {
    if record_ok "the flash and the printed settings"; then
        printer_flashed || fail "the printer's record shows no flash (BEGIN ... FINISH)"
        # The settings printed on the printer name the cash software's port, the bridge's COM11.
        printer_events request | grep -F '"command":"40"' | grep -qF 'COM11' ||
            fail "the printed settings do not name COM11"
    fi
    log_has "Устройство успешно обновлено!" || fail "the log does not say the update succeeded"
    has_key "$service_key\\PortRelay" || fail "no PortRelay service in the prefix"
    drive_c_has -name PortRelay.ini || fail "no PortRelay.ini under drive_c"
    drive_c_has -iname Skylet.exe || fail "no Skylet.exe under drive_c"
}

# A scenario that needs the default printer runner's option $1 is skipped for another COMMAND.
needs_default_runner() {
    if [ "$foreign_printer" = 1 ]; then
        skip="needs the default printer runner's $1 (another printer COMMAND was given)"
    fi
}
