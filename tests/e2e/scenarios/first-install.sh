# first-install: no bridge; the firmware is older than the image: flashed and verified; bridge and
# agent installed; the check passes through the bridge's cash-side port, which the printed settings
# name.
scenario_cost[first-install]=30

setup_first_install() {
    printer_extra=(--loader --loader-flashed-version 665.4.32)
}

check_first_install() {
    check_installed
    hub_step 33 || fail "no statistics report of step 33 (updated) reached the hub"
}
