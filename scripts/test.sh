#!/usr/bin/env bash
# All tests: installs what is missing, builds both targets, runs the native
# unit tests, a short run of each fuzz target and the Windows tests under Wine,
# then stops the Wine server and the Xvfb that the run started.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/bootstrap.sh
jobs=$(nproc)

cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"

cleanup() {
    WINEPREFIX="$PWD/build/win32/wineprefix" wineserver -k 2>/dev/null || true
    if [ -f build/win32/xvfb.pid ]; then
        kill "$(cat build/win32/xvfb.pid)" 2>/dev/null || true
        rm -f build/win32/xvfb.pid build/win32/xvfb.display
    fi
}
trap cleanup EXIT

status=0
ctest --preset native || status=1
# The fuzz targets, a few seconds each (clang).
bash scripts/fuzz.sh --smoke || status=1
# The first Wine start makes the prefix (about 15 s): once, before the tests list themselves.
build/win32/wine-run.sh cmd.exe /c exit 0 >/dev/null 2>&1 || true
ctest --preset win32 || status=1
exit $status
