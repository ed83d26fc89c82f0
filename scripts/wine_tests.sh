#!/usr/bin/env bash
# Runs wine_tests.exe of a Windows build (i686 or x86_64) under wine of the matching kind, in shards
# side by side, and exits with 0 only when every shard passed.
#
#   scripts/wine_tests.sh WINDOWS_BUILD_DIR NATIVE_BUILD_DIR [test arguments, e.g. --gtest_filter=...]
#
# The tests are cut into up to VELMORA_WINE_TEST_JOBS shards (GoogleTest's GTEST_TOTAL_SHARDS and
# GTEST_SHARD_INDEX; default from the processors and the free memory, scripts/parallel.sh), all
# running at once. Each shard has a throw-away prefix of its own (a copy of the machine's booted
# prefix, scripts/wine_template.sh), its own wine server and its own peers, set up below by
# start_peers; its wine server holds each serial port for one open at a time, as Windows does
# (exclusive_serial_ports of scripts/wine_env.sh; VELMORA_EXCLUSIVE_PORTS=0 turns it off), and the
# first shard probes that first (port_holder.exe --probe COM3, one line).
# The peers:
# the native build's pty_peer serves COM7, a pseudo-terminal that echoes what the tests write
# (VELMORA_TEST_COM=COM7), and the virtual printer's runner serves COM8 with its default printer
# (VELMORA_TEST_PRINTER_COM=COM8) and COM10 with a printer whose loader keeps what is flashed
# (VELMORA_TEST_LOADER_COM, VELMORA_TEST_LOADER_DUMP), and COM11 with a printer of old firmware
# that the install pipeline updates (VELMORA_TEST_UPDATE_COM). For the bridge package, another
# printer serves COM12 (VELMORA_TEST_RELAY_PRINTER_COM) and socat joins COM21 and COM22 as a
# virtual port pair listed in the serial-port map (VELMORA_TEST_BRIDGE_PORT,
# VELMORA_TEST_CASH_PORT). The stand-in hub and cabinet serve HTTPS (VELMORA_TEST_HUB_URL) with a
# throw-away test authority made once per call (VELMORA_TEST_HUB_CA, in the prefix, which the
# cloud tests add to the prefix's trusted roots), plus a second one whose certificate names
# another host (VELMORA_TEST_OTHER_HOST_URL). No display is used.
#
# Each shard's output is printed in one piece when it ends, under a line "wine_tests.sh: shard K
# of N: ..."; the last line counts the tests of all shards: "wine_tests: P passed, F failed, S
# skipped". Environment: VELMORA_WINE_TEST_JOBS (how many shards, 1 for a single run),
# VELMORA_WINE_TIMEOUT (seconds one shard's test run may take, default 1200).
set -u
# Where the i686 build runs through qemu, everything below runs inside its private namespace.
. "$(dirname "$0")/wine_env.sh"
wine_namespace_reexec "$0" "$@"

if [ $# -lt 2 ]; then
    echo "usage: $0 WINDOWS_BUILD_DIR NATIVE_BUILD_DIR [test arguments...]" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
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

. "$here/wine_env.sh"
. "$here/virtual_ports.sh"
. "$here/wine_template.sh"
. "$here/parallel.sh"
# Two shards per processor, as the other wine tiers: much of a shard's time is the peers' real-time
# protocol waits, but wine under qemu-i386 is busy at each program's start.
shards=$(parallel_bound "${VELMORA_WINE_TEST_JOBS:-}" 600 2) || exit 2
use_wine_for "$win32_dir"
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko install prompts
unset DISPLAY WAYLAND_DISPLAY
# A test harness: the free-address search probes loopback only (see README, "Settings").
export VELMORA_TEST_HARNESS=1 VELMORA_NET_LOCAL_ADDRESS=127.0.0.1

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-wine.XXXXXX")
PARALLEL_LOCK="$work/.output.lock"
trap 'parallel_stop; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

# Waits until a peer has made its COM link; shows the peer's log and fails otherwise.
await_link() {
    local link=$1 log=$2
    for _ in $(seq 50); do
        [ -L "$link" ] && [ -s "$log" ] && return 0
        sleep 0.1
    done
    echo "wine_tests.sh: no serial peer behind $link:" >&2
    cat "$log" >&2
    return 1
}

# Starts a peer in the background whose COM link is $prefix/dosdevices/LINK and waits for the
# link; the peer's process id joins peer_pids. Usage: start_link_peer LINK LOG COMMAND...
start_link_peer() {
    local link="$prefix/dosdevices/$1" log="$prefix/$2"
    shift 2
    "$@" "$link" </dev/null >"$log" 2>&1 &
    peer_pids+=($!)
    await_link "$link" "$log"
}

# Starts the stand-in hub with a certificate and waits for its port; its process id joins
# peer_pids. Usage: start_hub NAME PEM KEY
start_hub() {
    local name=$1
    "$hub_runner" --certificate "$2" --key "$3" --port-file "$prefix/$name.port" \
        </dev/null >"$prefix/$name.log" 2>&1 &
    peer_pids+=($!)
    for _ in $(seq 100); do
        [ -s "$prefix/$name.port" ] && return 0
        sleep 0.1
    done
    echo "wine_tests.sh: the stand-in hub $name did not start:" >&2
    cat "$prefix/$name.log" >&2
    return 1
}

# Starts the peers of the prefix $prefix (a booted prefix whose server is not running) and exports
# the variables that name them to the tests; their process ids go to peer_pids. Fails (with the
# reason on stderr) when one does not come up.
start_peers() {
    # Wine names serial ports in lower case in dosdevices; "\\.\COM7" opens this link.
    start_link_peer com7 pty_peer.log "$pty_peer" || return 1
    export VELMORA_TEST_COM=COM7

    start_link_peer com8 printer.log "$printer_runner" --link || return 1
    export VELMORA_TEST_PRINTER_COM=COM8

    # A printer in its COM firmware whose loader keeps the flashed image for the firmware test.
    start_link_peer com10 loader.log "$printer_runner" --loader \
        --loader-dump "$prefix/loader_flash.bin" --link || return 1
    export VELMORA_TEST_LOADER_COM=COM10 VELMORA_TEST_LOADER_DUMP="$prefix/loader_flash.bin"

    # A printer with old firmware whose loader boots the shipped OSTRA version after FINISH, for
    # one run of the install pipeline.
    start_link_peer com11 update.log "$printer_runner" --model 3 --version 565.0.9 --loader \
        --loader-flashed-version 665.4.32 --link || return 1
    export VELMORA_TEST_UPDATE_COM=COM11

    # The bridge package's printer behind its physical port, and the virtual port pair.
    start_link_peer com12 relay_printer.log "$printer_runner" --link || return 1
    make_port_pair COM21 COM22 "$prefix/port_pair.log" || return 1
    peer_pids+=("$PORT_PAIR_PID")
    export VELMORA_TEST_RELAY_PRINTER_COM=COM12 VELMORA_TEST_BRIDGE_PORT=COM21 \
        VELMORA_TEST_CASH_PORT=COM22

    # The test authority's files in the prefix, for the tests to read.
    local certs="$prefix/drive_c/velmora-certs"
    cp -r "$work/certs" "$certs" || return 1
    start_hub hub "$certs/server.pem" "$certs/server.key" || return 1
    start_hub other-hub "$certs/other-host.pem" "$certs/other-host.key" || return 1
    # By name: wine's certificate check matches host names, not IP addresses, against the
    # certificate's alternative names.
    export VELMORA_TEST_HUB_URL="https://localhost:$(cat "$prefix/hub.port")"
    export VELMORA_TEST_OTHER_HOST_URL="https://localhost:$(cat "$prefix/other-hub.port")"
    export VELMORA_TEST_HUB_CA='C:\velmora-certs\ca.der'

    # A server started here keeps its own output (and its object dump when killed) off ours; it
    # holds each serial port for one open at a time, as Windows does.
    exclusive_serial_ports "$native_dir"
    wineserver -p30 >/dev/null 2>&1
    list_serial_ports COM21 COM22
}

# The probe, in the first shard's prefix before its tests: COM3 held by one handle is refused to a
# second one and to another process, and opens again once closed. Its peer goes before the tests,
# which know nothing of COM3. One line; fails when the port is not held as on Windows.
probe_exclusivity() {
    if [ "${VELMORA_EXCLUSIVE_PORTS:-1}" = 0 ]; then
        echo "port exclusivity on COM3: not probed (VELMORA_EXCLUSIVE_PORTS=0)"
        return 0
    fi
    local peer line status started=$SECONDS
    "$pty_peer" "$prefix/dosdevices/com3" </dev/null >"$prefix/probe_peer.log" 2>&1 &
    peer=$!
    if ! await_link "$prefix/dosdevices/com3" "$prefix/probe_peer.log"; then
        kill "$peer" 2>/dev/null
        return 1
    fi
    line=$(timeout 120 "$WINE" "$port_holder" --probe COM3 </dev/null 2>&1)
    status=$?
    echo "${line//$'\r'/} ($((SECONDS - started)) s)"
    kill "$peer" 2>/dev/null
    wait "$peer" 2>/dev/null
    return "$status"
}

# Ends the peers and the server of the shard's prefix and removes the prefix.
stop_shard() {
    local pid
    for pid in "${peer_pids[@]}"; do
        if kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null
            wait "$pid" 2>/dev/null
        fi
    done
    timeout 30 wineserver -k >/dev/null 2>&1
    timeout 30 wineserver -w >/dev/null 2>&1
    rm -rf "$prefix"
}

# Shard $1 (from 0) of $2 in its own prefix $work/shard-$1, with the test arguments $3...; its
# output goes to $work/shard-$1.out, printed whole when it ends. Run in the background: a shell of
# its own.
run_shard() {
    local index=$1 total=$2 started=$SECONDS status out="$work/shard-$1.out"
    shift 2
    prefix="$work/shard-$index"
    peer_pids=()
    export WINEPREFIX="$prefix"
    trap stop_shard EXIT
    trap 'exit 130' INT TERM
    {
        if ! copy_booted_prefix "$prefix" || ! start_peers; then
            echo "wine_tests.sh: shard $((index + 1)) of $total could not be set up"
            status=3
        else
            probe_status=0
            if [ "$index" = 0 ]; then
                probe_exclusivity
                probe_status=$?
            fi
            if [ "$total" -gt 1 ]; then
                export GTEST_TOTAL_SHARDS=$total GTEST_SHARD_INDEX=$index
            fi
            # Waited for in the background, so that a TERM ends the shard at once (stop_shard's
            # wineserver -k ends the tests).
            (cd "$prefix" &&
                timeout --kill-after=15 "${VELMORA_WINE_TIMEOUT:-1200}" "$WINE" "$tests_exe" "$@") &
            wait $!
            status=$?
            if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
                echo "wine_tests.sh: wine_tests.exe timed out"
            fi
            if [ "$probe_status" != 0 ]; then
                echo "wine_tests.sh: the port exclusivity probe failed (its line above)"
                [ "$status" != 0 ] || status=1
            fi
        fi
    } >"$out" 2>&1
    echo "wine_tests.sh: shard $((index + 1)) of $total: exit status $status," \
        "$((SECONDS - started))s" >>"$out"
    print_whole "$out"
    exit "$status"
}

# The number GoogleTest's closing line "[  WORD  ] N test(s)..." of the file $2 gives for WORD $1,
# or 0.
count_of() {
    sed -n "s/^\[ *$1 *\] \([0-9][0-9]*\) tests\?[,.].*/\1/p" "$2" | tail -n 1 | grep . || echo 0
}

started=$SECONDS
# RSA: wine's certificate check refuses some ECDSA signatures (make_test_certificate.sh says why).
if ! "$here/../testbed/hub/make_test_certificate.sh" "$work/certs" rsa >/dev/null; then
    echo "wine_tests.sh: could not make the test certificates" >&2
    exit 3
fi
# Booted here once, so that the shards do not all wait on its lock.
booted_prefix >/dev/null || exit 3
echo "wine_tests.sh: $shards shard(s) side by side, each in a copy of the machine's booted prefix" \
    "(VELMORA_WINE_TEST_JOBS; $(nproc) processors)"
for ((index = 0; index < shards; index++)); do
    parallel_spawn "$shards" run_shard "$index" "$shards" "$@"
done
parallel_wait

passed=0 failed=0 skipped=0
for ((index = 0; index < shards; index++)); do
    out="$work/shard-$index.out"
    passed=$((passed + $(count_of PASSED "$out")))
    failed=$((failed + $(count_of FAILED "$out")))
    skipped=$((skipped + $(count_of SKIPPED "$out")))
done
echo "wine_tests.sh: done in $((SECONDS - started))s, $PARALLEL_FAILED of $shards shard(s) failed"
echo "wine_tests: $passed passed, $failed failed, $skipped skipped"
[ "$PARALLEL_FAILED" = 0 ]
