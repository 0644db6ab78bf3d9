#!/usr/bin/env bash
# Turns an MQL4 expert advisor into C++ that runs on terminal/mql4_terminal.h:
#   #property lines go;
#   "input TYPE NAME = VALUE;" becomes a variable that MqlSetInput can set;
#   each #import "LIBRARY" block's declarations become pointers to those
#   functions of the real library (stdcall), "uchar &name[]" a uchar pointer.
# Everything else (includes, globals, functions, event handlers) stays as it is:
# it is written in the part of MQL4 that C++ shares.
#
#   mq4_to_cpp.sh INPUT.mq4 OUTPUT.cpp
set -euo pipefail
input="$1"
output="$2"
{
    echo "// Made from $(basename "$input") by terminal/mq4_to_cpp.sh; edit the .mq4, not this file."
    echo '#include "mql4_terminal.h"'
    echo '#line 1 "'"$(basename "$input")"'"'
    sed -E '
        # The hold space holds the library while inside an #import block.
        /^#property/ { s/.*//; b }
        /^#import[[:space:]]+"/ { s/^#import[[:space:]]+"([^"]*)".*/\1/; h; s/.*//; b }
        /^#import[[:space:]]*$/ { s/.*//; h; b }
        /^input[[:space:]]/ {
            s/^input[[:space:]]+([A-Za-z_]+)[[:space:]]+([A-Za-z_0-9]+)([^;]*);(.*)$/\1 \2\3; static const bool \2_is_input = MqlRegisterInput("\2", \2);\4/
            b
        }
        x
        /^$/ { x; b }
        x
        /^[[:space:]]*(\/\/.*)?$/ b
        s/&[[:space:]]*([A-Za-z_0-9]+)[[:space:]]*\[[[:space:]]*\]/* \1/g
        G
        s/^[[:space:]]*([A-Za-z_]+)[[:space:]]+([A-Za-z_0-9]+)[[:space:]]*\((.*)\)[[:space:]]*;[^\n]*\n(.*)$/static \1 (__stdcall *\2)(\3) = MqlImportAs<\1 (__stdcall *)(\3)>("\4", "\2");/
    ' "$input"
} >"$output.tmp"
mv "$output.tmp" "$output"
