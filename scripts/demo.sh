#!/usr/bin/env bash
# The demo: installs what is missing, builds the Windows programs, then runs
# the whole system under Wine (scripts/run_demo.sh takes the same options).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/bootstrap.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$(nproc)" --target terminal_sim depth_sim
exec bash scripts/run_demo.sh "$@"
