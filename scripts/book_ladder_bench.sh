#!/usr/bin/env bash
# A book event's way to the real ladder's rows, at 10, 100 and 1,000 events a
# second: from the terminal's own market book (the expert advisor's diff and
# the bridge's local depth server) and through quorvex-depthd (a FIX venue on
# loopback), the ladder under Wine in both. Builds what it needs first:
#   bash scripts/book_ladder_bench.sh [RATE...]
set -euo pipefail
cd "$(dirname "$0")/.."
rates=("$@")
[ ${#rates[@]} -gt 0 ] || rates=(10 100 1000)
bash scripts/bootstrap.sh >/dev/null
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target book_ladder_bench >/dev/null
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/bench --target quorvex-depthd depthd_ladder_bench book_diff_bench >/dev/null
wine_run=build/win32/wine-run.sh
ladder=build/win32/bin/book_ladder_bench.exe
for rate in "${rates[@]}"; do
    events=$(( rate * 3 < 100 ? 100 : rate * 3 ))
    "$wine_run" "$ladder" --source terminal --rate "$rate" --events "$events"
    build/bench/tests/gateway/depthd_ladder_bench --depthd build/bench/gateway/quorvex-depthd \
        --dictionary gateway/fix/FIX44-depth.xml --wine "$wine_run" --ladder "$ladder" --rate "$rate" --events "$events"
done
build/bench/tests/unit/book_diff_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
