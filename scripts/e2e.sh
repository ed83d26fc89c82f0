#!/usr/bin/env bash
# The whole installer end to end under wine: per scenario a fresh prefix, a printer on a
# pseudo-terminal linked as COM3, the bridge's virtual port pair, the stand-in hub and cabinet over
# HTTPS on loopback, one unattended run, then checks of its exit status, log, the printer's and the
# hub's records and what it left in the prefix.
#
#   scripts/e2e.sh [--printer COMMAND] [--keep DIR] [--keep-prefixes] [SCENARIO...]
#
# Scenarios: first-install current ppp no-printer lost-during-flash new-port hub-silent cabinet
# cabinet-refused recover lost-during-flash-then-recover gui (all when none is named). One line per
# scenario: "PASS NAME (Ns)", "FAIL NAME (Ns): reason" or "SKIP NAME: reason"; the exit status is 1
# when any failed. Below each PASS or FAIL line one summary line says where the run's time went
# ("  time NAME: ...", from its phases file).
#
# The printer is started as
#   COMMAND --link PATH --model N --version A.B.C --speed BPS [--ppp] [--in-loader] --log FILE
# (its record: JSON lines). A printer of this contract has a loader: it restarts into it on
# RESTART, starts in it with --in-loader (as after an update cut off by a power cut) and, after a
# complete image, runs and reports the image's version. By default COMMAND is
# build/native/emulator/virtual_printer_runner; only then do the scenarios add the runner's own
# options (--loader..., --silent), and a scenario that needs them is skipped for another COMMAND.
# Checks that read the printer's record apply when it follows the runner's schema
# (emulator/README.md); otherwise the PASS line names them as not checked. "no-printer" always uses
# the default runner with --silent: it stands for a port where nothing answers.
#
# --keep DIR keeps DIR/NAME/: exit-status, installer.log, hub.jsonl, printer.jsonl, payload/ (the
# firmware images the installer carried), prefix/ (the wine prefix, only when the scenario failed),
# time (seconds), run.out (the installer's console output), run-times (its start and end and the
# printer's start), phases (tests/tools/run_phases.py: the seconds of each phase, the mandated
# waits and the ratio), peers/ (the peers' own output), plus timing for hub-silent and
# screenshots/ for gui. Without it nothing is kept. --keep-prefixes keeps every scenario's prefix
# (about 700 MB each).
#
# Environment: VELMORA_E2E_WIN_BUILD and VELMORA_E2E_NATIVE_BUILD (the build folders; default
# build/win32 or build/win64 as scripts/wine_env.sh picks, and build/native),
# VELMORA_E2E_TIMEOUT (seconds one installer run may take, default 600).
set -u
# Where the i686 build runs through qemu, everything below runs inside its private namespace.
. "$(dirname "$0")/wine_env.sh"
wine_namespace_reexec "$0" "$@"

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
all_scenarios="first-install current ppp no-printer lost-during-flash new-port hub-silent cabinet
cabinet-refused recover lost-during-flash-then-recover gui"
all_scenarios=${all_scenarios//$'\n'/ }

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
[ ${#scenarios[@]} -gt 0 ] || read -r -a scenarios <<<"$all_scenarios"

. "$here/wine_env.sh"
. "$here/virtual_ports.sh"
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
hub_runner="$native_build/testbed/hub/hub_standin_runner"
run_timeout=${VELMORA_E2E_TIMEOUT:-600}
for needed in "$installer" "$default_printer" "$hub_runner"; do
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
if [ -n "$keep_dir" ]; then
    mkdir -p "$keep_dir" || exit 2
    keep_dir=$(realpath "$keep_dir")
fi
pids=()
xvfb_pid=""
failed=0

# Ends what a scenario started: its peers (by id) and its wine server.
stop_peers() {
    local pid
    for pid in "${pids[@]}"; do
        if kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null
            wait "$pid" 2>/dev/null
        fi
    done
    pids=()
    if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
        timeout 30 wineserver -k >/dev/null 2>&1
        timeout 30 wineserver -w >/dev/null 2>&1
    fi
}

cleanup() {
    stop_peers
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- the template prefix, booted once and copied per scenario ------------------------------------

# Adds the DER certificate $1 to the prefix's trusted roots (HKLM Root store): the registry entry
# Windows keeps for it, named by its SHA-1 thumbprint, whose "Blob" holds the certificate as a
# serialized store element (property 32, the encoded certificate).
trust_certificate() {
    local der=$1 thumb length blob
    thumb=$(sha1sum "$der" | cut -d' ' -f1 | tr '[:lower:]' '[:upper:]')
    length=$(stat -c %s "$der")
    blob=$(printf '20000000''01000000''%02X%02X%02X%02X' $((length & 255)) $(((length >> 8) & 255)) \
        $(((length >> 16) & 255)) $(((length >> 24) & 255)))$(od -An -v -tx1 "$der" | tr -d ' \n')
    "$WINE" reg add "HKLM\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\$thumb" \
        /v Blob /t REG_BINARY /d "$blob" /f >/dev/null 2>&1
}

template="$work/template"
certs="$work/certs"
make_template() {
    echo "e2e.sh: booting the template prefix ($WINEARCH, for $win_build)"
    export WINEPREFIX=$template
    mkdir -p "$template"
    if ! timeout 300 "$WINE" wineboot -i >/dev/null 2>&1; then
        echo "e2e.sh: wineboot failed or timed out" >&2
        exit 3
    fi
    # RSA: wine's certificate check refuses an ECDSA signature whose r or s is shorter than the
    # curve's size (a leading zero byte), and an EC authority has one in about one call in 40:
    # then every HTTPS request of the call failed.
    if ! "$root/testbed/hub/make_test_certificate.sh" "$certs" rsa >/dev/null 2>&1; then
        echo "e2e.sh: could not make the test certificates" >&2
        exit 3
    fi
    if ! trust_certificate "$certs/ca.der"; then
        echo "e2e.sh: could not add the test authority to the template's trusted roots" >&2
        exit 3
    fi
    # The server writes the registry to the prefix's files when it ends; a copy taken before
    # that would not trust the authority.
    timeout 60 "$WINE" wineboot --shutdown >/dev/null 2>&1
    timeout 60 wineserver -k >/dev/null 2>&1
    timeout 60 wineserver -w >/dev/null 2>&1
    if ! prefix_trusts_authority "$template"; then
        echo "e2e.sh: the template prefix's registry does not hold the test authority" >&2
        exit 3
    fi
}

# True when the registry files of the prefix $1 hold the test authority among the trusted roots.
prefix_trusts_authority() {
    grep -qF "Root\\\\Certificates\\\\$(sha1sum "$certs/ca.der" | cut -d' ' -f1 | tr '[:lower:]' '[:upper:]')]" \
        "$1/system.reg" 2>/dev/null
}

# --- one scenario ---------------------------------------------------------------------------------

# Per scenario, set by its setup function:
printer_model=3        # --model
printer_version=565.0.9 # --version
printer_speed=57600    # --speed
printer_ppp=0          # --ppp
printer_in_loader=0    # --in-loader
printer_extra=()       # the default runner's own options
printer_runner=""      # another command for this scenario's printer (no-printer)
ports=(COM3)           # listed in the serial-port map before the run
pair=1                 # the bridge's virtual pair COM10/COM11
hub_faults=()          # --fault ROUTE=KIND of the stand-in hub
run_env=()             # NAME=VALUE for the installer
expected_status=0
needs_runner=0         # the scenario needs the default runner's options
reuse_prefix=""        # the prefix of an earlier scenario to run in
run_args=(-silent)

reset_scenario() {
    printer_model=3
    printer_version=565.0.9
    printer_speed=57600
    printer_ppp=0
    printer_in_loader=0
    printer_extra=()
    printer_runner=""
    ports=(COM3)
    pair=1
    hub_faults=()
    run_env=()
    expected_status=0
    needs_runner=0
    reuse_prefix=""
    run_args=(-silent)
}

# Fails the scenario being checked with a reason; the first reason is the one reported.
reason=""
fail() {
    [ -n "$reason" ] || reason=$*
}

# True when the printer's record follows the runner's schema (a first "start" event); otherwise
# the checks named by $1 are noted as not checked.
unchecked=""
record_ok() {
    if head -n 1 "$dir/printer.jsonl" 2>/dev/null | grep -q '^{"ms":[0-9]*,"event":"start"'; then
        return 0
    fi
    unchecked="${unchecked:+$unchecked, }$1 (the printer's record is not the runner's)"
    return 1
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

hub_requests() {
    grep -F "\"path\":\"$1\"" "$dir/hub.jsonl" 2>/dev/null
}

# True when a statistics report of step $1 reached the hub.
hub_step() {
    hub_requests /velmora_updater/stats | grep -qF "\\\"currentStep\\\":{\\\"id\\\":\\\"$1\\\""
}

# Registry: true when the prefix has key $1 (queried while its server still runs).
has_key() {
    "$WINE" reg query "$1" >/dev/null 2>&1
}

service_key='HKLM\System\CurrentControlSet\Services'

# The flash the printer took: a loader BEGIN and blocks up to one FINISH.
printer_flashed() {
    printer_events loader | grep -qF '"what":"begin"' &&
        printer_events loader | grep -qF '"what":"finish"'
}

# Copies the firmware images the installer carried: from its work folder when they are still
# there, otherwise from the payload it was built with.
keep_payload() {
    local appdata found=0
    mkdir -p "$dir/payload"
    appdata="$WINEPREFIX/drive_c/users/$(whoami)/AppData/Roaming/Velmora"
    if [ -d "$appdata/Setup/BIOS" ]; then
        cp -a "$appdata/Setup/BIOS/." "$dir/payload/" && found=1
    fi
    if [ "$found" = 0 ] || [ -z "$(ls -A "$dir/payload")" ]; then
        python3 - "$payload_zip" "$dir/payload" <<'EOF'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for name in z.namelist():
        if name.startswith("Setup/BIOS/") and not name.endswith("/"):
            with open(os.path.join(sys.argv[2], os.path.basename(name)), "wb") as f:
                f.write(z.read(name))
EOF
    fi
}

# Waits up to five seconds for the link $1; false when it does not come.
await_link() {
    for _ in $(seq 50); do
        [ -L "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

# Sets up, runs and checks scenario $1 in $dir; the reason of a failure in $reason.
run_scenario() {
    local name=$1 hub_port printer link run_status
    reason=""
    mkdir -p "$dir/cwd"
    if [ -n "$reuse_prefix" ]; then
        # The same prefix, in place: the evidence's prefix/ points to it.
        ln -s "$reuse_prefix" "$dir/prefix"
        export WINEPREFIX=$reuse_prefix
    else
        cp -a "$template" "$dir/prefix"
        export WINEPREFIX="$dir/prefix"
    fi
    if ! prefix_trusts_authority "$WINEPREFIX"; then
        fail "the prefix does not trust the test authority before the run"
        return
    fi
    # The server stays up for the whole scenario: the serial-port map lives in it.
    wineserver -p >/dev/null 2>&1

    local hub_args=(--certificate "$certs/server.pem" --key "$certs/server.key"
        --port-file "$dir/peers/hub.port" --record "$dir/hub.jsonl")
    local fault
    for fault in "${hub_faults[@]}"; do hub_args+=(--fault "$fault"); done
    "$hub_runner" "${hub_args[@]}" </dev/null >"$dir/peers/hub.out" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        [ -s "$dir/peers/hub.port" ] && break
        sleep 0.1
    done
    if [ ! -s "$dir/peers/hub.port" ]; then
        fail "the stand-in hub did not start: $(head -c 300 "$dir/peers/hub.out")"
        return
    fi
    hub_port=$(cat "$dir/peers/hub.port")

    link="$WINEPREFIX/dosdevices/com3"
    rm -f "$link"
    printer=${printer_runner:-$printer_command}
    local printer_args=(--link "$link" --model "$printer_model" --version "$printer_version"
        --speed "$printer_speed")
    [ "$printer_ppp" = 1 ] && printer_args+=(--ppp)
    [ "$printer_in_loader" = 1 ] && printer_args+=(--in-loader)
    printer_args+=(--log "$dir/printer.jsonl")
    if [ "$printer" = "$default_printer" ]; then
        printer_args+=("${printer_extra[@]}")
    fi
    # The record's times count from here (milliseconds since the runner started).
    printer_started=$(date +%s.%N)
    # A foreign COMMAND may be a command line ("python3 my_printer.py"): split on spaces.
    # shellcheck disable=SC2086
    $printer "${printer_args[@]}" </dev/null >"$dir/peers/printer.out" 2>&1 &
    pids+=($!)
    if ! await_link "$link"; then
        fail "no printer behind COM3: $(head -c 300 "$dir/peers/printer.out")"
        return
    fi
    if [ "$pair" = 1 ]; then
        if ! make_port_pair COM10 COM11 "$dir/peers/port_pair.log" 2>"$dir/peers/port_pair.err"; then
            fail "no virtual port pair COM10/COM11"
            return
        fi
        pids+=("$PORT_PAIR_PID")
    fi
    if ! list_serial_ports "${ports[@]}"; then
        fail "could not list ${ports[*]} in the serial-port map"
        return
    fi

    local started=$SECONDS
    run_started=$(date +%s.%N)
    (
        cd "$dir/cwd" || exit 1
        export VELMORA_TEST_HARNESS=1 VELMORA_NET_LOCAL_ADDRESS=127.0.0.1
        export VELMORA_HUB_URL="https://localhost:$hub_port"
        export VELMORA_CABINET_URL="https://localhost:$hub_port"
        local setting
        for setting in "${run_env[@]}"; do export "${setting?}"; done
        exec timeout --kill-after=15 "$run_timeout" "$WINE" "$installer" "${run_args[@]}"
    ) >"$dir/run.out" 2>&1
    run_status=$?
    run_ended=$(date +%s.%N)
    run_seconds=$((SECONDS - started))
    echo "$run_status" >"$dir/exit-status"
    # The installer's start and end and the printer's start, epoch seconds.
    echo "$run_started $run_ended $printer_started" >"$dir/run-times"
    if [ -f "$dir/cwd/Velmora Installer.log" ]; then
        mv "$dir/cwd/Velmora Installer.log" "$dir/installer.log"
    fi
    rmdir "$dir/cwd" 2>/dev/null  # kept when the run left anything else in its current folder
    keep_payload
    if [ "$run_status" = 124 ] || [ "$run_status" = 137 ]; then
        fail "the installer did not end within ${run_timeout}s"
        return
    fi
    if [ ! -f "$dir/installer.log" ]; then
        fail "no installer log"
        return
    fi
    if [ "$run_status" != "$expected_status" ]; then
        fail "exit status $run_status, expected $expected_status"
    fi
    "check_${name//-/_}"
}

# Below a FAIL line, what explains it once the evidence is gone with the machine: the console
# line, the requests the stand-in hub and cabinet recorded (by address), the log's lines about
# sending to them (each failure with its Windows error) and the log's last lines.
explain_failure() {
    local requests
    echo "    console: $(tr -d '\r' <"$dir/run.out" 2>/dev/null | grep -v '^$' | tail -n 2 | tr '\n' ' ')"
    requests=$(grep -c . "$dir/hub.jsonl" 2>/dev/null)
    echo "    the stand-in hub and cabinet recorded ${requests:-0} request(s)"
    grep -o '"path":"[^"]*"' "$dir/hub.jsonl" 2>/dev/null | sort | uniq -c | sed 's/^ */      /'
    log_text | grep -E 'send to hub|send stat (dropped|still)|cabinet registration|hub request|upload|WinHttp' |
        head -n 12 | sed 's/^/    log: /'
    echo "    the log ends:"
    log_text | tail -n 6 | sed 's/^/    log: /'
}

# Everything the scenario $1 leaves goes to $dir; prints its line.
scenario() {
    local name=$1 started=$SECONDS seconds
    reset_scenario
    unchecked=""
    if [ -n "$keep_dir" ]; then
        dir="$keep_dir/$name"
        rm -rf "$dir"
    else
        dir="$work/$name"
    fi
    mkdir -p "$dir/peers"
    "setup_${name//-/_}"
    if [ -n "$skip" ]; then
        echo "SKIP $name: $skip"
        rm -rf "$dir"
        return
    fi
    if [ "$name" = gui ]; then
        run_gui
    elif [ "$name" = lost-during-flash-then-recover ]; then
        run_lost_then_recover
    else
        run_scenario "$name"
    fi
    stop_peers
    seconds=$((SECONDS - started))
    echo "$seconds" >"$dir/time"
    if [ -z "$reason" ]; then
        echo "PASS $name (${seconds}s)${unchecked:+; not checked: $unchecked}"
    else
        echo "FAIL $name (${seconds}s): $reason"
    fi
    report_phases "$name"
    if [ -n "$reason" ]; then
        explain_failure
        failed=1
    fi
    release_prefix "$name"
    if [ -z "$keep_dir" ] && [ "$name" != first-install ]; then
        rm -rf "$dir"
    fi
}

# Writes the scenario's phases file from its log, the printer's record and the run's times, and
# prints its summary line. A run without a log has no phases.
report_phases() {
    local summary
    [ -f "$dir/installer.log" ] && [ -f "$dir/run-times" ] || return 0
    if summary=$(python3 "$root/tests/tools/run_phases.py" "$dir" 2>"$dir/peers/phases.err"); then
        echo "  time $1: $summary"
    else
        echo "  time $1: no phases ($(head -c 200 "$dir/peers/phases.err"))"
    fi
}

# A scenario's prefix stays in its evidence only when it failed (or with --keep-prefixes): about
# 700 MB each. first-install's stays until current, which runs in it, has run.
first_install_passed=0
current_ran=0
release_prefix() {
    [ "$keep_prefixes" = 1 ] && return
    case $1 in
        first-install)
            [ -z "$reason" ] && first_install_passed=1
            case " ${scenarios[*]} " in
                *" current "*) return ;;
            esac
            ;;
        current)
            current_ran=1
            [ -n "$reason" ] && return  # its link and first-install's prefix are its evidence
            rm -f "$dir/prefix"
            release_first_install_prefix
            return
            ;;
        lost-during-flash-then-recover)
            # $dir is the second run's, whose prefix links to the first run's
            [ -z "$reason" ] && rm -rf "$dir/prefix" "${dir%/recover}/lost/prefix"
            return
            ;;
    esac
    [ -z "$reason" ] && rm -rf "$dir/prefix"
}

release_first_install_prefix() {
    if [ "$keep_prefixes" = 0 ] && [ "$first_install_passed" = 1 ] && [ -n "$first_install_prefix" ]; then
        rm -rf "$first_install_prefix"
    fi
}

skip=""
needs_default_runner() {
    if [ "$foreign_printer" = 1 ]; then
        skip="needs the default printer runner's $1 (another printer COMMAND was given)"
    fi
}

# --- the scenarios --------------------------------------------------------------------------------

# No bridge; the firmware is older than the image: flashed and verified; bridge and agent
# installed; the check passes through the bridge's cash-side port, which the printed settings name.
setup_first_install() {
    skip=""
    printer_extra=(--loader --loader-flashed-version 665.4.32)
}

check_first_install() {
    check_installed
    hub_step 33 || fail "no statistics report of step 33 (updated) reached the hub"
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
    [ -f "$WINEPREFIX/drive_c/PortRelay/PortRelay.ini" ] ||
        ls "$WINEPREFIX"/drive_c/*/PortRelay.ini >/dev/null 2>&1 ||
        find "$WINEPREFIX/drive_c" -name PortRelay.ini | grep -q . ||
        fail "no PortRelay.ini under drive_c"
    find "$WINEPREFIX/drive_c" -iname Skylet.exe | grep -q . || fail "no Skylet.exe under drive_c"
}

# A second run on first-install's prefix: everything current, nothing flashed or reinstalled.
setup_current() {
    skip=""
    reuse_prefix=$first_install_prefix
    printer_version=665.4.32
    printer_extra=(--loader --loader-flashed-version 665.4.32)
    ports=(COM3 COM10 COM11)
}

check_current() {
    if record_ok "no restart into the loader, no flash"; then
        printer_events restart | grep -q . && fail "the printer was restarted into its loader"
        printer_events loader | grep -qF '"what":"begin"' && fail "the printer was flashed"
    fi
    has_key "$service_key\\PortRelay" || fail "no PortRelay service in the prefix"
    hub_step 50 || fail "no statistics report of step 50 reached the hub"
    log_has "Install PortRelay" && fail "the bridge was installed again"
    log_has "Обновление Агента" && fail "the agent was installed again"
    log_has "Поиск устройства с portRelay" || fail "the search did not go through the bridge"
}

setup_ppp() {
    skip=""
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

# Nothing answers on any port: exit 5 and no service touched.
setup_no_printer() {
    skip=""
    printer_runner=$default_printer
    printer_extra=(--silent)
    expected_status=5
}

check_no_printer() {
    has_key "$service_key\\PortRelay" && fail "a PortRelay service was installed"
    log_has "PortRelay" && fail "the log shows the bridge touched"
    printer_events answer | grep -q . && fail "the silent port answered"
    find "$WINEPREFIX/drive_c" -iname Skylet.exe | grep -q . && fail "the agent was unpacked"
}

# The printer goes silent in the middle of the loader's transfer, for good: exit 1, the log says
# the firmware failed, nothing claims success.
setup_lost_during_flash() {
    skip=""
    needs_default_runner "--loader-silent-after-block"
    printer_extra=(--loader --loader-flashed-version 665.4.32 --loader-silent-after-block 120)
    expected_status=1
}

check_lost_during_flash() {
    printer_events loader | grep -qF '"block":120' || fail "the transfer did not reach block 120"
    printer_events loader | grep -qF '"what":"finish"' && fail "the transfer reached FINISH"
    log_has "Error loader silent 26" || fail "the log does not name the silent loader"
    log_has "Устройство не было обновлено!" || fail "the log does not say the update failed"
    log_has "Устройство успешно обновлено!" && fail "the log claims the update succeeded"
    log_has "Обновление успешно завершено!" &&
        fail "the log claims \"Обновление успешно завершено!\" although the loader fell silent after block 120"
    has_key "$service_key\\PortRelay" && fail "a PortRelay service was installed"
}

# After the restart into its loader the printer comes back as COM4.
setup_new_port() {
    skip=""
    needs_default_runner "--loader-link"
    printer_extra=(--loader --loader-flashed-version 665.4.32
        --loader-link "$dir/prefix/dosdevices/com4")
    ports=(COM3 COM4)
}

check_new_port() {
    printer_events link | grep -qF '"moved":"yes"' || fail "the printer's link did not move to COM4"
    printer_flashed || fail "the printer's record shows no flash"
    log_has "Устройство успешно обновлено!" || fail "the log does not say the update succeeded"
    log_has "Firmware check: 665.4.32 on COM4" || fail "the firmware was not verified on COM4"
    log_has '\install.cmd" C:\PortRelay COM4 ' || fail "the bridge was not installed for COM4"
    has_key "$service_key\\PortRelay" || fail "no PortRelay service in the prefix"
}

# The hub takes every request and never answers: the run still ends with 0; no page waits for the
# hub, and the close keeps its bound.
drain_ms=3000
# Far longer than any run takes here, also through qemu on a loaded machine (about 60 s), so that a
# step that waited for a report could not go unseen.
receive_ms=180000
setup_hub_silent() {
    skip=""
    needs_default_runner "loader options"
    printer_extra=(--loader --loader-flashed-version 665.4.32)
    local route
    for route in stats ticket upload handshake register cabinet; do
        hub_faults+=("$route=never-answer")
    done
    run_env=("VELMORA_STATS_DRAIN_TIMEOUT_MS=$drain_ms" "VELMORA_HTTP_RECEIVE_TIMEOUT_MS=$receive_ms"
        "VELMORA_HTTP_DEADLINE_MS=$receive_ms")
}

# The run's times, in seconds, against the hub's holding of every report: the installer's log
# gives the run's start and close (its banners), the script the process's start and end. A report
# the hub holds lasts the receive time-out; had any step waited for one, the run could not close
# before that. At closing, before the closing banner, the queued reports get the drain bound and
# are then logged as dropped; the report still in flight is not waited for, so the process ends
# within moments of the banner.
check_log_times() {
    local verdict
    verdict=$(log_text | python3 -c "$timing_check" "$run_started" "$run_ended" "$receive_ms" \
        "$drain_ms")
    echo "$verdict" >"$dir/timing"
    case $verdict in
        *FAIL*) fail "$(echo "$verdict" | grep FAIL | head -1 | cut -c6-)" ;;
    esac
}

timing_check='
import re, sys, time
started, ended, receive_ms, drain_ms = (float(a) for a in sys.argv[1:5])
start = close = None
for line in sys.stdin:
    m = re.match(r"--- (?:\d\d\.\d\d\.\d{4} )?(\d\d):(\d\d):(\d\d) (START|CLOSE) APPLICATION", line)
    if m:
        t = int(m[1]) * 3600 + int(m[2]) * 60 + int(m[3])
        if m[4] == "START" and start is None:
            start = t
        elif m[4] == "CLOSE":
            close = t
if start is None or close is None:
    print("FAIL the log has no START or CLOSE banner")
    sys.exit()
def day(epoch):
    t = time.localtime(epoch)
    return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec
receive, drain = receive_ms / 1000, drain_ms / 1000
run_span = (close - start) % 86400
closing = (day(ended) - close) % 86400
bound = 4
print("timing: process %.1fs, log start to close %ds, close to exit %ds (bound %.0fs), "
      "receive time-out %.0fs, drain bound %.0fs" % (ended - started, run_span, closing, bound,
                                                      receive, drain))
if run_span >= receive:
    print("FAIL the run took %ds from start to close: a step waited for the hub" % run_span)
elif closing > bound:
    print("FAIL the close took %ds, more than its bound of %.0fs" % (closing, bound))
'

check_hub_silent() {
    check_installed
    check_log_times
    log_has "send stat still being sent at closing: step " ||
        fail "the log does not name the report in flight at closing"
    log_has "send stat dropped at closing: step " ||
        fail "the log names no report dropped at closing"
}

# A fleet install with "-email": after the result page the printer is registered in the cabinet
# (the cabinet's code, the hub's handshake and registration, the printer's registration mark).
fleet_email=fleet-admin@example.org
setup_cabinet() {
    setup_first_install
    run_args=(-silent "-email=$fleet_email")
}

check_cabinet() {
    check_installed
    hub_requests /api/devices/register | grep -qF "$fleet_email" ||
        fail "the cabinet got no registration for $fleet_email"
    hub_requests /velmoraf/handshake/v2 | grep -q . || fail "no handshake reached the hub"
    hub_requests /velmoraf/register/v1 | grep -q . || fail "no registration reached the hub"
    if record_ok "the registration mark"; then
        printer_events request | grep -qF '"command":"A8"' ||
            fail "the printer was not marked registered"
    fi
    hub_step 36 || fail "no statistics report of step 36 (registered) reached the hub"
}

# The cabinet rejects the address: the install stands, the printer is not marked, and the exit
# status says the registration did not happen (8).
setup_cabinet_refused() {
    setup_cabinet
    hub_faults=(cabinet=status400:E_VALIDATION_FAILED)
    expected_status=8
}

check_cabinet_refused() {
    check_installed
    hub_requests /api/devices/register | grep -q . || fail "no cabinet registration was tried"
    hub_requests /velmoraf/register/v1 | grep -q . && fail "the hub got a registration"
    if record_ok "no registration mark"; then
        printer_events request | grep -qF '"command":"A8"' && fail "the printer was marked registered"
    fi
    log_has "Некорректный адрес электронной почты." || fail "the log does not give the cabinet's answer"
    grep -qF "не зарегистрирован в Кабинете" "$dir/run.out" ||
        fail "the console line does not say the printer is not registered"
}

# --- a printer left in its loader by a cut-off update ----------------------------------------------

# The printer powers up in its loader (its update was cut off): the search finds the loader
# waiting, the install writes the image of its device type (0x05: FM16_665.4.32.bin), the printer
# reports that version, and the bridge and agent are installed as in first-install.
setup_recover() {
    skip=""
    printer_in_loader=1
    printer_extra=(--loader-dump "$dir/peers/flash.bin")
}

check_recover() {
    local type image version fields
    type=$(log_text | grep -o 'Loader waiting on COM3 ([A-Z]*), device type 0x[0-9A-F]*' | head -n 1 |
        grep -o '0x[0-9A-F]*$')
    case $type in
        0x04) image=Zentor2F_565.1.0.bin version=565.1.0 ;;
        0x05) image=FM16_665.4.32.bin version=665.4.32 ;;
        "")
            fail "the log does not name a loader found on COM3"
            return
            ;;
        *)
            fail "the loader on COM3 has device type $type, for which the installer carries no image"
            return
            ;;
    esac
    log_has "Loader restore: COM3, device type $type, image $image" ||
        fail "the log does not name the port, device type and image of the restore"
    check_installed
    hub_step 7 || fail "no statistics report of step 7 (found, not identified) reached the hub"
    hub_step 33 || fail "no statistics report of step 33 (updated) reached the hub"
    if [ -f "$dir/peers/flash.bin" ]; then
        python3 - "$dir/peers/flash.bin" "$dir/payload/$image" <<'EOF_PY' ||
import sys
flash, image = (open(p, "rb").read() for p in sys.argv[1:3])
image += b"\xff" * (-len(image) % 256)
sys.exit(0 if flash == image else 1)
EOF_PY
            fail "the printer's flash is not $image, the image the installer carried for device type $type"
    else
        unchecked="${unchecked:+$unchecked, }the image received (only the default runner dumps its flash)"
    fi
    # shellcheck disable=SC2086
    fields=$(printf '"fields":["2","%s","%s","%s"]' ${version//./ })
    if record_ok "the version reported after the restore"; then
        printer_events answer | grep -F '"command":"02"' | grep -qF "$fields" ||
            fail "the printer does not report $version after the restore"
    fi
}

# lost-during-flash, then on the same prefix the printer powered up again in its loader and the
# installer run once more: restored, and a working printer. The default runner only.
setup_lost_during_flash_then_recover() {
    skip=""
    needs_default_runner "--loader-silent-after-block"
}

run_lost_then_recover() {
    local top=$dir
    setup_lost_during_flash
    dir="$top/lost"
    mkdir -p "$dir/peers"
    run_scenario lost-during-flash
    stop_peers
    if [ -n "$reason" ]; then
        reason="the cut-off run: $reason"
        return
    fi
    reset_scenario
    reuse_prefix="$top/lost/prefix"
    dir="$top/recover"
    mkdir -p "$dir/peers"
    setup_recover
    run_scenario recover
    [ -z "$reason" ] || reason="the run after the power-up in the loader: $reason"
}

# --- gui: the wizard driven through every page by wizard_driver.exe ------------------------------

setup_gui() {
    skip=""
    if [ ! -f "$driver" ]; then
        skip="no $driver (the wizard's test driver is not built)"
        return
    fi
    needs_default_runner "loader options"
    printer_extra=(--loader --loader-flashed-version 665.4.32)
}

windows_path() {
    local path=$1
    echo "Z:${path//\//\\}"
}

run_gui() {
    local display_number
    if [ -z "${DISPLAY:-}" ]; then
        display_number=99
        while [ -e "/tmp/.X11-unix/X$display_number" ] || [ -e "/tmp/.X$display_number-lock" ]; do
            display_number=$((display_number + 1))
        done
        Xvfb ":$display_number" -screen 0 1280x1024x24 -nolisten tcp >"$dir/peers/xvfb.out" 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 50); do
            [ -e "/tmp/.X11-unix/X$display_number" ] && break
            sleep 0.1
        done
        export DISPLAY=":$display_number"
    fi
    mkdir -p "$dir/screenshots"
    run_args=(--installer "$(windows_path "$installer")" --shots "$(windows_path "$dir/screenshots")"
        --until result --timeout-s "$run_timeout")
    installer=$driver run_scenario gui
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
        xvfb_pid=""
        unset DISPLAY
    fi
}

check_gui() {
    check_installed
    ls "$dir/screenshots"/*.png >/dev/null 2>&1 || fail "no screenshots"
}

unset DISPLAY WAYLAND_DISPLAY
make_template
first_install_prefix=""
for name in "${scenarios[@]}"; do
    # current runs on first-install's prefix: first-install runs before it when it has not yet.
    if [ "$name" = current ] && [ -z "$first_install_prefix" ]; then
        scenario first-install
        first_install_prefix="$dir/prefix"
    elif [ "$name" = first-install ] && [ -n "$first_install_prefix" ]; then
        continue
    fi
    scenario "$name"
    if [ "$name" = first-install ]; then
        first_install_prefix="$dir/prefix"
        # Gone already unless current still runs in it.
        [ -e "$first_install_prefix" ] || first_install_prefix=""
    fi
done
# current was skipped: nothing runs in first-install's prefix any more.
if [ "$current_ran" = 0 ] && [ -n "$first_install_prefix" ] && [ -d "$first_install_prefix" ]; then
    release_first_install_prefix
fi
[ "$failed" = 0 ]
