#!/usr/bin/env bash
# Runs wine_tests.exe of a Windows build (i686 or x86_64) in a throw-away wine prefix of the
# matching kind and exits with its status.
#
#   scripts/wine_tests.sh WINDOWS_BUILD_DIR NATIVE_BUILD_DIR [test arguments, e.g. --gtest_filter=...]
#
# The native build provides pty_peer, which serves COM7 of the prefix: a pseudo-terminal that
# echoes what the tests write (VELMORA_TEST_COM=COM7), and the virtual printer's runner, which serves
# COM8 with its default printer (VELMORA_TEST_PRINTER_COM=COM8) and COM10 with a printer whose
# loader keeps what is flashed (VELMORA_TEST_LOADER_COM, VELMORA_TEST_LOADER_DUMP), and COM11 with
# a printer of old firmware that the install pipeline updates (VELMORA_TEST_UPDATE_COM). For the
# bridge package, another printer serves COM12 (VELMORA_TEST_RELAY_PRINTER_COM) and socat joins
# COM21 and COM22 as a virtual port pair listed in the serial-port map (VELMORA_TEST_BRIDGE_PORT,
# VELMORA_TEST_CASH_PORT). The stand-in hub and cabinet serve HTTPS (VELMORA_TEST_HUB_URL) with a
# throw-away test authority made here (VELMORA_TEST_HUB_CA, which the cloud tests add to the
# prefix's trusted roots), plus a second one whose certificate names another host
# (VELMORA_TEST_OTHER_HOST_URL). No display is used. Environment: VELMORA_WINE_TIMEOUT (seconds for
# the test run, default 1200).
set -u
# Where the i686 build runs through qemu, everything below runs inside its private namespace.
. "$(dirname "$0")/wine_env.sh"
wine_namespace_reexec "$0" "$@"

if [ $# -lt 2 ]; then
    echo "usage: $0 WINDOWS_BUILD_DIR NATIVE_BUILD_DIR [test arguments...]" >&2
    exit 2
fi
win32_dir=$(realpath "$1")
native_dir=$(realpath "$2")
shift 2
tests_exe="$win32_dir/tests/wine_tests.exe"
port_holder="$win32_dir/tests/port_holder.exe"
pty_peer="$native_dir/tests/tools/pty_peer"
printer_runner="$native_dir/emulator/virtual_printer_runner"
hub_runner="$native_dir/testbed/hub/hub_standin_runner"
for needed in "$tests_exe" "$port_holder" "$pty_peer" "$printer_runner" "$hub_runner"; do
    if [ ! -x "$needed" ] && [ ! -f "$needed" ]; then
        echo "wine_tests.sh: missing $needed (build it first)" >&2
        exit 2
    fi
done

prefix=$(mktemp -d "${TMPDIR:-/tmp}/velmora-wine.XXXXXX")
peer_pid=""
probe_peer_pid=""
printer_pid=""
loader_pid=""
relay_printer_pid=""
pair_pid=""
update_pid=""
hub_pid=""
other_hub_pid=""
export WINEPREFIX="$prefix"
. "$(dirname "$0")/wine_env.sh"
. "$(dirname "$0")/virtual_ports.sh"
use_wine_for "$win32_dir"
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko install prompts
unset DISPLAY WAYLAND_DISPLAY
# A test harness: the free-address search probes loopback only (see README, "Settings").
export VELMORA_TEST_HARNESS=1 VELMORA_NET_LOCAL_ADDRESS=127.0.0.1

cleanup() {
    for pid in $peer_pid $probe_peer_pid $printer_pid $loader_pid $relay_printer_pid $pair_pid \
        $update_pid $hub_pid $other_hub_pid; do
        if kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null
            wait "$pid" 2>/dev/null
        fi
    done
    timeout 30 wineserver -k >/dev/null 2>&1
    timeout 30 wineserver -w >/dev/null 2>&1
    rm -rf "$prefix"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "wine_tests.sh: preparing wine prefix $prefix"
if ! timeout 300 "$WINE" wineboot -i >/dev/null 2>&1; then
    echo "wine_tests.sh: wineboot failed or timed out" >&2
    exit 3
fi
timeout 120 wineserver -w >/dev/null 2>&1

# Waits until a peer has made its COM link; shows the peer's log and fails otherwise.
await_link() {
    local link=$1 log=$2
    for _ in $(seq 50); do
        [ -L "$link" ] && [ -s "$log" ] && return 0
        sleep 0.1
    done
    echo "wine_tests.sh: no serial peer behind $link:" >&2
    cat "$log" >&2
    exit 3
}

# Wine names serial ports in lower case in dosdevices; "\\.\COM7" opens this link.
"$pty_peer" "$prefix/dosdevices/com7" </dev/null >"$prefix/pty_peer.log" 2>&1 &
peer_pid=$!
await_link "$prefix/dosdevices/com7" "$prefix/pty_peer.log"
export VELMORA_TEST_COM=COM7

printer_runner="$native_dir/emulator/virtual_printer_runner"
"$printer_runner" --link "$prefix/dosdevices/com8" </dev/null >"$prefix/printer.log" 2>&1 &
printer_pid=$!
await_link "$prefix/dosdevices/com8" "$prefix/printer.log"
export VELMORA_TEST_PRINTER_COM=COM8

# A printer in its COM firmware whose loader keeps the flashed image for the firmware test.
"$printer_runner" --loader --loader-dump "$prefix/loader_flash.bin" \
    --link "$prefix/dosdevices/com10" </dev/null >"$prefix/loader.log" 2>&1 &
loader_pid=$!
await_link "$prefix/dosdevices/com10" "$prefix/loader.log"
export VELMORA_TEST_LOADER_COM=COM10 VELMORA_TEST_LOADER_DUMP="$prefix/loader_flash.bin"

# A printer with old firmware whose loader boots the shipped OSTRA version after FINISH, for one
# run of the install pipeline.
"$printer_runner" --model 3 --version 565.0.9 --loader --loader-flashed-version 665.4.32 \
    --link "$prefix/dosdevices/com11" </dev/null >"$prefix/update.log" 2>&1 &
update_pid=$!
await_link "$prefix/dosdevices/com11" "$prefix/update.log"
export VELMORA_TEST_UPDATE_COM=COM11

# The bridge package's printer behind its physical port, and the virtual port pair.
"$printer_runner" --link "$prefix/dosdevices/com12" </dev/null >"$prefix/relay_printer.log" 2>&1 &
relay_printer_pid=$!
await_link "$prefix/dosdevices/com12" "$prefix/relay_printer.log"
make_port_pair COM21 COM22 "$prefix/port_pair.log" || exit 3
pair_pid=$PORT_PAIR_PID
export VELMORA_TEST_RELAY_PRINTER_COM=COM12 VELMORA_TEST_BRIDGE_PORT=COM21 \
    VELMORA_TEST_CASH_PORT=COM22

# Starts the stand-in hub with a certificate; waits for its port. Usage: start_hub NAME PEM KEY
start_hub() {
    local name=$1
    "$hub_runner" --certificate "$2" --key "$3" --port-file "$prefix/$name.port" \
        </dev/null >"$prefix/$name.log" 2>&1 &
    started_pid=$!
    for _ in $(seq 100); do
        [ -s "$prefix/$name.port" ] && return 0
        sleep 0.1
    done
    echo "wine_tests.sh: the stand-in hub $name did not start:" >&2
    cat "$prefix/$name.log" >&2
    exit 3
}

# The test authority's files live in the prefix, which is deleted afterwards.
certs="$prefix/drive_c/velmora-certs"
if ! "$(dirname "$0")/../testbed/hub/make_test_certificate.sh" "$certs"; then
    echo "wine_tests.sh: could not make the test certificates" >&2
    exit 3
fi
start_hub hub "$certs/server.pem" "$certs/server.key"
hub_pid=$started_pid
start_hub other-hub "$certs/other-host.pem" "$certs/other-host.key"
other_hub_pid=$started_pid
# By name: wine's certificate check matches host names, not IP addresses, against the
# certificate's alternative names.
export VELMORA_TEST_HUB_URL="https://localhost:$(cat "$prefix/hub.port")"
export VELMORA_TEST_OTHER_HOST_URL="https://localhost:$(cat "$prefix/other-hub.port")"
export VELMORA_TEST_HUB_CA='C:\velmora-certs\ca.der'

# A server started here keeps its own output (and its object dump when killed) off ours; it holds
# each serial port for one open at a time, as Windows does.
exclusive_serial_ports "$native_dir"
wineserver -p30 >/dev/null 2>&1
list_serial_ports COM21 COM22 || exit 3

# The probe: COM3 held by one handle is refused to a second one and to another process, and opens
# again once closed. Its peer goes before the tests, which know nothing of COM3.
probe_status=0
if [ "${VELMORA_EXCLUSIVE_PORTS:-1}" = 0 ]; then
    echo "port exclusivity on COM3: not probed (VELMORA_EXCLUSIVE_PORTS=0)"
else
    "$pty_peer" "$prefix/dosdevices/com3" </dev/null >"$prefix/probe_peer.log" 2>&1 &
    probe_peer_pid=$!
    await_link "$prefix/dosdevices/com3" "$prefix/probe_peer.log"
    probe_started=$SECONDS
    probe_line=$(timeout 120 "$WINE" "$port_holder" --probe COM3 </dev/null 2>&1)
    probe_status=$?
    echo "${probe_line//$'\r'/} ($((SECONDS - probe_started)) s)"
    kill "$probe_peer_pid" 2>/dev/null
    wait "$probe_peer_pid" 2>/dev/null
    probe_peer_pid=""
fi

timeout --kill-after=15 "${VELMORA_WINE_TIMEOUT:-1200}" "$WINE" "$tests_exe" "$@"
status=$?
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "wine_tests.sh: wine_tests.exe timed out" >&2
fi
if [ "$probe_status" != 0 ]; then
    echo "wine_tests.sh: the port exclusivity probe failed (its line above)" >&2
    [ "$status" != 0 ] || status=1
fi
exit "$status"
