#!/usr/bin/env bash
# Installs, from Debian's packages, what the builds and the tests need and is not
# here yet: the MinGW-w64 i686 cross compiler (the panel, the 32-bit bridge) and
# the x86-64 one (the 64-bit bridge), Wine with 32-bit support and wine64 (which
# runs the 64-bit bridge's tests), Xvfb,
# GoogleTest sources, CMake and Ninja, ImageMagick for screenshots, a German
# locale (whose decimal comma the number tests run under), clang with its
# sanitizer and libFuzzer runtimes for the fuzz targets, and for the depth
# gateway QuickFIX (its FIX source), Boost and OpenSSL (its exchange stream), and NSIS
# (makensis), which builds the setup program.
# Safe to run again: it installs nothing that is already present.
set -euo pipefail

packages=(cmake ninja-build g++ googletest libbenchmark-dev libquickfix-dev libboost1.81-dev libssl-dev
          ca-certificates python3
          g++-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
          g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
          wine wine32:i386 wine64 xvfb x11-utils imagemagick zip locales nsis
          clang libclang-rt-14-dev)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Wine's 32-bit half comes from the i386 architecture.
need_i386=0
dpkg --print-foreign-architectures | grep -qx i386 || need_i386=1

# The locale is made from the sources in the locales package.
need_locale=0
locale -a 2>/dev/null | grep -qix 'de_DE.utf-\?8' || need_locale=1

if [ ${#missing[@]} -eq 0 ] && [ $need_i386 -eq 0 ] && [ $need_locale -eq 0 ]; then
    echo "bootstrap: everything needed is installed"
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    sudo=""
    command -v sudo >/dev/null 2>&1 && sudo="sudo"
    if [ -z "$sudo" ]; then
        echo "bootstrap: not root and no sudo; as root, run:" >&2
        [ $need_i386 -eq 1 ] && echo "  dpkg --add-architecture i386" >&2
        [ ${#missing[@]} -gt 0 ] && echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
        [ $need_locale -eq 1 ] && echo "  localedef -i de_DE -c -f UTF-8 de_DE.UTF-8" >&2
        exit 1
    fi
else
    sudo=""
fi

export DEBIAN_FRONTEND=noninteractive
[ $need_i386 -eq 1 ] && $sudo dpkg --add-architecture i386
if [ ${#missing[@]} -gt 0 ] || [ $need_i386 -eq 1 ]; then
    echo "bootstrap: installing ${missing[*]}"
    $sudo apt-get update -qq
    [ ${#missing[@]} -eq 0 ] || $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if [ $need_locale -eq 1 ]; then
    echo "bootstrap: generating the de_DE.UTF-8 locale"
    $sudo localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
fi
echo "bootstrap: done"
