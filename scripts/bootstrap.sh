#!/usr/bin/env bash
# Installs, from Debian's packages, what the builds and the tests need and is not
# here yet: the MinGW-w64 i686 cross compiler, Wine with 32-bit support, Xvfb,
# GoogleTest sources, CMake and Ninja, ImageMagick for screenshots, and clang
# with its sanitizer and libFuzzer runtimes for the fuzz targets.
# Safe to run again: it installs nothing that is already present.
set -euo pipefail

packages=(cmake ninja-build g++ googletest libbenchmark-dev
          g++-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
          wine wine32:i386 wine64 xvfb x11-utils imagemagick zip
          clang libclang-rt-14-dev)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Wine's 32-bit half comes from the i386 architecture.
need_i386=0
dpkg --print-foreign-architectures | grep -qx i386 || need_i386=1

if [ ${#missing[@]} -eq 0 ] && [ $need_i386 -eq 0 ]; then
    echo "bootstrap: everything needed is installed"
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    sudo=""
    command -v sudo >/dev/null 2>&1 && sudo="sudo"
    if [ -z "$sudo" ]; then
        echo "bootstrap: not root and no sudo; as root, run:" >&2
        [ $need_i386 -eq 1 ] && echo "  dpkg --add-architecture i386" >&2
        echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
else
    sudo=""
fi

export DEBIAN_FRONTEND=noninteractive
[ $need_i386 -eq 1 ] && $sudo dpkg --add-architecture i386
echo "bootstrap: installing ${missing[*]}"
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "bootstrap: done"
