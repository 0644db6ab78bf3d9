#!/usr/bin/env bash
# Builds the 64-bit bridge in build/win64 for the 32-bit build's release
# package, configuring that build with its preset first when it is missing.
# Run from the source folder: build_bridge64.sh CMAKE
set -euo pipefail
cmake_command="${1:-cmake}"
if ! [ -f build/win64/CMakeCache.txt ]; then
    "$cmake_command" --preset win64 >/dev/null
fi
"$cmake_command" --build build/win64 --target quorbridge
