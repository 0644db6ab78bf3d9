#!/usr/bin/env bash
# Keeps the expert advisors' .mqh files inside the part of the language that
# MQL4, MQL5 and C++ have in common, so that the terminals compile them as
# MQL4 and MQL5 and the tests compile them as C++. The files both expert
# advisors include (all but each terminal's trade layer: qp4_*, qp5_*,
# qp_orders, qp_care, quorvex_panel*) also call no function that only one
# terminal has.
#
#   check_mql_subset.sh [--compiler CXX] FILE.mqh...
#       fails on a construct outside the subset in any file; with --compiler,
#       also builds terminal/quorvex_panel.mqh (MQL4) and quorvex_panel5.mqh
#       (MQL5) with every warning an error
#   check_mql_subset.sh --cases CASES.txt
#       every case (a name, a tab, one line of code) must be refused:
#       shows that each rule still catches what it is for
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The code without comments, string and character literals, so that a word in
# a text is not taken for code; line numbers stay.
strip() {
    sed -E -e 's://.*$::' "$1" |
        awk 'BEGIN { c = 0 } {
            out = ""; line = $0
            while (length(line) > 0) {
                if (c) { i = index(line, "*/"); if (i == 0) { line = "" } else { line = substr(line, i + 2); c = 0 } }
                else { i = index(line, "/*"); if (i == 0) { out = out line; line = "" } else { out = out substr(line, 1, i - 1); line = substr(line, i + 2); c = 1 } }
            }
            print out }' |
        sed -E -e 's/"([^"\\]|\\.)*"/""/g' -e "s/'([^'\\\\]|\\\\.)*'/' '/g"
}

# name | extended regular expression, on the stripped code.
rules=(
    "pointer|\\b(void|bool|char|uchar|short|ushort|int|uint|long|ulong|double|float|string|datetime|color|Qp[A-Za-z0-9_]*)[[:space:]]*\\*"
    "address-of|[=(,][[:space:]]*&[[:space:]]*[A-Za-z_]"
    "member access through a pointer (->)|->"
    "scope operator (::, std::)|::"
    "C++ keyword outside MQL4|\\b(template|typename|auto|namespace|using|nullptr|constexpr|new|delete|try|catch|throw|noexcept|operator|class|virtual|decltype|static_cast|reinterpret_cast|const_cast|dynamic_cast|mutable|friend|goto|union|typedef|volatile|register)\\b"
    "type whose size differs between the two (long, unsigned, size_t)|\\b(long|unsigned|signed|size_t|int64_t|int32_t)\\b"
    "lambda|\\[[[:space:]]*[&=]|\\][[:space:]]*\\("
    "system include|#[[:space:]]*include[[:space:]]*<"
    "MQL4-only directive|#[[:space:]]*(import|property|pragma)"
    "MQL4-only declaration (input, extern, sinput)|\\b(input|extern|sinput)\\b"
    "array without a size (MQL4-only)|[A-Za-z0-9_][[:space:]]*\\[[[:space:]]*\\]"
    "std::string member function|\\.[[:space:]]*(size|length|c_str|substr|find|empty|push_back|append|at|begin|end|data|clear|erase|insert)[[:space:]]*\\("
    "number with a type suffix|\\b[0-9][0-9.]*[fFuUlL]+\\b"
)

# Functions of one terminal only (MQL4's orders and account; MQL5's
# positions, orders, deals, symbol and account properties).
one_terminal="\\b(MarketInfo|Order(Send|Select|Close|Modify|Delete|Ticket|Type|Lots|OpenPrice|ClosePrice|StopLoss|TakeProfit|Profit|Swap|Commission|MagicNumber|Symbol|Comment|OpenTime|CloseTime)|Orders(Total|HistoryTotal)|Account(Balance|Equity|Number|InfoDouble|InfoInteger)|IsConnected|IsTradeContextBusy|IsTradeAllowed|RefreshRates|Position(sTotal|GetTicket|Select|SelectByTicket|GetInteger|GetDouble|GetString)|Order(GetTicket|GetInteger|GetDouble|GetString)|History(Select|Deal[A-Za-z]*|Order[A-Za-z]*)|SymbolInfo(Double|Integer)|TerminalInfoInteger|MQLInfoInteger|ZeroMemory)[[:space:]]*\\("

check_file() {  # file; prints what it finds, fails when it finds something
    local file="$1" found=0 rule name pattern hits
    local code
    code=$(strip "$file")
    # MQL4's colour and date literals, before the literal stripping hides them.
    if grep -nE "\\b[CD]'" "$file" >/dev/null; then
        echo "$file: MQL4-only literal (C'..', D'..')"; found=1
    fi
    for rule in "${rules[@]}"; do
        name=${rule%%|*}
        pattern=${rule#*|}
        hits=$(printf '%s\n' "$code" | grep -nE -- "$pattern" || true)
        if [ -n "$hits" ]; then
            printf '%s\n' "$hits" | sed "s|^|$file:|; s|\$|   <- $name|"
            found=1
        fi
    done
    # A file both terminals include calls neither terminal's own functions.
    case "$(basename "$file")" in
        qp4_*|qp5_*|qp_orders.mqh|qp_care.mqh|quorvex_panel*.mqh) ;;
        *)
            hits=$(printf '%s\n' "$code" | grep -nE -- "$one_terminal" || true)
            if [ -n "$hits" ]; then
                printf '%s\n' "$hits" | sed "s|^|$file:|; s|\$|   <- a function only one terminal has, in a shared file|"
                found=1
            fi ;;
    esac
    # MQL4 structures take no member initialisers.
    hits=$(printf '%s\n' "$code" | awk '/(^|[^A-Za-z0-9_])struct([^A-Za-z0-9_]|$)/ { s = 1 } s && /=/ { print NR ": " $0 } s && /}/ { s = 0 }')
    if [ -n "$hits" ]; then
        printf '%s\n' "$hits" | sed "s|^|$file:|; s|\$|   <- initialiser in a structure|"
        found=1
    fi
    # A local of a basic type declared without a value: the terminal's strict
    # mode warns when one is then filled only through a reference.
    hits=$(printf '%s\n' "$code" | awk '/(^|[^A-Za-z0-9_])struct([^A-Za-z0-9_]|$)/ { s = 1 }
        !s && /^[ \t]+(int|uint|double|bool|string|ushort|uchar|datetime|color)[ \t]+[A-Za-z_][A-Za-z_0-9, \t]*;/ { print NR ": " $0 }
        s && /}/ { s = 0 }')
    if [ -n "$hits" ]; then
        printf '%s\n' "$hits" | sed "s|^|$file:|; s|\$|   <- local without an initial value|"
        found=1
    fi
    return $found
}

if [ "${1:-}" = "--cases" ]; then
    cases="$2"
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    failures=0
    while IFS=$'\t' read -r name snippet; do
        [ -z "$name" ] && continue
        case "$name" in \#*) continue ;; esac
        printf '%s\n' "$snippet" >"$work/case.mqh"
        if check_file "$work/case.mqh" >/dev/null; then
            echo "FAILED: not refused: $name: $snippet"; failures=$((failures + 1))
        else
            echo "ok: refused: $name"
        fi
    done <"$cases"
    [ $failures -eq 0 ]
    exit $?
fi

compiler=""
if [ "${1:-}" = "--compiler" ]; then
    compiler="$2"
    shift 2
fi
status=0
for file in "$@"; do
    check_file "$file" || status=1
done
if [ -n "$compiler" ]; then
    for pair in mql4_terminal.h:quorvex_panel.mqh mql5_terminal.h:quorvex_panel5.mqh; do
        if "$compiler" -std=c++17 -fsyntax-only -Wall -Wextra -Werror -pedantic -x c++ -I "$root" \
            -include "$root/terminal/${pair%%:*}" "$root/terminal/${pair#*:}"; then
            echo "mql subset: terminal/${pair#*:} builds as C++ with every warning an error"
        else
            status=1
        fi
    done
fi
[ $status -eq 0 ] && echo "mql subset: $# files keep to the shared subset"
exit $status
