#!/usr/bin/env bash
# Runs the built system as a trader would see it: the depth feed simulator
# serves the ladder; the terminal simulator runs the expert advisor
# (terminal/QuorvexPanel.mq4; with --terminal 5 the 64-bit simulator runs
# terminal/QuorvexPanel.mq5 on MetaTrader 5's paper account, whose symbol has
# a market book of its own: the ladder shows that book, through the bridge's
# local depth server, and no depth simulator runs) on a paper
# account, which starts the panel through the bridge and streams quotes and
# positions. The simulator clicks
# the ask button every 8 seconds (a paper buy), "Close All" at 12 seconds,
# and scrolls the ladder at 14. Ends after --duration seconds or on Ctrl-C,
# and leaves no process behind.
#
#   run_demo.sh [--headless] [--duration SECONDS] [--terminal 4|5] [terminal_sim options...]
#
# Without a display that answers (or with --headless) it runs under its own Xvfb, undocks
# the panel so that it is drawn, and writes screenshots to build/demo/:
# started.png, order.png (the buy outstanding), position.png (the position on
# the panel), closed.png (after Close All), ladder.png and ladder_armed.png (Ctrl
# held over a ladder cell).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build/demo"

headless=0
duration=30
terminal=4
sim_args=()
while [ $# -gt 0 ]; do
    case "$1" in
        --headless) headless=1; shift ;;
        --duration) duration="$2"; shift 2 ;;
        --terminal) terminal="${2:-}"; shift 2 || shift ;;
        *) sim_args+=("$1"); shift ;;
    esac
done
# The depth simulator and the panel come from the 32-bit build; MetaTrader 5's
# simulator from the 64-bit one, with the bridge and the panel in MQL5/Libraries.
depth_bin="$root/build/win32/bin"
case "$terminal" in
    4) bin="$root/build/win32/bin" simulator=terminal_sim.exe libraries=experts/libraries bridge=quorbridge.dll ;;
    5) bin="$root/build/win64/bin" simulator=terminal_sim5.exe libraries=MQL5/Libraries bridge=quorbridge64.dll ;;
    *) echo "demo: --terminal is 4 or 5, not ${terminal:-nothing}" >&2; exit 2 ;;
esac
source "$root/scripts/xvfb.sh"
{ [ -z "${DISPLAY:-}" ] || ! xvfb_answers "$DISPLAY"; } && headless=1

programs=("$bin/$simulator" "$bin/$libraries/QuorvexNew.exe" "$bin/$libraries/$bridge")
[ "$terminal" = 4 ] && programs+=("$depth_bin/depth_sim.exe")
for program in "${programs[@]}"; do
    [ -f "$program" ] || { echo "demo: $program is missing: build first (bash scripts/demo.sh --terminal $terminal)" >&2; exit 1; }
done
mkdir -p "$out"
rm -f "$out"/*.png "$out"/*.log
rm -f "$bin/$libraries/out.log"  # the panel's record log: this run's only

# A Wine prefix of the demo's own: ending it ends nothing else. Wine's loader
# runs the 64-bit simulator as a 64-bit process (wine64) in this WoW64 prefix.
export WINEPREFIX="$out/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="

xvfb_pid="" depth_pid="" sim_pid="" watch_pid=""
cleanup() {
    for pid in $watch_pid $sim_pid $depth_pid; do kill "$pid" 2>/dev/null || true; done
    [ -n "$watch_pid" ] && { wait "$watch_pid" 2>/dev/null || true; }
    wineserver -k 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    return 0
}
trap cleanup EXIT
stopping=0
trap 'stopping=1' INT TERM

if [ $headless -eq 1 ]; then
    xvfb_start 1024x768x24 || exit 1
    xvfb_pid=$XVFB_PID
fi
[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1

cd "$bin"
demo_args=(--duration "$duration" --click-ask-every 8 --close-all-at 12 --scroll-ladder-at 14 --arm-ladder-at 17)
if [ "$terminal" = 5 ]; then
    # The terminal's own book of the chart's symbol, 12 levels a side, 20 changes a second.
    demo_args+=(--book 12 --book-rate 20)
else
    # A quiet book around the simulator's start price, one pip between levels.
    wine "$depth_bin/depth_sim.exe" --port 0 --mid 1.10000 --digits 4 --levels 12 --rate 40 --duration "$((duration + 20))" \
        >"$out/depth.log" 2>&1 &
    depth_pid=$!
    depth_port=""
    for _ in $(seq 200); do
        depth_port=$(sed -n 's/^port \([0-9]*\).*/\1/p' "$out/depth.log" | head -n 1)
        [ -n "$depth_port" ] && break
        sleep 0.1
    done
    [ -n "$depth_port" ] || { echo "demo: the depth simulator did not start" >&2; exit 1; }
    demo_args+=(--depth-host 127.0.0.1 --depth-port "$depth_port")
fi
[ $headless -eq 1 ] && demo_args+=(--undock 1)
wine "$simulator" "${demo_args[@]}" ${sim_args[@]+"${sim_args[@]}"} >"$out/simulator.log" 2>&1 &
sim_pid=$!
echo "demo: running for ${duration} s (Ctrl-C stops it); the simulator's log is $out/simulator.log"

# Sockets of other Wine prefixes on the port of the demo's panel, once a second, to
# port.log: another terminal on this machine that was given the same port shares the
# panel with the demo's expert advisor (its orders, its "CLOSE"). Each Wine prefix's
# sockets belong to its own wineserver, whose environment names the prefix.
watch_port() {
    set +e  # a watcher in the background: nothing it meets ends the demo
    local port="" pid prefix line demo_prefix=$WINEPREFIX
    unset WINEPREFIX  # what it starts is no demo process (check_demo.sh counts those)
    while kill -0 "$sim_pid" 2>/dev/null; do
        [ -n "$port" ] || port=$(sed -n 's/.*the panel is connected on port \([0-9]*\).*/\1/p' "$out/simulator.log" | head -n 1)
        [ -n "$port" ] && ss -Htnp "( sport = :$port or dport = :$port )" 2>/dev/null | while read -r line; do
            for pid in $(grep -o 'pid=[0-9]*' <<<"$line" | cut -d= -f2 | sort -u); do
                prefix=$(tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | sed -n 's/^WINEPREFIX=//p')
                [ "$prefix" = "$demo_prefix" ] || echo "port $port: $line (Wine prefix ${prefix:-unknown})"
            done
        done >>"$out/port.log"
        sleep 1
    done
}
if command -v ss >/dev/null; then
    watch_port &
    watch_pid=$!
fi

# Screenshots, each a second after the moment it shows.
shoot() {  # marker, file, seconds to wait after it
    local marker="$1" file="$2" delay="$3"
    for _ in $(seq 600); do
        { [ $stopping -eq 1 ] || ! kill -0 "$sim_pid" 2>/dev/null; } && return 0
        grep -q -e "$marker" "$out/simulator.log" 2>/dev/null && break
        sleep 0.1
    done
    sleep "$delay"
    import -window root "$out/$file" && echo "demo: screenshot $out/$file"
}
if [ $headless -eq 1 ]; then
    shoot "undocked the panel" started.png 2
    shoot "clicking the ask button" order.png 0.1  # while the buy is outstanding: the ask button looks busy
    shoot "=> bought" position.png 1.5             # the position's profit and volume on the panel
    shoot "CLOSE_ALL:.* => closed" closed.png 1.5
    shoot "scrolled the ladder" ladder.png 1
    shoot "armed the ladder" ladder_armed.png 0.5
fi

while kill -0 "$sim_pid" 2>/dev/null; do
    if [ $stopping -eq 1 ]; then
        kill -INT "$sim_pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.1; done
        break
    fi
    sleep 0.2
done
status=0
wait "$sim_pid" 2>/dev/null || status=$?
sim_pid=""
grep -E '^(journal: QuorvexPanel: [A-Z_0-9]+:.* => |quotes|account|position)' "$out/simulator.log" || true
[ $stopping -eq 1 ] && { echo "demo: stopped"; exit 0; }
exit $status
