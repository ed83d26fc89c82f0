# Sourced by the scripts that run Windows programs under wine: virtual serial port pairs, the
# stand-in for the bridge's null-modem driver. Needs WINEPREFIX and WINE (scripts/wine_env.sh).
#
#   make_port_pair COMa COMb LOG   joins two pseudo-terminals with socat, links them as COMa and
#                                  COMb in $WINEPREFIX/dosdevices (what one end writes, the other
#                                  reads) and waits until both links are there; socat's messages
#                                  go to LOG. Sets PORT_PAIR_PID to socat's process id, which the
#                                  caller ends. Returns non-zero, with LOG shown, when the pair
#                                  does not come up.
#   list_serial_ports COMn...      lists the ports in the prefix's serial-port map
#                                  (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM) under the value names the
#                                  bridge package's driver stand-in uses ("\Device\RelayPair_COMn"),
#                                  so that its uninstall takes them out again. The map lives in
#                                  the running wineserver: call it once the server is up for good.

make_port_pair() {
    local first=$1 second=$2 log=$3
    local first_link second_link
    if ! command -v socat >/dev/null; then
        echo "virtual_ports.sh: socat is missing (scripts/setup.sh installs it)" >&2
        return 1
    fi
    first_link="$WINEPREFIX/dosdevices/$(echo "$first" | tr '[:upper:]' '[:lower:]')"
    second_link="$WINEPREFIX/dosdevices/$(echo "$second" | tr '[:upper:]' '[:lower:]')"
    rm -f "$first_link" "$second_link"
    socat -d -d "pty,raw,echo=0,link=$first_link" "pty,raw,echo=0,link=$second_link" \
        </dev/null >"$log" 2>&1 &
    PORT_PAIR_PID=$!
    for _ in $(seq 50); do
        if [ -L "$first_link" ] && [ -L "$second_link" ] &&
            grep -q "starting data transfer loop" "$log"; then
            return 0
        fi
        sleep 0.1
    done
    echo "virtual_ports.sh: no port pair $first/$second:" >&2
    cat "$log" >&2
    return 1
}

list_serial_ports() {
    local port
    for port in "$@"; do
        if ! "$WINE" reg add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v "\\Device\\RelayPair_$port" \
            /t REG_SZ /d "$port" /f >/dev/null 2>&1; then
            echo "virtual_ports.sh: cannot list $port in the serial-port map" >&2
            return 1
        fi
    done
}
