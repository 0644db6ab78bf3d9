#!/usr/bin/env bash
# The demo: installs what is missing, builds the Windows programs, then runs
# the whole system under Wine (scripts/run_demo.sh takes the same options).
# --terminal 5 runs it on MetaTrader 5: the 64-bit terminal simulator with the
# MQL5 expert advisor and the 64-bit bridge, beside the same 32-bit panel; its
# ladder shows the simulated terminal's own market book.
set -euo pipefail
cd "$(dirname "$0")/.."

terminal=4
for ((i = 1; i < $#; i++)); do
    [ "${!i}" = "--terminal" ] && { next=$((i + 1)); terminal=${!next}; }
done
case "$terminal" in
    4|5) ;;
    *) echo "demo: --terminal is 4 or 5, not $terminal" >&2; exit 2 ;;
esac

bash scripts/bootstrap.sh
cmake --preset win32 >/dev/null
if [ "$terminal" = 4 ]; then
    cmake --build --preset win32 -j "$(nproc)" --target terminal_sim depth_sim
else
    # The 64-bit simulator lays out the 32-bit build's panel beside its bridge.
    cmake --build --preset win32 -j "$(nproc)" --target QuorvexNew
    cmake --preset win64 >/dev/null
    cmake --build --preset win64 -j "$(nproc)" --target terminal_sim5
fi
exec bash scripts/run_demo.sh "$@"
