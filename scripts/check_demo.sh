#!/usr/bin/env bash
# Runs the demo headless for a short while and checks what a trader would
# have seen: it ended cleanly, the expert advisor bought on the ask button's
# click and closed the position on "Close All", and every screenshot exists
# and is not blank. --terminal 5 checks the demo on MetaTrader 5.
#
#   check_demo.sh [--terminal 4|5]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build/demo"
terminal=4
[ "${1:-}" = "--terminal" ] && terminal="${2:-}"
case "$terminal" in
    4) record_log="$root/build/win32/bin/experts/libraries/out.log" ;;
    5) record_log="$root/build/win64/bin/MQL5/Libraries/out.log" ;;
    *) echo "check_demo: --terminal is 4 or 5" >&2; exit 2 ;;
esac

bash "$root/scripts/run_demo.sh" --headless --duration 22 --terminal "$terminal"
status=$?
failures=0
check() {  # description, condition...
    local what="$1"; shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
check "the demo ended cleanly (exit code $status)" test "$status" -eq 0
check "the simulator played MetaTrader $terminal" grep -q "^playing MetaTrader $terminal" "$out/simulator.log"
check "the expert advisor bought on the click" grep -q '^journal: QuorvexPanel: BUY:.* => bought 0.10 EURUSD' "$out/simulator.log"
check "Close All closed the position" grep -q '^journal: QuorvexPanel: CLOSE_ALL:100.00\$ => closed 0.10 lots of 1 of 1' "$out/simulator.log"
check "the panel showed the position" grep -q '^V;0.10' "$record_log"
[ "$terminal" = 5 ] && check "the ladder showed the terminal's market book" \
    grep -q "^journal: QuorvexPanel: the ladder shows this terminal's market depth of EURUSD" "$out/simulator.log"
for shot in started order position closed ladder ladder_armed; do
    file="$out/$shot.png"
    colours=$( [ -f "$file" ] && identify -format '%k' "$file" 2>/dev/null || echo 0)
    check "$shot.png shows something ($colours colours)" test "${colours:-0}" -gt 20
done
# Another terminal given the same port as the demo's shares its panel (run_demo.sh watches).
shared=$(sort -u "$out/port.log" 2>/dev/null | head -n 5)
check "no other Wine prefix used the port of the demo's panel${shared:+: $shared}" test -z "$shared"
left=0
for process in /proc/[0-9]*; do
    { tr '\0' '\n' <"$process/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$out/wineprefix" && left=$((left + 1))
done
check "no demo process is left ($left)" test "$left" -eq 0
[ $failures -eq 0 ]
