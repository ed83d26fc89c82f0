# Sourced by the scripts that run Windows programs under wine.
#
# Machines differ: some kernels refuse to execute 32-bit programs, so the 32-bit half of wine cannot
# start there. The i686 build is the release and is what runs wherever possible, in this order:
#   1. natively, where the kernel executes 32-bit programs;
#   2. under qemu-i386 (user-mode emulation, qemu 10: scripts/setup.sh installs it) inside a private
#      user and mount namespace whose own binfmt_misc sends 32-bit ELF programs to qemu; the
#      machine's own binfmt_misc is never touched (kernels from 6.7 on give each user namespace
#      its own);
#   3. otherwise, or when VELMORA_WINE64=1 asks for it, the same programs built for x86_64 run
#      under a 64-bit prefix.
#
#   pick_windows_build   sets VELMORA_WIN_PRESET (win32 or win64) from the probe below and says
#                        which path it takes and why; VELMORA_WINE64=1 forces win64 on any machine
#   wine_namespace_reexec SCRIPT [ARGS...]
#                        called at the top of every script that starts wine: where the i686 build
#                        runs under qemu, runs SCRIPT again inside the namespace (once: nested
#                        scripts stay in it), so every wine process, wineserver and peer of one
#                        script shares it; elsewhere it returns at once
#   use_wine_for DIR     exports WINE (the loader to start programs with), WINELOADER and WINEARCH
#                        for the Windows build in DIR; WINEDEBUG=-all. Start wine's own tools
#                        through it too ("$WINE" wineboot -i): the packaged wrappers always take
#                        the 32-bit loader when it is installed, even where it cannot run.
#                        Puts scripts/wine_server/ first on PATH, so "wineserver" starts the
#                        server through it (below).
#   exclusive_serial_ports NATIVE_BUILD_DIR
#                        the wine servers started from now on ("wineserver -p" and the like, before
#                        any program of the prefix) hold a serial port for one open at a time, as
#                        Windows does: while a handle holds a COM port, another CreateFile of it, in
#                        the same process or another one, fails with ERROR_ACCESS_DENIED, and once
#                        the handle is closed it opens again. Wine itself opens it again. The port
#                        lock (libwine_port_lock.so of the native build, tests/tools/) is preloaded
#                        into the server, the process that opens the devices; it takes the same
#                        wine server (wineserver64, which Debian's wrapper prefers) on every path
#                        above. VELMORA_EXCLUSIVE_PORTS=0 leaves the ports shared as wine has them
#                        (then, and when the lock is not built, it says so and returns 1).
#                        VELMORA_PORT_LOCK_LOG names a file for a line per refused open.
#   shared_serial_ports  servers started from now on share the ports again, as wine does

wine32_loader=/usr/lib/wine/wine
wine64_loader=/usr/lib/wine/wine64
qemu_i386=/usr/bin/qemu-i386
binfmt=/proc/sys/fs/binfmt_misc

# The binfmt_misc registration of i386 ELF executables (and shared objects) for qemu-i386: magic and
# mask of the ELF header up to e_machine; flags O (qemu opens the program itself), P (argv[0] kept),
# F (the interpreter is opened now, so it works whatever the namespace's file view later). The
# kernel decodes the \x escapes itself.
qemu_i386_registration() {
    local magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
    local mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    printf ':velmora-i386:M::%s:%s:%s:OPF' "$magic" "$mask" "$qemu_i386"
}

# Runs COMMAND... inside a new user and mount namespace whose binfmt_misc sends 32-bit programs to
# qemu-i386. Fails (97) when the namespace or the registration cannot be made.
in_qemu_namespace() {
    VELMORA_WINE_NAMESPACE=1 unshare --user --map-root-user --mount --propagation private -- \
        bash -c 'mount -t binfmt_misc binfmt_misc "$1" 2>/dev/null &&
            printf "%s" "$2" >"$1/register" 2>/dev/null || exit 97
            shift 2
            exec "$@"' velmora-wine "$binfmt" "$(qemu_i386_registration)" "$@"
}

# True when the 32-bit wine loader starts on this machine (natively, or in the namespace already).
can_run_32bit_wine() {
    [ -x "$wine32_loader" ] && timeout 20 "$wine32_loader" --version 2>/dev/null | grep -q '^wine-'
}

# The major version of qemu-i386, or nothing.
qemu_i386_major() {
    [ -x "$qemu_i386" ] && "$qemu_i386" --version 2>/dev/null |
        sed -n 's/^qemu-i386 version \([0-9]*\)\..*/\1/p' | head -n 1
}

# Probes once how 32-bit wine can run here and exports VELMORA_WINE_PATH (native, qemu or none)
# with VELMORA_WINE_PATH_WHY, the reason in words.
probe_wine_path() {
    [ -n "${VELMORA_WINE_PATH:-}" ] && return 0
    local major
    if [ "${VELMORA_WINE_NAMESPACE:-0}" = 1 ]; then
        VELMORA_WINE_PATH=qemu
        VELMORA_WINE_PATH_WHY="inside the qemu namespace"
    elif can_run_32bit_wine; then
        VELMORA_WINE_PATH=native
        VELMORA_WINE_PATH_WHY="this machine executes 32-bit programs"
    else
        major=$(qemu_i386_major)
        if [ -z "$major" ]; then
            VELMORA_WINE_PATH=none
            VELMORA_WINE_PATH_WHY="this machine cannot execute 32-bit programs and has no qemu-i386"
        elif [ "$major" -lt 10 ]; then
            VELMORA_WINE_PATH=none
            VELMORA_WINE_PATH_WHY="this machine cannot execute 32-bit programs and its qemu-i386 is version $major (wine needs 10 or newer)"
        elif in_qemu_namespace timeout 60 "$wine32_loader" --version 2>/dev/null | grep -q '^wine-'; then
            VELMORA_WINE_PATH=qemu
            VELMORA_WINE_PATH_WHY="this machine cannot execute 32-bit programs; qemu-i386 $major runs them in a private namespace"
        else
            VELMORA_WINE_PATH=none
            VELMORA_WINE_PATH_WHY="this machine cannot execute 32-bit programs, and 32-bit wine did not start under qemu-i386 in a private namespace (a kernel older than 6.7, or user namespaces refused)"
        fi
    fi
    export VELMORA_WINE_PATH VELMORA_WINE_PATH_WHY
}

pick_windows_build() {
    if [ -n "${VELMORA_WIN_PRESET:-}" ]; then
        return 0
    fi
    if [ "${VELMORA_WINE64:-0}" = 1 ]; then
        VELMORA_WIN_PRESET=win64
        echo "wine: the x86_64 build under a 64-bit prefix (forced by VELMORA_WINE64=1)"
    else
        probe_wine_path
        case $VELMORA_WINE_PATH in
            native)
                VELMORA_WIN_PRESET=win32
                echo "wine: the i686 release under a 32-bit prefix, natively ($VELMORA_WINE_PATH_WHY)"
                ;;
            qemu)
                VELMORA_WIN_PRESET=win32
                echo "wine: the i686 release under a 32-bit prefix, through qemu-i386 ($VELMORA_WINE_PATH_WHY)"
                ;;
            *)
                VELMORA_WIN_PRESET=win64
                echo "wine: the x86_64 build under a 64-bit prefix ($VELMORA_WINE_PATH_WHY)"
                ;;
        esac
    fi
    export VELMORA_WIN_PRESET
}

wine_namespace_reexec() {
    [ "${VELMORA_WINE_NAMESPACE:-0}" = 1 ] && return 0
    [ "${VELMORA_WINE64:-0}" = 1 ] && return 0
    probe_wine_path
    [ "$VELMORA_WINE_PATH" = qemu ] || return 0
    in_qemu_namespace bash "$@"
    exit $?
}

# The processor a Windows build directory was configured for: i686 or x86_64.
windows_build_processor() {
    sed -n 's/^CMAKE_TOOLCHAIN_FILE:FILEPATH=.*mingw-\(.*\)\.cmake$/\1/p' "$1/CMakeCache.txt" 2>/dev/null
}

use_wine_for() {
    local processor
    processor=$(windows_build_processor "$1")
    if [ "$processor" = x86_64 ]; then
        export WINEARCH=win64 WINE=$wine64_loader WINELOADER=$wine64_loader
    else
        export WINEARCH=win32 WINE=$wine32_loader
        unset WINELOADER
    fi
    export WINEDEBUG=-all
    wine_server_folder="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/wine_server"
    case ":$PATH:" in
        *":$wine_server_folder:"*) ;;
        *) export PATH="$wine_server_folder:$PATH" ;;
    esac
    # Where a program has to start the server itself, it may take this one too.
    export WINESERVER="$wine_server_folder/wineserver"
}

exclusive_serial_ports() {
    local lock
    lock="$(realpath "$1")/tests/tools/libwine_port_lock.so"
    if [ "${VELMORA_EXCLUSIVE_PORTS:-1}" = 0 ]; then
        echo "wine: serial ports shared as wine has them (VELMORA_EXCLUSIVE_PORTS=0)"
        shared_serial_ports
        return 1
    fi
    if [ ! -f "$lock" ]; then
        echo "wine: serial ports shared as wine has them: no $lock (build it first)" >&2
        shared_serial_ports
        return 1
    fi
    export VELMORA_PORT_LOCK=$lock
}

shared_serial_ports() {
    unset VELMORA_PORT_LOCK
}
