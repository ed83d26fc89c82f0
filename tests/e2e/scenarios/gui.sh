# gui: as first-install, through the window: tests/tools/win32/wizard_driver.exe of the Windows
# build drives it through every page to the result page (on Xvfb when DISPLAY is unset) and keeps
# a screenshot of each page.
scenario_cost[gui]=40

setup_gui() {
    if [ ! -f "$driver" ]; then
        skip="no $driver (the wizard's test driver is not built)"
        return
    fi
    needs_default_runner "loader options"
    printer_extra=(--loader --loader-flashed-version 665.4.32)
}

run_gui() {
    if [ -z "${DISPLAY:-}" ]; then
        if ! start_xvfb 1280x1024x24 "$dir/peers"; then
            fail "no Xvfb display"
            return
        fi
        pids+=("$XVFB_PID")
    fi
    mkdir -p "$dir/screenshots"
    run_args=(--installer "$(windows_path "$installer")" --shots "$(windows_path "$dir/screenshots")"
        --until result --timeout-s "$run_timeout")
    installer=$driver run_scenario gui
}

check_gui() {
    check_installed
    ls "$dir/screenshots"/*.png >/dev/null 2>&1 || fail "no screenshots"
}
