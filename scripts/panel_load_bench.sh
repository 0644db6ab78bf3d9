#!/usr/bin/env bash
# The panel's load benchmark, run by hand (not a test):
#
#   bash scripts/panel_load_bench.sh [--panels N] [--record P|N|X] [--rate R] [--depth-rate D] [--seconds S]
#   bash scripts/panel_load_bench.sh table      # the standard loads, one line each
#
# BENCH_BIN=FOLDER runs the programs of another build's bin folder (a copy
# kept from before a change, say) instead of this build's.
# Starts N panels under Wine, each on a chart of a fake terminal with its own
# depth simulator and its own link, streams R records a second of one kind to
# each (P quotes, N net positions, X a type the panel ignores) and D depth
# messages a second, and prints the CPU of the panels and of the wineserver
# (from /proc, over the measured seconds), the repaints the controls counted,
# and the time from a click on an ask button to its order frame.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

cmake --preset win32 >/dev/null
cmake --build --preset win32 --target panel_load_bench >/dev/null
bin=${BENCH_BIN:-$root/build/win32/bin}
wine_run="$root/build/win32/wine-run.sh"
prefix="$root/build/win32/wineprefix"
work="$root/build/win32/load_bench"
tick=$(getconf CLK_TCK)

# The Linux pids of this prefix's panels and of its wineserver.
prefix_pids() {
    local pid comm
    for dir in /proc/[0-9]*; do
        pid=${dir#/proc/}
        comm=$(cat "$dir/comm" 2>/dev/null) || continue
        case "$comm" in QuorvexNew.exe | wineserver*) ;; *) continue ;; esac
        grep -qxzF "WINEPREFIX=$prefix" "$dir/environ" 2>/dev/null || continue
        echo "$pid $comm"
    done
}

# "pid comm ticks" for each, ticks = user + system time so far.
cpu_snapshot() {
    local pid comm stat
    while read -r pid comm; do
        stat=$(cat "/proc/$pid/stat" 2>/dev/null) || continue
        stat=${stat##*) }  # the fields after the command name
        read -r -a fields <<<"$stat"
        echo "$pid $comm $((fields[11] + fields[12]))"
    done < <(prefix_pids)
}

# One load: prints the driver's lines and the CPU figures.
run_load() {
    rm -rf "$work"
    mkdir -p "$work"
    local before="" after="" panels=1 line seconds=0
    local args=("$@")
    for ((i = 0; i < ${#args[@]}; i++)); do
        [ "${args[$i]}" = "--panels" ] && panels=${args[$((i + 1))]}
    done
    # The driver's output goes to a file: Wine's own services, when this run
    # starts them, keep the descriptors they were given open for good.
    (cd "$work" && exec "$wine_run" "$bin/panel_load_bench.exe" "${args[@]}") \
        >"$work/driver.txt" 2>&1 </dev/null &
    local driver=$!
    # Ticks of the wineserver and the panels, begin and end of the measured window.
    while IFS= read -r line; do
        line=${line%$'\r'}
        echo "  $line"
        case "$line" in
        "measure begin")
            before=$(cpu_snapshot)
            echo "$before" >"$work/cpu_begin.txt"
            ;;
        "measure end"*)
            after=$(cpu_snapshot)
            echo "$after" >"$work/cpu_end.txt"
            seconds=$(awk '{print $3}' <<<"$line")
            ;;
        esac
    done < <(tail -s 0.1 -n +1 -F --pid="$driver" "$work/driver.txt" 2>/dev/null)
    wait "$driver" || true
    if [ -z "$before" ] || [ -z "$after" ]; then
        echo "  no measurement" >&2
        return 1
    fi
    awk -v tick="$tick" -v seconds="$seconds" -v panels="$panels" '
        NR == FNR { start[$1] = $3; next }
        ($1 in start) { used[$2 ~ /^wineserver/ ? "wineserver" : $2] += $3 - start[$1] }
        END {
            p = used["QuorvexNew.exe"] / tick / seconds
            s = used["wineserver"] / tick / seconds
            printf "  cpu (cores): panels %.3f, wineserver %.3f, in all %.3f, per panel %.3f\n", p, s, p + s, (p + s) / panels
        }' <(echo "$before") <(echo "$after")
}

if [ "${1:-}" = "table" ]; then
    shift
    loads=(
        "--record X --rate 10"
        "--record N --rate 10"
        "--record P --rate 10"
        "--record P --rate 10 --depth-rate 30"
        "--record P --rate 10 --depth-rate 100"
        "--record P --rate 10 --depth-rate 1000"
        "--panels 10 --record P --rate 10"
        "--panels 10 --record P --rate 10 --depth-rate 1000"
    )
    for load in "${loads[@]}"; do
        echo "load: $load $*"
        # shellcheck disable=SC2086
        run_load $load "$@"
    done
else
    run_load "$@"
fi
WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
if [ -f build/win32/xvfb.pid ]; then  # the Xvfb that wine-run.sh started, if any
    kill "$(cat build/win32/xvfb.pid)" 2>/dev/null || true
    rm -f build/win32/xvfb.pid build/win32/xvfb.display
fi
