#!/usr/bin/env bash
# All tests: installs what is missing, builds the three targets, runs the native
# unit tests, a short run of each fuzz target and the Windows tests under Wine
# (the 32-bit build's, then the 64-bit bridge's), then stops the Wine servers and
# the Xvfbs that the run started.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/bootstrap.sh
jobs=$(nproc)

cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"
# The 64-bit bridge and its tests (they start the 32-bit build's panel).
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$jobs"

cleanup() {
    local build
    for build in build/win32 build/win64; do
        WINEPREFIX="$PWD/$build/wineprefix" wineserver -k 2>/dev/null || true
        if [ -f "$build/xvfb.pid" ]; then
            kill "$(cat "$build/xvfb.pid")" 2>/dev/null || true
            rm -f "$build/xvfb.pid" "$build/xvfb.display"
        fi
    done
}
trap cleanup EXIT

status=0
ctest --preset native || status=1
# The fuzz targets, a few seconds each (clang).
bash scripts/fuzz.sh --smoke || status=1
# The first Wine start makes the prefix (about 15 s): once, before the tests list themselves.
build/win32/wine-run.sh cmd.exe /c exit 0 >/dev/null 2>&1 || true
ctest --preset win32 || status=1
build/win64/wine-run.sh cmd.exe /c exit 0 >/dev/null 2>&1 || true
ctest --preset win64 || status=1
exit $status
