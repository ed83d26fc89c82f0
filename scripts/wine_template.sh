# Sourced by the scripts that run Windows programs under wine, after use_wine_for
# (scripts/wine_env.sh): a freshly booted prefix without booting one each time.
#
#   booted_prefix            prints the folder of this machine's booted prefix for the wine in use,
#                            booting it first when there is none yet (below)
#   copy_booted_prefix DIR   makes DIR (new or empty) a copy of this machine's booted prefix for
#                            the wine in use ($WINE, $WINEARCH), booting that one first when there
#                            is none yet: wineboot -i, then a clean shutdown, so that the server
#                            has written the registry to its files. Fails (with the reason on
#                            stderr) when the boot fails or the copy cannot be made.
#
# The booted prefix is only ever copied, never run in, so every copy starts in the state of a
# prefix that was just booted and shut down, as a fresh prefix of its own would (wineboot -i then
# takes 50 s or more through qemu-i386). It is kept per wine version and processor:
# $VELMORA_WINE_TEMPLATES/<WINEARCH>-<the output of wine --version> (default folder
# ${XDG_CACHE_HOME:-$HOME/.cache}/velmora/wine-prefixes); another wine version boots its own, and
# the booted prefixes of earlier versions are removed then. Delete the folder to boot anew.

# The booted prefix's folder for the wine in use.
booted_prefix_path() {
    local version
    version=$("$WINE" --version 2>/dev/null | tr -c 'A-Za-z0-9.~+-' '_')
    [ -n "$version" ] || return 1
    echo "${VELMORA_WINE_TEMPLATES:-${XDG_CACHE_HOME:-$HOME/.cache}/velmora/wine-prefixes}/$WINEARCH-$version"
}

# Boots the prefix $1 and shuts it down cleanly; its own server only.
boot_prefix() (
    export WINEPREFIX=$1 WINEDLLOVERRIDES="mscoree,mshtml=" # no Mono or Gecko install prompts
    mkdir -p "$WINEPREFIX" || exit 1
    timeout 300 "$WINE" wineboot -i >/dev/null 2>&1 || exit 1
    timeout 60 "$WINE" wineboot --shutdown >/dev/null 2>&1
    timeout 60 wineserver -k >/dev/null 2>&1
    timeout 60 wineserver -w >/dev/null 2>&1
    [ -f "$WINEPREFIX/system.reg" ] && [ -d "$WINEPREFIX/drive_c/windows/system32" ]
)

# Boots the machine's prefix at $1 unless another call did meanwhile (the caller holds the lock).
ensure_booted_prefix() {
    local booted=$1 fresh old
    [ -f "$booted.booted" ] && [ -d "$booted" ] && return 0
    fresh="$booted.new-$$"
    rm -rf "$booted" "$fresh"
    echo "wine_template.sh: booting the machine's template prefix $booted (once per wine version)" >&2
    if ! boot_prefix "$fresh"; then
        echo "wine_template.sh: wineboot failed or timed out in $fresh" >&2
        rm -rf "$fresh"
        return 1
    fi
    mv "$fresh" "$booted" && date +%s >"$booted.booted" || return 1
    for old in "${booted%/*}/$WINEARCH"-*; do
        case $old in
            "$booted" | "$booted.booted" | "$booted.lock") ;;
            *) rm -rf "$old" ;;
        esac
    done
}

booted_prefix() {
    local booted
    if ! booted=$(booted_prefix_path); then
        echo "wine_template.sh: $WINE --version says nothing" >&2
        return 1
    fi
    mkdir -p "${booted%/*}" || return 1
    # One boot per machine: a second script waits here for the first one's boot.
    (
        flock 9 || exit 1
        ensure_booted_prefix "$booted"
    ) 9>"$booted.lock" || return 1
    echo "$booted"
}

copy_booted_prefix() {
    local target=$1 booted
    booted=$(booted_prefix) && mkdir -p "$target" || return 1
    if ! cp -a "$booted/." "$target/"; then
        echo "wine_template.sh: could not copy $booted to $target" >&2
        return 1
    fi
}
