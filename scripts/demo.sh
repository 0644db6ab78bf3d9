#!/usr/bin/env bash
# The demo: installs what is missing, builds the Windows programs, then plays
# a terminal for the panel under Wine: the terminal simulator starts the panel
# through the bridge, streams quotes and positions and answers every order
# command. Without a display it runs under Xvfb and leaves screenshots in
# build/demo/. Options go to the simulator (see terminal_sim --help);
# the default runs for 30 seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/bootstrap.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$(nproc)" --target terminal_sim

out="$root/build/demo"
mkdir -p "$out"
export WINEPREFIX="$root/build/win32/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="

xvfb_pid=""
sim_pid=""
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -z "${DISPLAY:-}" ]; then
    export DISPLAY=:78
    Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do [ -e /tmp/.X11-unix/X78 ] && break; sleep 0.1; done
fi
[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1

args=("$@")
[ ${#args[@]} -eq 0 ] && args=(--duration 30)
cd build/win32/bin
wine terminal_sim.exe "${args[@]}" &
sim_pid=$!
if [ -n "$xvfb_pid" ]; then
    sleep 8
    import -window root "$out/started.png" && echo "demo: screenshot $out/started.png"
fi
wait "$sim_pid"
sim_pid=""
echo "demo: record log of the panel: $root/build/win32/bin/experts/libraries/out.log"
