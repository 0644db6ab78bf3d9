#!/usr/bin/env bash
# The panel's ladder control under Wine, fed by the depth gateway with a small
# recording: starts quorvex-depthd (native) on a free port, runs the Windows
# test against it, stops the gateway.
#   check_gateway_ladder.sh DEPTHD WINE_RUN TEST_EXE
# The gateway is a program of the native build, which the Windows build cannot
# make; ctest runs this first, so that the test finds it built and up to date:
#   check_gateway_ladder.sh --build CMAKE
# configures the native build when it is missing and builds quorvex-depthd in it.
set -euo pipefail
if [ "${1:-}" = --build ]; then
    cmake=${2:-cmake}
    cd "$(dirname "$0")/.."
    if [ ! -f build/native/CMakeCache.txt ]; then
        echo "configuring the native build (build/native) for quorvex-depthd"
        "$cmake" --preset native || { echo "the native build could not be configured: quorvex-depthd is missing"; exit 1; }
    fi
    "$cmake" --build --preset native -j 4 --target quorvex-depthd ||
        { echo "quorvex-depthd did not build in the native build (build/native)"; exit 1; }
    exit 0
fi
depthd=$1 wine_run=$2 test_exe=$3
[ -x "$depthd" ] || { echo "no $depthd: build the native preset first (cmake --preset native && cmake --build --preset native)"; exit 1; }
scratch=$(mktemp -d)
gateway_pid=""
# Ended (a zombie until waited for) or gone.
gateway_ended() {
    local state
    state=$(cut -d' ' -f3 "/proc/$gateway_pid/stat" 2>/dev/null) || return 0
    [ -z "$state" ] || [ "$state" = Z ]
}
# SIGTERM, then at most 10 s for the gateway to stop: one that does not fails the
# check (a service manager's stop would hang as long), and is killed.
cleanup() {
    local status=$? stuck=""
    if [ -n "$gateway_pid" ] && kill "$gateway_pid" 2>/dev/null; then
        for _ in $(seq 100); do gateway_ended && break; sleep 0.1; done
        if ! gateway_ended; then
            stuck=$(for task in /proc/"$gateway_pid"/task/*; do echo -n "$(cat "$task/comm" 2>/dev/null):$(cat "$task/wchan" 2>/dev/null) "; done)
            kill -KILL "$gateway_pid" 2>/dev/null
        fi
        wait "$gateway_pid" 2>/dev/null || true
    fi
    rm -rf "$scratch"
    if [ -n "$stuck" ]; then
        echo "quorvex-depthd did not stop within 10 s of SIGTERM; its threads wait in: $stuck"
        exit 1
    fi
    exit "$status"
}
trap cleanup EXIT

cat >"$scratch/book.replay" <<'REPLAY'
0 EUR/USD upsert b1 bid 1.0999 25
0 EUR/USD upsert b2 bid 1.0998 5
0 EUR/USD upsert a1 ask 1.1003 12
0 EUR/USD upsert a2 ask 1.1004 7
0 EUR/USD remove a2
REPLAY
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$scratch/gateway.conf" <<CONF
[listen]
address = 127.0.0.1
port = $port
[symbol EURUSD]
source = recorded
instrument = EUR/USD
digits = 4
[source recorded]
type = replay
file = $scratch/book.replay
speed = 0
CONF
"$depthd" --config "$scratch/gateway.conf" 2>"$scratch/gateway.log" &
gateway_pid=$!
for _ in $(seq 100); do grep -q "listening on" "$scratch/gateway.log" && break; sleep 0.05; done
status=0
QUORVEX_GATEWAY_PORT=$port "$wine_run" "$test_exe" || status=$?
echo "--- gateway log"
cat "$scratch/gateway.log"
grep -q "subscribed to EURUSD" "$scratch/gateway.log" || { echo "the ladder never subscribed"; status=1; }
exit $status
