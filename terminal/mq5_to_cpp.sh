#!/usr/bin/env bash
# Turns an MQL5 expert advisor into C++ that runs on terminal/mql5_terminal.h,
# as terminal/mq4_to_cpp.sh does for MQL4 (#property lines go, inputs become
# settable by name, each #import declaration a pointer to the real library's
# function), and then:
#   the program includes mql5_terminal.h;
#   MQL5's "long" (64 bits everywhere) in a declaration or a cast becomes
#   "long long" (a Windows "long"
#   has 32 bits: a chart handle or an address would be cut);
#   imports have no __stdcall (x86-64 has a single calling convention);
#   an array declared without a size ("MqlBookInfo book[];", which the
#   terminal sizes) becomes an MqlArray (a std::vector).
#
#   mq5_to_cpp.sh INPUT.mq5 OUTPUT.cpp
set -euo pipefail
input="$1"
output="$2"
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/mq4_to_cpp.sh" "$input" "$output.mq4.tmp"
sed -E '
    1 s|.*|// Made from '"$(basename "$input")"' by terminal/mq5_to_cpp.sh; edit the .mq5, not this file.|
    s|^#include "mql4_terminal.h"$|#include "mql5_terminal.h"|
    /^#line / b
    s/__stdcall[[:space:]]*//g
    # a declaration "long NAME" followed by = ; , ) or [, and a cast "(long)"
    s/(^|[^A-Za-z0-9_])long([[:space:]]+[&]?[A-Za-z_][A-Za-z_0-9]*[[:space:]]*[=;,)[])/\1long long\2/g
    s/\(long\)/(long long)/g
    s/^([[:space:]]*)([A-Za-z_][A-Za-z_0-9]*)[[:space:]]+([A-Za-z_][A-Za-z_0-9]*)[[:space:]]*\[[[:space:]]*\][[:space:]]*;/\1MqlArray<\2> \3;/
' "$output.mq4.tmp" >"$output.tmp"
rm -f "$output.mq4.tmp"
mv "$output.tmp" "$output"
