#!/usr/bin/env bash
# --help prints the usage on standard output; --check accepts the shipped
# example configuration as it is in the checkout, refuses a broken one with
# every fault in one pass, one line each (the sources' own values and files
# too), and never prints a credential; the gateway raises its descriptor
# limit and stops cleanly on SIGTERM.
set -euo pipefail
depthd=$1
here=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$depthd" --help >"$scratch/out" 2>"$scratch/err" || { echo "--help exited $?"; exit 1; }
grep -q "^usage: quorvex-depthd --config FILE" "$scratch/out" || { echo "--help printed no usage"; exit 1; }
[ ! -s "$scratch/err" ] || { echo "--help wrote on standard error"; cat "$scratch/err"; exit 1; }

(cd "$scratch" && "$depthd" --config "$here/gateway/examples/quorvex-depthd.conf" --check) >"$scratch/out" 2>&1 ||
    { echo "the example configuration fails --check from the checkout"; cat "$scratch/out"; exit 1; }
grep -q "configuration is valid" "$scratch/out"

cat >"$scratch/bad.conf" <<'CONF'
[listen]
port = 7001
[symbol EURUSD]
source = venue
instrument = EUR/USD
[source venue]
type = fix
password = s3cr3t-value
CONF
if "$depthd" --config "$scratch/bad.conf" --check >"$scratch/out" 2>&1; then
    echo "a configuration without its FIX settings passed --check"; exit 1
fi
cat "$scratch/out"
if grep -q "s3cr3t-value" "$scratch/out"; then echo "--check printed a password"; exit 1; fi

# Faults of the file's syntax and of a source's values and recording, all in one pass.
printf '# a recording\n0 EUR/USD reset\n5 EUR/USD upsert b1 bid 1.1 5 and more\n99999999999999 EUR/USD reset\n' \
    >"$scratch/broken.replay"
cat >"$scratch/broken.conf" <<CONF
[listen]
address = 999.1.1.1
port = 7001
port = 7002
[symbol EURUSD]
source = recorded
instrument = EUR/USD
[symbol EURUSD]
[source recorded]
type = replay
file = broken.replay
speed = fast
loop = maybe
colour = blue
CONF
status=0
"$depthd" --config "$scratch/broken.conf" --check >"$scratch/out" 2>&1 || status=$?
cat "$scratch/out"
[ $status -eq 1 ] || { echo "--check of a broken file exited $status"; exit 1; }
for fault in \
    'line 2: address "999.1.1.1" is not an IPv4 address' \
    'line 4: "port" is given twice in \[listen\] (first on line 3)' \
    'line 8: \[symbol EURUSD\] is given twice (first on line 5)' \
    'line 14: unknown key "colour" for a replay source' \
    '\[source recorded\]: speed must be a number' \
    '\[source recorded\]: loop must be true or false, not "maybe"' \
    'broken.replay: line 3: not a valid upsert event' \
    'broken.replay: line 4: time 99999999999999 ms is past the longest recording'; do
    [ "$(grep -c -- "$fault" "$scratch/out")" -eq 1 ] || { echo "not said once: $fault"; exit 1; }
done
[ "$(wc -l <"$scratch/out")" -eq 8 ] || { echo "a line per fault, and only those"; exit 1; }

# It runs with the good configuration, raises its descriptor limit, and stops cleanly on SIGTERM.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
sed -e "s#^file = .*#file = $here/gateway/examples/demo.replay#" -e "s/^port = 7001 .*/port = $port/" \
    "$here/gateway/examples/quorvex-depthd.conf" >"$scratch/good.conf"
raise=0
if [ "$(ulimit -Hn)" = unlimited ] || [ "$(ulimit -Hn)" -gt 256 ]; then raise=1; fi
(
    [ $raise -eq 0 ] || ulimit -Sn 256
    exec "$depthd" --config "$scratch/good.conf" 2>"$scratch/log"
) &
pid=$!
for _ in $(seq 100); do grep -q "listening on" "$scratch/log" && break; sleep 0.05; done
grep -q "listening on 127.0.0.1:$port" "$scratch/log" || { cat "$scratch/log"; exit 1; }
if [ $raise -eq 1 ] && ! grep -q "descriptor limit raised from 256 to" "$scratch/log"; then
    echo "the soft descriptor limit was not raised"; cat "$scratch/log"; exit 1
fi
kill -TERM $pid
status=0
wait $pid || status=$?
[ $status -eq 0 ] || { echo "exit $status after SIGTERM"; cat "$scratch/log"; exit 1; }
grep -q "stopped" "$scratch/log"
echo "check mode and SIGTERM: ok"
