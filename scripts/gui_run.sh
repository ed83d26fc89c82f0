#!/usr/bin/env bash
# Runs the installer's window under wine and clicks through it with wizard_driver.exe, keeping a
# screenshot of every page: a throw-away wine prefix (a copy of a freshly booted one,
# scripts/wine_template.sh), Xvfb on a free display when no DISPLAY is set, the virtual printer on
# COM3 (listed in the serial-port map) and a socat pair as the bridge's virtual ports COM10 and
# COM11. The hub and the cabinet point at a closed port on loopback, so no traffic leaves
# 127.0.0.0/8. A serial port is held by one open at a time, as on Windows
# (exclusive_serial_ports, scripts/wine_env.sh). Nothing of it is shared with another run: runs
# may go side by side. On a real display the screenshots show what the screen shows: leave the
# window uncovered while it runs.
#
#   scripts/gui_run.sh WINDOWS_BUILD_DIR NATIVE_BUILD_DIR SHOTS_DIR
#                      [--until config|result|cabinet] [--printer-version A.B.C] [--no-printer]
#                      [--in-loader] [--keys] [--tillo] [--silence-after-print]
#                      [--hold-port COMn]
#
# --until config stops after the configuration page (default: through the install to the result
# page; cabinet: on to the cabinet page); --printer-version gives the printer's firmware version
# (default 565.1.0, current: nothing to flash); --no-printer leaves COM3 without a printer, so the
# search ends on the error page; --in-loader starts the printer in its loader, as after an update
# cut off by a power cut. --keys has the driver press the buttons with the keyboard.
# --tillo marks the Tillo software as installed (its uninstall key), and the driver answers the
# cabinet page's question "НЕТ" by keyboard. --silence-after-print stops the virtual printer
# (SIGSTOP) once the result page's first print has ended, so that it answers nothing more, and tells
# the driver so through the file SHOTS_DIR/printer-silent. --hold-port has the driver hold the
# port (as the cash software does) until the search has ended on the error page, then free it and
# search again from there.
# SHOTS_DIR receives the screenshots (NN-page.png, error.png), installer.log, printer.log (every
# request the printer answered, the printed settings among them) and driver.log. VELMORA_GUI_TIMEOUT bounds the run in seconds (default 600, at least 30).
# Exit status: wizard_driver's (the installer's, or 70 and above for a failure of the driver's
# own); 2 for a usage error, 3 when the stage could not be set up.
set -uo pipefail
# Where the i686 build runs through qemu, everything below runs inside its private namespace.
. "$(dirname "$0")/wine_env.sh"
wine_namespace_reexec "$0" "$@"

usage() {
    echo "usage: $0 WINDOWS_BUILD_DIR NATIVE_BUILD_DIR SHOTS_DIR" \
        "[--until config|result|cabinet] [--printer-version A.B.C] [--no-printer] [--in-loader]" \
        "[--keys] [--tillo] [--silence-after-print] [--hold-port COMn]" >&2
    exit 2
}
[ $# -ge 3 ] || usage
win_dir=$(realpath "$1")
native_dir=$(realpath "$2")
mkdir -p "$3" || exit 3
shots=$(realpath "$3")
shift 3
until_page=result
printer_version=565.1.0
with_printer=1
driver_options=()
tillo=0
silence=0
in_loader=()
while [ $# -gt 0 ]; do
    case "$1" in
        --until) [ $# -ge 2 ] || usage; until_page=$2; shift 2 ;;
        --printer-version) [ $# -ge 2 ] || usage; printer_version=$2; shift 2 ;;
        --no-printer) with_printer=0; shift ;;
        --in-loader) in_loader=(--in-loader); shift ;;
        --keys) driver_options+=(--keys); shift ;;
        --tillo) tillo=1; driver_options+=(--tillo-no); shift ;;
        --silence-after-print) silence=1; shift ;;
        --hold-port) [ $# -ge 2 ] || usage; driver_options+=(--hold-port "$2"); shift 2 ;;
        *) usage ;;
    esac
done
case "$until_page" in config | result | cabinet) ;; *) usage ;; esac
[[ "$printer_version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || usage

installer="$win_dir/VelmoraInstaller.exe"
driver="$win_dir/tests/wizard_driver.exe"
printer_runner="$native_dir/emulator/virtual_printer_runner"
for needed in "$installer" "$driver" "$printer_runner"; do
    if [ ! -f "$needed" ]; then
        echo "gui_run.sh: missing $needed (build it first)" >&2
        exit 3
    fi
done
for tool in Xvfb socat; do
    if ! command -v "$tool" >/dev/null; then
        echo "gui_run.sh: $tool is missing (scripts/setup.sh installs it)" >&2
        exit 3
    fi
done

. "$(dirname "$0")/wine_env.sh"
. "$(dirname "$0")/virtual_ports.sh"
. "$(dirname "$0")/wine_template.sh"
. "$(dirname "$0")/xvfb.sh"
use_wine_for "$win_dir"
export WINEPREFIX
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/velmora-gui.XXXXXX")
rundir="$WINEPREFIX/run"
mkdir -p "$rundir"
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko install prompts
xvfb_pid=""
printer_pid=""
pair_pid=""
silencer_pid=""
cleanup() {
    if [ -n "$silencer_pid" ]; then
        kill "$silencer_pid" 2>/dev/null && wait "$silencer_pid" 2>/dev/null
    fi
    # A stopped printer only ends once it runs again.
    [ -n "$printer_pid" ] && kill -CONT "$printer_pid" 2>/dev/null
    for pid in $printer_pid $pair_pid; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    timeout 30 wineserver -k >/dev/null 2>&1
    timeout 30 wineserver -w >/dev/null 2>&1
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    fi
    rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A Windows path of this machine's file for wine (its Z: drive is /).
windows_path() {
    local path=$1
    echo "Z:${path//\//\\}"
}

if [ -z "${DISPLAY:-}" ]; then
    start_xvfb 1024x768x24 "$rundir" || exit 3
    xvfb_pid=$XVFB_PID
    echo "gui_run.sh: Xvfb on $DISPLAY"
fi
unset WAYLAND_DISPLAY

echo "gui_run.sh: preparing wine prefix $WINEPREFIX (a copy of a freshly booted one)"
copy_booted_prefix "$WINEPREFIX" || exit 3
# A server started here keeps running between the programs, so the serial-port map stays; it holds
# each serial port for one open at a time, as Windows does (VELMORA_EXCLUSIVE_PORTS=0: shared).
exclusive_serial_ports "$native_dir"
wineserver -p60 >/dev/null 2>&1

if [ "$with_printer" = 1 ]; then
    # The family goes with the firmware's major version: 6xx an OSTRA (model 3, loader type 5),
    # otherwise a Zentor (model 8, loader type 4). After a flash the loader boots the version of
    # the image the installer ships for the family.
    if [ "${printer_version%%.*}" -ge 600 ]; then
        family=(--model 3 --loader-type 5 --loader-flashed-version 665.4.32)
    else
        family=(--model 8 --loader-type 4 --loader-flashed-version 565.1.0)
    fi
    "$printer_runner" --link "$WINEPREFIX/dosdevices/com3" --version "$printer_version" \
        --loader "${family[@]}" "${in_loader[@]}" --verbose </dev/null >"$rundir/printer.log" 2>&1 &
    printer_pid=$!
    for _ in $(seq 50); do [ -L "$WINEPREFIX/dosdevices/com3" ] && break; sleep 0.1; done
    if [ ! -L "$WINEPREFIX/dosdevices/com3" ]; then
        echo "gui_run.sh: the virtual printer did not start:" >&2
        cat "$rundir/printer.log" >&2
        exit 3
    fi
fi
list_serial_ports COM3 || exit 3
if [ "$tillo" = 1 ]; then
    # What the installer takes for the Tillo software: its uninstall key.
    timeout 120 "$WINE" reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmora' \
        /v DisplayName /d Tillo /f >/dev/null 2>&1 || {
        echo "gui_run.sh: cannot add the Tillo key" >&2
        exit 3
    }
fi
if [ "$silence" = 1 ] && [ "$with_printer" = 1 ]; then
    rm -f "$shots/printer-silent"
    driver_options+=(--silent-flag "$(windows_path "$shots/printer-silent")")
    # The result page prints on entry; the end of that document (0x31) is the printer's last
    # answer.
    (
        until grep -q '^request 31 ' "$rundir/printer.log" 2>/dev/null; do sleep 0.2; done
        kill -STOP "$printer_pid" && touch "$shots/printer-silent" &&
            echo "gui_run.sh: the printer is silent from now on (stopped after the first print)"
    ) &
    silencer_pid=$!
fi
make_port_pair COM10 COM11 "$rundir/port_pair.log" || exit 3
pair_pid=$PORT_PAIR_PID

export VELMORA_TEST_HARNESS=1 VELMORA_NET_LOCAL_ADDRESS=127.0.0.1
export VELMORA_HUB_URL=https://127.0.0.1:9 VELMORA_CABINET_URL=https://127.0.0.1:9
export VELMORA_HTTP_CONNECT_TIMEOUT_MS=2000

# The driver's own deadline ends before the outer one, so that it can say what it waited for.
gui_timeout=${VELMORA_GUI_TIMEOUT:-600}
[[ "$gui_timeout" =~ ^[0-9]+$ ]] && [ "$gui_timeout" -ge 30 ] || gui_timeout=30
echo "gui_run.sh: driving $installer up to the $until_page page; screenshots in $shots"
# Waited for in the background, so that a TERM ends the run at once (the cleanup's wineserver -k
# ends the driver and the installer).
(cd "$rundir" &&
    timeout --kill-after=15 "$gui_timeout" "$WINE" "$driver" \
        --installer "$(windows_path "$installer")" --shots "$(windows_path "$shots")" \
        --until "$until_page" --timeout-s "$((gui_timeout - 20))" "${driver_options[@]}") \
    > >(tee "$shots/driver.log") 2>&1 &
wait $!
status=$?
sleep 0.2  # tee has written the last lines
cp "$rundir/Velmora Installer.log" "$shots/installer.log" 2>/dev/null ||
    echo "gui_run.sh: the installer left no log" >&2
[ -f "$rundir/printer.log" ] && cp "$rundir/printer.log" "$shots/printer.log"
echo "gui_run.sh: wizard_driver ended with status $status; screenshots and logs in $shots"
exit "$status"
