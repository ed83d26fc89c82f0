# Sourced by the scripts that show a window under wine without a screen.
#
#   start_xvfb SCREEN FOLDER   starts Xvfb with one screen of SCREEN (such as 1024x768x24) on a
#                              display it finds free itself (so runs side by side never meet on
#                              one), exports DISPLAY and sets XVFB_PID, which the caller ends.
#                              FOLDER receives xvfb.log and the display's number. Fails, with
#                              Xvfb's messages on stderr, when no display comes up within 10 s.

start_xvfb() {
    local screen=$1 folder=$2
    rm -f "$folder/display"
    # Xvfb writes the number of the display it took to the descriptor.
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$folder/display" \
        </dev/null >"$folder/xvfb.log" 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 100); do
        [ -s "$folder/display" ] && break
        sleep 0.1
    done
    if [ ! -s "$folder/display" ]; then
        echo "xvfb.sh: Xvfb did not start:" >&2
        cat "$folder/xvfb.log" >&2
        return 1
    fi
    DISPLAY=":$(head -n1 "$folder/display")"
    export DISPLAY
}
