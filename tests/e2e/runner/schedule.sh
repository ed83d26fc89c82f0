# The call's scenarios side by side: chains of scenarios that share a prefix run one after
# another in one job, the jobs side by side (scripts/parallel.sh), the longest first. Sourced by
# scripts/e2e.sh after the scenarios.

# Prints the chains for the scenarios named in $@, one per line, each in running order: a scenario
# that runs after another (scenario_after) joins that one's chain, which then runs it first even
# when it was not named. Longest chains first.
plan_chains() {
    local -A chain=() cost=()
    local name head
    for name; do
        head=${scenario_after[$name]:-$name}
        case " ${chain[$head]:-} " in
            *" $name "*) continue ;;
        esac
        if [ "$head" != "$name" ]; then
            case " ${chain[$head]:-} " in
                *" $head "*) ;;
                *) chain[$head]="$head${chain[$head]:+ ${chain[$head]}}" ;;
            esac
        fi
        chain[$head]="${chain[$head]:+${chain[$head]} }$name"
    done
    for head in "${!chain[@]}"; do
        cost[$head]=0
        for name in ${chain[$head]}; do
            cost[$head]=$((cost[$head] + ${scenario_cost[$name]:-60}))
        done
        echo "${cost[$head]} ${chain[$head]}"
    done | sort -k1,1nr -k2 | cut -d' ' -f2-
}

# One job: the scenarios $@ in order; one that runs after another (scenario_after) runs on the
# prefix of the one before it. A scenario's prefix stays in its evidence only when it failed (or with
# --keep-prefixes): about 600 MB each; one that a later scenario runs in stays until that one
# has run. Ends with 1 when any failed.
run_chain() {
    trap stop_peers EXIT
    trap 'exit 130' INT TERM
    local names=("$@") i name next owner="" owner_verdict="" status=0
    pids=()
    for i in "${!names[@]}"; do
        name=${names[$i]}
        next=${names[$((i + 1))]:-}
        if [ -n "${scenario_after[$name]:-}" ]; then
            scenario "$name" "$owner"
            # Its prefix/ is a link to its predecessor's: both go when both passed.
            if [ "$verdict" != FAIL ] && [ "$keep_prefixes" = 0 ]; then
                rm -f "$scenario_dir/prefix"
                [ "$owner_verdict" = PASS ] && rm -rf "$owner"
            fi
        else
            scenario "$name"
            owner="$scenario_dir/prefix" owner_verdict=$verdict
            if [ -z "$next" ] || [ -z "${scenario_after[$next]:-}" ]; then
                release_prefixes
            fi
        fi
        [ "$verdict" = FAIL ] && status=1
    done
    # Without --keep nothing stays: the evidence went with its lines.
    [ -n "$keep_dir" ] || for name in "${names[@]}"; do rm -rf "${work:?}/$name"; done
    return "$status"
}

# Removes the prefixes of a passed scenario, its runs' too ($scenario_dir/*/prefix).
release_prefixes() {
    [ "$keep_prefixes" = 0 ] && [ "$verdict" = PASS ] || return 0
    rm -rf "$scenario_dir/prefix" "$scenario_dir"/*/prefix
}
