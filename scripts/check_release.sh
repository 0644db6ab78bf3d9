#!/usr/bin/env bash
# Checks the release package: exactly the install note, the expert advisor's
# source and the bridge in MQL4\Experts and MQL4\Libraries, the panel in
# experts\libraries; the two programs need nothing beyond Windows' own
# libraries; the expert advisor's includes are all there; and the install
# note names every file with the folder it goes to.
set -uo pipefail
zip="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$zip") || { echo "FAILED: cannot unpack $zip"; exit 1; }

failures=0
listing=$(cd "$work" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
expected="INSTALL.txt MQL4/Experts/QuorvexPanel.mq4 MQL4/Experts/qp4_terminal.mqh MQL4/Experts/qp_care.mqh \
MQL4/Experts/qp_common.mqh MQL4/Experts/qp_orders.mqh MQL4/Experts/qp_panel.mqh \
MQL4/Experts/qp_state.mqh MQL4/Experts/qp_text.mqh MQL4/Experts/quorvex_panel.mqh MQL4/Libraries/quorbridge.dll \
experts/libraries/QuorvexNew.exe "
if [ "$listing" = "$expected" ]; then
    echo "ok: the package holds the expert advisor, the bridge, the panel and INSTALL.txt, each in its folder"
else
    echo "FAILED: the package holds: $listing"; failures=$((failures + 1))
fi
# Every file the expert advisor includes travels with it.
missing=""
for source in "$work"/MQL4/Experts/*; do
    for included in $(sed -n 's/^[[:space:]]*#include[[:space:]]*"\([^"]*\)".*/\1/p' "$source"); do
        [ -f "$work/MQL4/Experts/$included" ] || missing="$missing $included"
    done
done
if [ -z "$missing" ]; then
    echo "ok: every file the expert advisor includes is in MQL4/Experts"
else
    echo "FAILED: MQL4/Experts lacks$missing"; failures=$((failures + 1))
fi
note="$work/INSTALL.txt"
for must in 'MQL4\Experts' 'MQL4\Libraries' 'experts\libraries' 'QuorvexPanel.mq4' 'quorbridge.dll' 'QuorvexNew.exe' \
    'Allow DLL imports' 'Open Data Folder' 'terminal.exe'; do
    if grep -qF "$must" "$note"; then
        echo "ok: INSTALL.txt tells of $must"
    else
        echo "FAILED: INSTALL.txt says nothing of $must"; failures=$((failures + 1))
    fi
done
system='^(KERNEL32|USER32|GDI32|WS2_32|SHELL32|ADVAPI32|msvcrt)\.dll$'
for file in experts/libraries/QuorvexNew.exe MQL4/Libraries/quorbridge.dll; do
    needs=$(i686-w64-mingw32-objdump -p "$work/$file" | sed -n 's/.*DLL Name: //p')
    foreign=$(printf '%s\n' "$needs" | grep -v -i -E "$system" || true)
    if [ -n "$needs" ] && [ -z "$foreign" ]; then
        echo "ok: $file needs only system libraries: $(echo $needs)"
    else
        echo "FAILED: $file needs $(echo $foreign)"; failures=$((failures + 1))
    fi
done
[ $failures -eq 0 ]
