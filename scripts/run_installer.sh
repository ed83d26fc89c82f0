#!/usr/bin/env bash
# Runs VelmoraInstaller.exe under wine in a throw-away prefix, from a fresh current folder, with the
# virtual printer on COM3 (listed in the serial-port map) and a socat pair as the bridge's virtual
# ports COM10 and COM11, and shows what the run left: its exit
# status, the work folder's files and the log. Without installer arguments it runs unattended
# ("-silent").
# Usage: run_installer.sh WINDOWS_BUILD_DIR NATIVE_BUILD_DIR [installer arguments...]
set -euo pipefail
# Where the i686 build runs through qemu, everything below runs inside its private namespace.
. "$(dirname "$0")/wine_env.sh"
wine_namespace_reexec "$0" "$@"
win32_dir=$(realpath "$1")
native_dir=$(realpath "$2")
shift 2
[ $# -gt 0 ] || set -- -silent
installer="$win32_dir/VelmoraInstaller.exe"

. "$(dirname "$0")/wine_env.sh"
. "$(dirname "$0")/virtual_ports.sh"
use_wine_for "$win32_dir"
export WINEPREFIX
WINEPREFIX=$(mktemp -d /tmp/velmora-run-XXXXXX)
rundir=$(mktemp -d /tmp/velmora-cwd-XXXXXX)
printer_pid=""
pair_pid=""
cleanup() {
  for pid in $printer_pid $pair_pid; do kill "$pid" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX" "$rundir"
}
trap cleanup EXIT
# A test harness: the free-address search probes loopback only (see README, "Settings").
export VELMORA_TEST_HARNESS=1 VELMORA_NET_LOCAL_ADDRESS=127.0.0.1

echo "--- preparing a wine prefix"
timeout 300 "$WINE" wineboot -i >/dev/null 2>&1 || true
timeout 120 wineserver -w || true

# A server of this script's own, which holds each serial port for one open at a time as Windows
# does (VELMORA_EXCLUSIVE_PORTS=0: shared as wine has them).
exclusive_serial_ports "$native_dir" || true
wineserver -p

echo "--- the virtual printer on COM3"
"$native_dir/emulator/virtual_printer_runner" --link "$WINEPREFIX/dosdevices/com3" --model 8 \
  --version 565.1.0 </dev/null >"$rundir/printer.out" 2>&1 &
printer_pid=$!
for _ in $(seq 50); do [ -L "$WINEPREFIX/dosdevices/com3" ] && break; sleep 0.1; done
list_serial_ports COM3
# The bridge's virtual port pair at the names the installer picks (the first free ones from COM10);
# the stand-in driver lists them in the serial-port map when the bridge installs.
make_port_pair COM10 COM11 "$rundir/port_pair.log"
pair_pid=$PORT_PAIR_PID

echo "--- running $installer $*"
status=0
(cd "$rundir" && timeout 300 "$WINE" "$installer" "$@") || status=$?
echo "--- exit status: $status"

appdata="$WINEPREFIX/drive_c/users/$(whoami)/AppData/Roaming/Velmora"
echo "--- work folder: $appdata"
(cd "$appdata" && find . -type f | sort) || echo "(no work folder)"
echo "--- log: Velmora Installer.log"
cat "$rundir/Velmora Installer.log" 2>/dev/null || echo "(no log)"
