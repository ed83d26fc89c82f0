#!/usr/bin/env bash
# The whole installer end to end under wine: per scenario a fresh prefix, a printer on a
# pseudo-terminal linked as COM3, the bridge's virtual port pair, the stand-in hub and cabinet over
# HTTPS on loopback, one unattended run, then checks of its exit status, log, the printer's and the
# hub's records and what it left in the prefix. Scenarios run side by side.
#
#   scripts/e2e.sh [--printer COMMAND] [--keep DIR] [--keep-prefixes] [SCENARIO...]
#
# Scenarios: one file each in tests/e2e/scenarios/ (all when none is named, but for the drafts,
# which run only when named and are otherwise listed as "SKIP NAME: a draft: why"; the file's
# header says what it sets up and checks; tests/e2e/runner/scenario.sh what a file defines).
# Each has a prefix of its own (a copy of the machine's booted prefix, scripts/wine_template.sh,
# that trusts the call's test authority), its own wine server, hub, printer and port pair, so up
# to VELMORA_E2E_JOBS of them run at once (default: from the processors and the free memory); those
# that share a prefix (current after first-install) run one after the other. Each scenario's
# lines are printed in one piece when it ends: "PASS NAME (Ns)", "FAIL NAME (Ns): reason" or
# "SKIP NAME: reason", below each PASS or FAIL line one summary line of where the run's time went
# ("  time NAME: ...", from its phases file). The exit status is 1 when any failed.
#
# The printer is started as
#   COMMAND --link PATH --model N --version A.B.C --speed BPS [--ppp] [--in-loader] --log FILE
# (its record: JSON lines). A printer of this contract has a loader: it restarts into it on
# RESTART, starts in it with --in-loader (as after an update cut off by a power cut) and, after a
# complete image, runs and reports the image's version. By default COMMAND is
# build/native/emulator/virtual_printer_runner; only then do the scenarios add the runner's own
# options (--loader..., --silent), and a scenario that needs them is skipped for another COMMAND.
# Checks that read the printer's record apply when it follows the runner's schema
# (emulator/README.md); otherwise the PASS line names them as not checked.
#
# --keep DIR keeps DIR/NAME/: exit-status, installer.log, hub.jsonl, printer.jsonl, payload/ (the
# firmware images the installer carried), prefix/ (the wine prefix, only when the scenario failed),
# time (seconds), run.out (the installer's console output), run-times (its start and end and the
# printer's start), phases (tests/tools/run_phases.py: the seconds of each phase, the mandated
# waits and the ratio), peers/ (the peers' own output), plus what a scenario adds (timing,
# screenshots/, the folders of its runs). Without it nothing is kept. --keep-prefixes keeps every
# scenario's prefix (about 600 MB each).
#
# Each scenario's wine server holds a serial port for one open at a time, as Windows does
# (scripts/wine_env.sh, exclusive_serial_ports): a second CreateFile of a port in use fails with
# ERROR_ACCESS_DENIED; the server's refusals are logged in peers/port-lock.log. A scenario whose
# flow meets a known fault of the installer there shares the ports as wine has them (shared_ports,
# named on its PASS line); VELMORA_EXCLUSIVE_PORTS=1 holds them in every scenario, 0 in none.
#
# Environment: VELMORA_E2E_WIN_BUILD and VELMORA_E2E_NATIVE_BUILD (the build folders; default
# build/win32 or build/win64 as scripts/wine_env.sh picks, and build/native),
# VELMORA_E2E_TIMEOUT (seconds one installer run may take, default 600), VELMORA_E2E_JOBS (how
# many scenarios run at once).
set -u
# Where the i686 build runs through qemu, everything below runs inside its private namespace.
. "$(dirname "$0")/wine_env.sh"
wine_namespace_reexec "$0" "$@"

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
e2e="$root/tests/e2e"
all_scenarios=""
for file in "$e2e"/scenarios/*.sh; do
    file=${file##*/}
    all_scenarios="${all_scenarios:+$all_scenarios }${file%.sh}"
done

usage() {
    echo "usage: $0 [--printer COMMAND] [--keep DIR] [--keep-prefixes] [SCENARIO...]" >&2
    echo "scenarios: $all_scenarios" >&2
    exit 2
}

printer_command=""
keep_dir=""
keep_prefixes=0
scenarios=()
while [ $# -gt 0 ]; do
    case $1 in
        --printer)
            [ $# -ge 2 ] || usage
            printer_command=$2
            shift 2
            ;;
        --keep)
            [ $# -ge 2 ] || usage
            keep_dir=$2
            shift 2
            ;;
        --keep-prefixes)
            keep_prefixes=1
            shift
            ;;
        -h | --help) usage ;;
        -*) usage ;;
        *)
            case " $all_scenarios " in
                *" $1 "*) scenarios+=("$1") ;;
                *)
                    echo "e2e.sh: unknown scenario $1" >&2
                    usage
                    ;;
            esac
            shift
            ;;
    esac
done
named=${#scenarios[@]}
[ "$named" -gt 0 ] || read -r -a scenarios <<<"$all_scenarios"

. "$here/virtual_ports.sh"
. "$here/wine_template.sh"
. "$here/parallel.sh"
. "$here/xvfb.sh"
# Two runs per processor: a run mostly waits on the protocols' pauses, but wine under qemu-i386 is
# busy at its start and end; with more at once on a loaded machine, some finished processes are
# killed (status 137) after their last line and before they have left, and the close's bounds
# are missed.
if ! jobs=$(parallel_bound "${VELMORA_E2E_JOBS:-}" 600 2); then
    usage
fi
if [ -z "${VELMORA_E2E_WIN_BUILD:-}" ]; then
    pick_windows_build >/dev/null
    VELMORA_E2E_WIN_BUILD="$root/build/$VELMORA_WIN_PRESET"
fi
win_build=$(realpath "$VELMORA_E2E_WIN_BUILD")
native_build=$(realpath "${VELMORA_E2E_NATIVE_BUILD:-$root/build/native}")
installer="$win_build/VelmoraInstaller.exe"
payload_zip="$win_build/installer/resources/payload.zip"
# The wizard's test driver, built from tests/tools/win32/ into the build's tests folder.
driver="$win_build/tests/wizard_driver.exe"
[ -f "$driver" ] || [ ! -f "$win_build/tests/tools/win32/wizard_driver.exe" ] ||
    driver="$win_build/tests/tools/win32/wizard_driver.exe"
default_printer="$native_build/emulator/virtual_printer_runner"
port_lock="$native_build/tests/tools/libwine_port_lock.so"
hub_runner="$native_build/testbed/hub/hub_standin_runner"
run_timeout=${VELMORA_E2E_TIMEOUT:-600}
needed_files=("$installer" "$default_printer" "$hub_runner")
[ "${VELMORA_EXCLUSIVE_PORTS:-}" = 0 ] || needed_files+=("$port_lock")
for needed in "${needed_files[@]}"; do
    if [ ! -f "$needed" ]; then
        echo "e2e.sh: missing $needed (build it first)" >&2
        exit 2
    fi
done
foreign_printer=0
if [ -z "$printer_command" ]; then
    printer_command=$default_printer
else
    foreign_printer=1
fi
use_wine_for "$win_build"
export WINEDLLOVERRIDES="mscoree,mshtml=" # no Mono or Gecko install prompts

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-e2e.XXXXXX")
mkdir -p "$work/lines"
PARALLEL_LOCK="$work/lines/.lock"
if [ -n "$keep_dir" ]; then
    mkdir -p "$keep_dir" || exit 2
    keep_dir=$(realpath "$keep_dir")
fi
certs="$work/certs"

cleanup() {
    parallel_stop
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

for part in checks prefix stage scenario schedule; do
    . "$e2e/runner/$part.sh"
done
for file in "$e2e"/scenarios/*.sh; do
    . "$file"
done
# Drafts run only when named.
drafts=()
if [ "$named" = 0 ]; then
    kept=()
    for name in "${scenarios[@]}"; do
        if [ -n "${scenario_draft[$name]:-}" ]; then
            drafts+=("$name")
        else
            kept+=("$name")
        fi
    done
    scenarios=("${kept[@]}")
fi

# A Windows path of this machine's file for wine (its Z: drive is /).
windows_path() {
    local path=$1
    echo "Z:${path//\//\\}"
}

unset DISPLAY WAYLAND_DISPLAY
started=$SECONDS
make_certificates
echo "e2e.sh: each scenario's prefix a copy of the machine's booted prefix ($WINEARCH, for $win_build)"
booted_prefix >/dev/null || exit 3
for name in "${drafts[@]}"; do
    echo "SKIP $name: a draft: ${scenario_draft[$name]}; it runs when named"
done
mapfile -t chains < <(plan_chains "${scenarios[@]}")
echo "e2e.sh: ${#scenarios[@]} scenario(s) in ${#chains[@]} job(s), up to $jobs at once" \
    "(VELMORA_E2E_JOBS; $(nproc) processors)"
for chain in "${chains[@]}"; do
    # shellcheck disable=SC2086
    parallel_spawn "$jobs" run_chain $chain
done
parallel_wait
echo "e2e.sh: done in $((SECONDS - started))s, $PARALLEL_FAILED job(s) with a failed scenario"
[ "$PARALLEL_FAILED" = 0 ]
