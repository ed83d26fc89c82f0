# update-cut-then-recover: an installed printer (as first-install: bridge and agent, the bridge's
# service running from then on) gets a firmware update that is cut off in the middle of the
# transfer (its loader falls silent after block 120: exit 1). Then the PC restarts with the
# printer: the prefix's server stops, the printer powers up in its loader, and the bridge's service
# starts again with the server and holds COM3. The installer's next run restores it: exit 0, the
# flashed image equals the carried one, bridge and agent as in first-install. The default runner
# only. Its runs' evidence: install/, cut/ and recover/.
scenario_cost[update-cut-then-recover]=300

setup_update_cut_then_recover() {
    needs_default_runner "--loader-silent-after-block"
}

# The run that cuts the update: the printer reports old firmware again, behind the running bridge,
# and is lost as in lost-during-flash.
setup_update_cut() {
    setup_lost_during_flash
    ports=(COM3 COM10 COM11)
}

check_update_cut() {
    check_transfer_cut
    has_key "$service_key\\PortRelay" || fail "the bridge's service is gone"
}

# The run after the restart: in the loader, the bridge's service started with the server.
setup_update_recover() {
    setup_recover
    ports=(COM3 COM10 COM11)
}

check_update_recover() {
    check_recover
}

# One run of the scenario in $scenario_dir/$1, set up by setup_$2 and checked by check_$2, on the
# prefix of the install run unless it is that one. Returns 1 with the run named in the reason when
# it failed. Between runs every peer and the server stop, as at a restart of the PC.
update_cut_run() {
    local run=$1 part=$2
    reset_scenario
    # The set-up names files in the run's folder (the printer's flash dump).
    dir="$scenario_dir/$run"
    mkdir -p "$dir/peers"
    "setup_${part//-/_}"
    [ "$run" = install ] || reuse_prefix="$scenario_dir/install/prefix"
    run_scenario "$part"
    stop_peers
    if [ -n "$reason" ]; then
        reason="the $run run: $reason"
        return 1
    fi
}

run_update_cut_then_recover() {
    update_cut_run install first-install &&
        update_cut_run cut update-cut &&
        update_cut_run recover update-recover
}
