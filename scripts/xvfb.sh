# Sourced by the scripts that need an X display for Wine and have none.
#
# xvfb_start GEOMETRY   starts a private Xvfb (GEOMETRY like 1280x1024x24) on
#                       a display number the server picks itself, waits until
#                       it answers, and sets DISPLAY and XVFB_PID.
# xvfb_answers DISPLAY  succeeds when an X server answers on DISPLAY.
#
# The server chooses its own number because a socket or lock file left in
# /tmp by a server that is gone (a machine restored from a snapshot has them)
# must neither be taken for a running server nor block a new one.

xvfb_answers() {
    xdpyinfo -display "$1" >/dev/null 2>&1
}

xvfb_start() {
    local geometry="$1" number_file number=""
    number_file=$(mktemp)
    setsid Xvfb -displayfd 3 -screen 0 "$geometry" -nolisten tcp 3>"$number_file" </dev/null >/dev/null 2>&1 &
    XVFB_PID=$!
    # Xvfb writes its display number, as one line, once it accepts connections.
    for _ in $(seq 100); do
        read -r number <"$number_file" && break
        number=""
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    rm -f "$number_file"
    if ! [[ "$number" =~ ^[0-9]+$ ]] || ! xvfb_answers ":$number"; then
        kill "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=""
        echo "Xvfb did not start: no X display for Wine" >&2
        return 1
    fi
    export DISPLAY=":$number"
}
