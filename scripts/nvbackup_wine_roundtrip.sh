#!/usr/bin/env bash
# NvBackup.exe under wine against the virtual printer on a pseudo-terminal (COM9 in a throw-away
# prefix, a copy of the machine's booted one: scripts/wine_template.sh): "R" reads NVR and FRAM
# into files identical to the printer's memory, "W" writes files back and the printer's memory
# then equals them, for firmware 565 (64 KiB FRAM) and 665 (32 KiB), with the exact console lines;
# plus the exit status of a rejected command line and of a port that cannot be opened.
# Usage: nvbackup_wine_roundtrip.sh <windows-build-dir> <native-build-dir> (build/win32 or build/win64)
set -u
# Where the i686 build runs through qemu, everything below runs inside its private namespace.
. "$(dirname "$0")/wine_env.sh"
wine_namespace_reexec "$0" "$@"

if [ $# -ne 2 ]; then
    echo "usage: $0 <windows-build-dir> <native-build-dir>" >&2
    exit 2
fi
win32=$(realpath "$1")
native=$(realpath "$2")
exe=$win32/nvbackup/NvBackup.exe
runner=$native/emulator/virtual_printer_runner
for f in "$exe" "$runner"; do
    if [ ! -e "$f" ]; then
        echo "missing $f" >&2
        exit 2
    fi
done

work=$(mktemp -d /tmp/nvbackup-wine-XXXXXX)
export WINEPREFIX=$work/prefix
. "$(dirname "$0")/wine_env.sh"
. "$(dirname "$0")/wine_template.sh"
use_wine_for "$win32"
export WINEDLLOVERRIDES="mscoree,mshtml=" # no Mono or Gecko install prompts
runner_pid=

cleanup() {
    if [ -n "$runner_pid" ]; then
        kill -TERM "$runner_pid" 2>/dev/null
        wait "$runner_pid" 2>/dev/null
    fi
    timeout 30 wineserver -k >/dev/null 2>&1
    timeout 30 wineserver -w >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

if ! copy_booted_prefix "$WINEPREFIX"; then
    echo "nvbackup wine round trip: no wine prefix" >&2
    exit 3
fi
# One server for all the runs below, rather than one started and ended with each.
wineserver -p30 >/dev/null 2>&1
link=$WINEPREFIX/dosdevices/com9

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Counts the failures of one case and says how it went.
case_start() {
    case_name=$1
    failures_before=$failures
}
case_end() {
    if [ "$failures" -eq "$failures_before" ]; then
        echo "ok: $case_name"
    fi
}

# The virtual printer with this firmware version and the memory commands, until stop_printer.
start_printer() {
    local version=$1
    shift
    rm -f "$link" "$work/printer-nvr.bin" "$work/printer-fram.bin"
    "$runner" --version "$version.1.0" --speed 57600 --link "$link" --memory \
        --memory-dump-nvr "$work/printer-nvr.bin" --memory-dump-fram "$work/printer-fram.bin" \
        "$@" >"$work/runner.out" 2>&1 &
    runner_pid=$!
    for _ in $(seq 100); do
        [ -L "$link" ] && return 0
        sleep 0.1
    done
    fail "the virtual printer did not start: $(cat "$work/runner.out")"
    return 1
}

# Stops the printer; it writes its memory to the dump files on the way out.
stop_printer() {
    kill -TERM "$runner_pid"
    wait "$runner_pid"
    runner_pid=
}

# Runs NvBackup.exe in the work folder; its console output goes to out.txt, the exit status to rc.
run_nvbackup() {
    (cd "$work" && timeout 600 "$WINE" "$exe" "$@" >"$work/out.txt" 2>"$work/err.txt")
    rc=$?
}

# The console text of one area's pass, with the Windows line breaks.
pass_text() {
    local heading=$1 verb=$2 size=$3 done
    printf '%s\r\n' "$heading"
    for ((done = 64; done <= size; done += 64)); do
        printf '\r%s %d bytes of %d ' "$verb" "$done" "$size"
    done
    printf '\r%s %d bytes of %d \r\n' "$verb" "$size" "$size"
}

expect_output() {
    local name=$1
    if ! cmp -s "$work/expected.txt" "$work/out.txt"; then
        fail "$name: console output differs"
        cmp "$work/expected.txt" "$work/out.txt" | head -3
    fi
}

for case in "565 65536" "665 32768"; do
    set -- $case
    version=$1
    fram_size=$2

    # Read mode, with a broken answer on one block that has to be asked for again.
    case_start "R $version"
    rm -f "$work/nvr.bin" "$work/fram.bin"
    start_printer "$version" --memory-fault "checksum:fram:1024:1" || continue
    run_nvbackup COM9 57600 R nvr.bin fram.bin
    stop_printer
    { pass_text "Reading NVR ..." Readed 4096; pass_text "Reading FRAM ..." Readed "$fram_size"
      printf 'Finished.\r\n'; } >"$work/expected.txt"
    [ "$rc" -eq 0 ] || fail "R $version: exit status $rc ($(cat "$work/err.txt"))"
    expect_output "R $version"
    cmp -s "$work/nvr.bin" "$work/printer-nvr.bin" || fail "R $version: NVR file differs"
    cmp -s "$work/fram.bin" "$work/printer-fram.bin" || fail "R $version: FRAM file differs"
    [ "$(stat -c %s "$work/nvr.bin" 2>/dev/null)" = 4096 ] || fail "R $version: NVR file size"
    [ "$(stat -c %s "$work/fram.bin" 2>/dev/null)" = "$fram_size" ] ||
        fail "R $version: FRAM file size"
    case_end

    # Write mode: files unlike the printer's memory go in, the memory must then equal them.
    case_start "W $version"
    head -c 4096 /dev/urandom >"$work/nvr.bin"
    head -c "$fram_size" /dev/urandom >"$work/fram.bin"
    start_printer "$version" || continue
    run_nvbackup COM9 57600 w nvr.bin fram.bin
    stop_printer
    { pass_text "Writing NVR ..." Writed 4096; pass_text "Writing FRAM ..." Writed "$fram_size"
      printf 'Finished.\r\n'; } >"$work/expected.txt"
    [ "$rc" -eq 0 ] || fail "W $version: exit status $rc ($(cat "$work/err.txt"))"
    expect_output "W $version"
    cmp -s "$work/nvr.bin" "$work/printer-nvr.bin" || fail "W $version: printer NVR differs"
    cmp -s "$work/fram.bin" "$work/printer-fram.bin" || fail "W $version: printer FRAM differs"
    case_end
done

case_start "usage"
run_nvbackup COM9 57600 R nvr.bin
printf '%s\r\n' "Usage : NvBackup Port Baudrate Mode NVR-File FRAM-File" \
    "      where Port = COM1,COM2 ..." \
    "            BaudRate = 9600, 19200, 38400, 57600, 115200" \
    "            Mode = R to read and W to write" >"$work/expected.txt"
[ "$rc" -eq 2 ] || fail "usage: exit status $rc"
expect_output "usage"
case_end

case_start "port"
run_nvbackup COM33 57600 R nvr.bin fram.bin
printf 'Error port <COM33>opening.\r\n' >"$work/expected.txt"
[ "$rc" -eq 1 ] || fail "port: exit status $rc"
expect_output "port"
case_end

if [ "$failures" -ne 0 ]; then
    echo "nvbackup wine round trip: $failures failure(s)"
    exit 1
fi
echo "nvbackup wine round trip: passed"
