# lost-during-flash-then-recover: lost-during-flash, then on the same prefix the printer powered up
# again in its loader and the installer run once more: restored, and a working printer. The
# default runner only. Its runs' evidence: lost/ and recover/.
scenario_cost[lost-during-flash-then-recover]=260

setup_lost_during_flash_then_recover() {
    needs_default_runner "--loader-silent-after-block"
}

run_lost_during_flash_then_recover() {
    reset_scenario
    setup_lost_during_flash
    dir="$scenario_dir/lost"
    mkdir -p "$dir/peers"
    run_scenario lost-during-flash
    stop_peers
    if [ -n "$reason" ]; then
        reason="the cut-off run: $reason"
        return
    fi
    reset_scenario
    reuse_prefix="$scenario_dir/lost/prefix"
    dir="$scenario_dir/recover"
    mkdir -p "$dir/peers"
    setup_recover
    run_scenario recover
    [ -z "$reason" ] || reason="the run after the power-up in the loader: $reason"
}
