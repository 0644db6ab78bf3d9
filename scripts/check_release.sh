#!/usr/bin/env bash
# Checks the release package: exactly the install note, the expert advisor's
# source and the bridge in MQL4\Experts and MQL4\Libraries, the panel in
# experts\libraries, the 64-bit bridge with the panel beside it in
# MQL5\Libraries; each bridge is built for its terminal (32-bit in MQL4,
# 64-bit in MQL5) and the programs need nothing beyond Windows' own
# libraries; the expert advisor's includes are all there; and the install
# note names every file with the folder it goes to. Given the setup program
# and the command that makes it (check_release.sh ZIP SETUP MAKE_SETUP), also:
# the setup program lies beside the zip, is a 32-bit Windows program that needs
# only Windows' own libraries, and made again from the same files it is the
# same bytes (what it installs is checked by the setup tests under Wine).
set -uo pipefail
zip="$1"
setup="${2:-}"
make_setup="${3:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$zip") || { echo "FAILED: cannot unpack $zip"; exit 1; }

failures=0
listing=$(cd "$work" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
expected="INSTALL.txt MQL4/Experts/QuorvexPanel.mq4 MQL4/Experts/qp4_terminal.mqh MQL4/Experts/qp_care.mqh \
MQL4/Experts/qp_common.mqh MQL4/Experts/qp_link.mqh MQL4/Experts/qp_orders.mqh MQL4/Experts/qp_panel.mqh \
MQL4/Experts/qp_state.mqh MQL4/Experts/qp_text.mqh MQL4/Experts/qp_wait.mqh MQL4/Experts/quorvex_panel.mqh \
MQL4/Libraries/quorbridge.dll MQL5/Experts/QuorvexPanel.mq5 MQL5/Experts/qp5_care.mqh \
MQL5/Experts/qp5_orders.mqh MQL5/Experts/qp5_terminal.mqh MQL5/Experts/qp_common.mqh MQL5/Experts/qp_depth.mqh MQL5/Experts/qp_link.mqh \
MQL5/Experts/qp_panel.mqh MQL5/Experts/qp_state.mqh MQL5/Experts/qp_text.mqh MQL5/Experts/qp_wait.mqh \
MQL5/Experts/quorvex_panel5.mqh \
MQL5/Libraries/QuorvexNew.exe MQL5/Libraries/quorbridge64.dll \
experts/libraries/QuorvexNew.exe "
if [ "$listing" = "$expected" ]; then
    echo "ok: the package holds the expert advisor, the bridges, the panel and INSTALL.txt, each in its folder"
else
    echo "FAILED: the package holds: $listing"; failures=$((failures + 1))
fi
# Every file an expert advisor includes travels with it.
for experts in MQL4/Experts MQL5/Experts; do
    [ -d "$work/$experts" ] || continue
    missing=""
    for source in "$work/$experts"/*; do
        for included in $(sed -n 's/^[[:space:]]*#include[[:space:]]*"\([^"]*\)".*/\1/p' "$source"); do
            [ -f "$work/$experts/$included" ] || missing="$missing $included"
        done
    done
    if [ -z "$missing" ]; then
        echo "ok: every file the expert advisor includes is in $experts"
    else
        echo "FAILED: $experts lacks$missing"; failures=$((failures + 1))
    fi
done
note="$work/INSTALL.txt"
for must in 'MQL4\Experts' 'MQL4\Libraries' 'experts\libraries' 'QuorvexPanel.mq4' 'quorbridge.dll' 'QuorvexNew.exe' \
    'Allow DLL imports' 'Open Data Folder' 'terminal.exe' 'MetaTrader 5' 'MQL5\Libraries' 'quorbridge64.dll'; do
    if grep -qF "$must" "$note"; then
        echo "ok: INSTALL.txt tells of $must"
    else
        echo "FAILED: INSTALL.txt says nothing of $must"; failures=$((failures + 1))
    fi
done
system='^(KERNEL32|USER32|GDI32|WS2_32|SHELL32|ADVAPI32|msvcrt)\.dll$'
# Each file with the machine it must be built for.
for entry in experts/libraries/QuorvexNew.exe:pei-i386 MQL4/Libraries/quorbridge.dll:pei-i386 \
    MQL5/Libraries/quorbridge64.dll:pei-x86-64 MQL5/Libraries/QuorvexNew.exe:pei-i386; do
    file="${entry%%:*}" format="${entry##*:}"
    found=$(x86_64-w64-mingw32-objdump -f "$work/$file" 2>/dev/null | sed -n 's/.*file format //p')
    if [ "$found" = "$format" ]; then
        echo "ok: $file is $format"
    else
        echo "FAILED: $file is ${found:-unreadable}, not $format"; failures=$((failures + 1))
    fi
    needs=$(x86_64-w64-mingw32-objdump -p "$work/$file" | sed -n 's/.*DLL Name: //p')
    foreign=$(printf '%s\n' "$needs" | grep -v -i -E "$system" || true)
    if [ -n "$needs" ] && [ -z "$foreign" ]; then
        echo "ok: $file needs only system libraries: $(echo $needs)"
    else
        echo "FAILED: $file needs $(echo $foreign)"; failures=$((failures + 1))
    fi
done
if [ -n "$setup" ]; then
    if [ -f "$setup" ] && [ "$(dirname "$(realpath "$setup")")" = "$(dirname "$(realpath "$zip")")" ]; then
        echo "ok: $(basename "$setup") lies beside $(basename "$zip")"
    else
        echo "FAILED: no $setup beside $zip"; failures=$((failures + 1))
    fi
    found=$(x86_64-w64-mingw32-objdump -f "$setup" 2>/dev/null | sed -n 's/.*file format //p')
    needs=$(x86_64-w64-mingw32-objdump -p "$setup" 2>/dev/null | sed -n 's/.*DLL Name: //p')
    foreign=$(printf '%s\n' "$needs" | grep -v -i -E '^(KERNEL32|USER32|GDI32|SHELL32|ADVAPI32|COMCTL32|ole32)\.dll$' || true)
    if [ "$found" = pei-i386 ] && [ -n "$needs" ] && [ -z "$foreign" ]; then
        echo "ok: the setup program is pei-i386 and needs only system libraries: $(echo $needs)"
    else
        echo "FAILED: the setup program is ${found:-unreadable} and needs $(echo $foreign)"; failures=$((failures + 1))
    fi
    if bash "$make_setup" "$work/again.exe" >"$work/makensis.log" 2>&1 && cmp -s "$setup" "$work/again.exe"; then
        echo "ok: the setup program made again from the same files is the same bytes"
    else
        echo "FAILED: the setup program made again differs (or could not be made):"; cat "$work/makensis.log"
        failures=$((failures + 1))
    fi
fi
[ $failures -eq 0 ]
