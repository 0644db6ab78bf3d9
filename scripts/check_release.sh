#!/usr/bin/env bash
# Checks the release package: exactly the panel, the bridge and the install
# note, and the two programs need nothing beyond Windows' own libraries.
set -uo pipefail
zip="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$zip") || { echo "FAILED: cannot unpack $zip"; exit 1; }

failures=0
listing=$(cd "$work" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
if [ "$listing" = "INSTALL.txt QuorvexNew.exe quorbridge.dll " ]; then
    echo "ok: the package holds QuorvexNew.exe, quorbridge.dll and INSTALL.txt"
else
    echo "FAILED: the package holds: $listing"; failures=$((failures + 1))
fi
system='^(KERNEL32|USER32|GDI32|WS2_32|SHELL32|ADVAPI32|msvcrt)\.dll$'
for file in QuorvexNew.exe quorbridge.dll; do
    needs=$(i686-w64-mingw32-objdump -p "$work/$file" | sed -n 's/.*DLL Name: //p')
    foreign=$(printf '%s\n' "$needs" | grep -v -i -E "$system" || true)
    if [ -n "$needs" ] && [ -z "$foreign" ]; then
        echo "ok: $file needs only system libraries: $(echo $needs)"
    else
        echo "FAILED: $file needs $(echo $foreign)"; failures=$((failures + 1))
    fi
done
[ $failures -eq 0 ]
