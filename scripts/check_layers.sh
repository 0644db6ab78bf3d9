#!/usr/bin/env bash
# Fails when a file includes a project header that its folder may not use.
# Dependencies run one way:
#   panel/app       uses everything of the panel below it
#   panel/dom       panel/widgets, panel/protocol, common
#   panel/extra     panel/widgets, panel/protocol, common
#   panel/settings  panel/protocol
#   panel/widgets   panel/protocol, common
#   panel/protocol  nothing of the project
#   bridge          common (it links against nothing of the panel)
#   common          nothing of the project
#   gateway         nothing but itself (a service of its own; its benchmark may use the
#                   gateway's test support)
#   terminal        nothing but itself; its C++ stand-in for the terminal may use
#                   panel/protocol and common
set -euo pipefail
cd "$(dirname "$0")/.."

allowed() {
    case "$1" in
        panel/app) echo "panel/app panel/dom panel/extra panel/settings panel/widgets panel/protocol common" ;;
        panel/dom | panel/extra) echo "$1 panel/widgets panel/protocol common" ;;
        panel/settings) echo "panel/settings panel/protocol" ;;
        panel/widgets) echo "panel/widgets panel/protocol common" ;;
        panel/protocol) echo "panel/protocol" ;;
        bridge) echo "bridge common" ;;
        common) echo "common" ;;
        gateway) echo "gateway" ;;
        gateway/bench) echo "gateway tests/gateway/support" ;;
        terminal) echo "terminal panel/protocol common" ;;
    esac
}

status=0
while IFS= read -r file; do
    folder=$(echo "$file" | cut -d/ -f1-2)
    case "$folder" in
        bridge/* | common/* | terminal/*) folder=${folder%%/*} ;;
        gateway/bench) ;;
        gateway/*) folder=gateway ;;
    esac
    ok=$(allowed "$folder")
    while IFS= read -r target; do
        [ -n "$target" ] || continue
        case "$target" in */*) ;; *) continue ;; esac  # beside the including file
        dir=$(dirname "$target")
        fits=0
        for a in $ok; do
            case "$dir" in "$a" | "$a"/*) fits=1 ;; esac
        done
        if [ $fits -eq 0 ]; then
            echo "layering: $file includes \"$target\", which $folder may not use" >&2
            status=1
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
    # Pure folders stay free of Windows headers.
    if [ "$folder" = panel/protocol ] && grep -qiE '#[[:space:]]*include[[:space:]]*<(windows|winsock2|ws2tcpip)\.h>' "$file"; then
        echo "layering: $file includes a Windows header; panel/protocol is pure" >&2
        status=1
    fi
done < <(find panel bridge common gateway terminal -name '*.h' -o -name '*.cpp' -o -name '*.mqh' | sort)

[ $status -eq 0 ] && echo "layering: every include runs the allowed way"
exit $status
