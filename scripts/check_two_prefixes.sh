#!/usr/bin/env bash
# Two terminals started in the same instant on one machine that share nothing
# but its ports: two terminal simulators, each with its own bridge and panel,
# one in the build's Wine prefix and one in a second prefix (whose named
# objects the first does not see, as another Windows session's or machine's
# view of them would differ). Each round both must get ports of their own,
# and each panel must show only its own terminal's quotes.
#   check_two_prefixes.sh BUILD_DIR [ROUNDS]
set -u
build=$(cd "$1" && pwd)
rounds=${2:-4}
bin=$build/bin
run=$build/wine-run.sh
scratch=$(mktemp -d)
second_prefix=$build/wineprefix-second  # kept between runs: it takes about 15 s to make
trap 'QUORVEX_WINE_PREFIX=$second_prefix WINEPREFIX=$second_prefix wineserver -k 2>/dev/null; rm -rf "$scratch"' EXIT

failures=0
# The two terminals: a EURUSD chart near 1.1 and a USDJPY chart near 110.
start_terminal() {  # NAME PREFIX(empty: the build's) ARGS...
    local name=$1 prefix=$2 folder=$scratch/$1
    shift 2
    rm -rf "$folder"
    mkdir -p "$folder/experts/libraries"
    cp "$bin/terminal_sim.exe" "$folder/"
    cp "$bin/QuorvexNew.exe" "$bin/quorbridge.dll" "$folder/experts/libraries/"
    (cd "$folder" && QUORVEX_WINE_PREFIX=$prefix "$run" terminal_sim.exe --duration 5 --rate 10 "$@" \
        >sim.txt 2>&1 </dev/null) &
}

# Both prefixes up before the first round, so that the two starts are close.
QUORVEX_WINE_PREFIX=$second_prefix "$run" cmd.exe /c exit 0 >/dev/null 2>&1
"$run" cmd.exe /c exit 0 >/dev/null 2>&1

for round in $(seq "$rounds"); do
    start_terminal eurusd "" --symbol EURUSD --digits 5 --price 1.10000
    start_terminal usdjpy "$second_prefix" --symbol USDJPY --digits 3 --price 110.000
    wait
    ports=()
    for name in eurusd usdjpy; do
        folder=$scratch/$name
        port=$(grep -o 'connected on port [0-9]*' "$folder/sim.txt" | head -1 | grep -o '[0-9]*$')
        log=$folder/experts/libraries/out.log
        quotes=$(grep -c '^P;' "$log" 2>/dev/null)
        case $name in
            eurusd) foreign=$(grep -c '^P;1[0-9][0-9]\.' "$log" 2>/dev/null) ;;
            usdjpy) foreign=$(grep -c '^P;1\.' "$log" 2>/dev/null) ;;
        esac
        echo "round $round, $name: port ${port:-none}, ${quotes:-0} quotes in its panel's log, ${foreign:-0} of the other terminal"
        if [ -z "$port" ] || [ "${quotes:-0}" -eq 0 ] || [ "${foreign:-0}" -ne 0 ]; then
            failures=$((failures + 1))
            sed 's/^/    /' "$folder/sim.txt"
        fi
        ports+=("${port:-none}")
    done
    if [ "${ports[0]}" = "${ports[1]}" ]; then
        echo "round $round: both terminals got port ${ports[0]}"
        failures=$((failures + 1))
    fi
done
echo "$rounds rounds, $failures faults"
[ "$failures" -eq 0 ]
