#!/usr/bin/env bash
# The panel's load benchmark, run by hand (not a test):
#
#   bash scripts/panel_load_bench.sh [--panels N] [--record P|N|X] [--rate R] [--depth-rate D] [--seconds S] [--depth-apart]
#   bash scripts/panel_load_bench.sh table [--depth-apart]   # the standard loads, one line each
#
# BENCH_BIN=FOLDER runs the programs of another build's bin folder (a copy
# kept from before a change, say) instead of this build's.
# Starts N panels under Wine, each on a chart of a fake terminal with its own
# depth simulator and its own link, streams R records a second of one kind to
# each (P quotes, N net positions, X a type the panel ignores) and D depth
# messages a second, and prints the CPU of the panels and of the wineserver
# (from /proc, over the measured seconds), the repaints the controls counted,
# and the time from a click on an ask button to its order frame.
#
# --depth-apart runs the depth simulators in a Wine prefix of their own, so
# that their sends cost another wineserver: a trader's depth server runs on
# another machine, and its costs are not the chart's. Without it the figures
# include the simulators' share of the panels' wineserver.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

cmake --preset win32 >/dev/null
cmake --build --preset win32 --target panel_load_bench >/dev/null
bin=${BENCH_BIN:-$root/build/win32/bin}
wine_run="$root/build/win32/wine-run.sh"
prefix="$root/build/win32/wineprefix"
depth_prefix="$root/build/win32/wineprefix-depth"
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
    local args=() apart=0 depth_rate=0
    while [ $# -gt 0 ]; do
        case "$1" in
        --depth-apart)
            apart=1
            shift
            continue
            ;;
        --panels) panels=$2 ;;
        --depth-rate) depth_rate=$2 ;;
        esac
        args+=("$1")
        shift
    done
    if [ "$apart" = 1 ] && [ "$depth_rate" != 0 ]; then
        # The simulators listen on base + K, in their own prefix.
        local base=$((30000 + RANDOM % 200 * 100))
        for ((k = 0; k < panels; k++)); do
            (cd "$work" && QUORVEX_WINE_PREFIX="$depth_prefix" exec "$wine_run" "$bin/depth_sim.exe" \
                --port $((base + k)) --rate "$depth_rate" --duration 3600 --seed $((k + 1))) \
                >"$work/depth$k.txt" 2>&1 </dev/null &
        done
        args+=(--depth-port-base "$base")
    fi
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
    [ "$apart" = 1 ] && { WINEPREFIX="$depth_prefix" wineserver -k 2>/dev/null || true; }
    if [ -z "$before" ] || [ -z "$after" ]; then
        echo "  no measurement" >&2
        return 1
    fi
    awk -v tick="$tick" -v seconds="$seconds" -v panels="$panels" '
        NR == FNR { start[$1] = $3; next }
        ($1 in start) {
            used[$2 ~ /^wineserver/ ? "wineserver" : $2] += $3 - start[$1]
            measured += $2 == "QuorvexNew.exe"
        }
        END {
            if (measured != panels) printf "  warning: %d of %d panels were running for the whole measure\n", measured, panels
            p = used["QuorvexNew.exe"] / tick / seconds
            s = used["wineserver"] / tick / seconds
            printf "  cpu (cores): panels %.3f, wineserver %.3f, in all %.3f, per panel %.3f\n", p, s, p + s, (p + s) / panels
        }' <(echo "$before") <(echo "$after")
}

# The simulators' prefix is made before any load, so that they listen in time.
for arg in "$@"; do
    [ "$arg" = "--depth-apart" ] && QUORVEX_WINE_PREFIX="$depth_prefix" "$wine_run" cmd.exe /c exit 0 >/dev/null 2>&1
done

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
WINEPREFIX="$depth_prefix" wineserver -k 2>/dev/null || true
if [ -f build/win32/xvfb.pid ]; then  # the Xvfb that wine-run.sh started, if any
    kill "$(cat build/win32/xvfb.pid)" 2>/dev/null || true
    rm -f build/win32/xvfb.pid build/win32/xvfb.display
fi
