#!/usr/bin/env bash
# The depth gateway's load benchmark, in a Release build of its own:
#   bash scripts/depthd_load_bench.sh [--panels 200] [--symbols 10] [--rate 5000] [--seconds 20]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh >/dev/null
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/bench --target quorvex-depthd depthd_load_bench >/dev/null
exec build/bench/tests/gateway/depthd_load_bench --depthd build/bench/gateway/quorvex-depthd \
    --dictionary gateway/fix/FIX44-depth.xml "$@"
