# Sourced by the scripts that run Windows programs under wine.
#
# Machines differ: some kernels refuse to execute 32-bit programs, so the 32-bit half of wine cannot
# start there. The i686 build is the release and is always built; where 32-bit wine cannot run, the
# same programs built for x86_64 run under a 64-bit prefix instead.
#
#   pick_windows_build   sets VELMORA_WIN_PRESET (win32 or win64) from a quick probe, says which
#                        one it uses; VELMORA_WINE64=1 forces win64 on any machine
#   use_wine_for DIR     exports WINE (the loader to start programs with), WINELOADER and WINEARCH
#                        for the Windows build in DIR; WINEDEBUG=-all. Start wine's own tools
#                        through it too ("$WINE" wineboot -i): the packaged wrappers always take
#                        the 32-bit loader when it is installed, even where it cannot run.

wine32_loader=/usr/lib/wine/wine
wine64_loader=/usr/lib/wine/wine64

# True when the 32-bit wine loader starts on this machine.
can_run_32bit_wine() {
    [ -x "$wine32_loader" ] && timeout 20 "$wine32_loader" --version 2>/dev/null | grep -q '^wine-'
}

pick_windows_build() {
    if [ -n "${VELMORA_WIN_PRESET:-}" ]; then
        return 0
    fi
    if [ "${VELMORA_WINE64:-0}" = 1 ]; then
        VELMORA_WIN_PRESET=win64
        echo "wine: the x86_64 build under a 64-bit prefix (forced by VELMORA_WINE64=1)"
    elif can_run_32bit_wine; then
        VELMORA_WIN_PRESET=win32
        echo "wine: the i686 build under a 32-bit prefix"
    else
        VELMORA_WIN_PRESET=win64
        echo "wine: the x86_64 build under a 64-bit prefix (this machine cannot run 32-bit programs)"
    fi
    export VELMORA_WIN_PRESET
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
}
