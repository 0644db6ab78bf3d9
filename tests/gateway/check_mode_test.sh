#!/usr/bin/env bash
# --check accepts the shipped example configuration, refuses a broken one with
# a clear line, and never prints a credential; the gateway stops cleanly on SIGTERM.
set -euo pipefail
depthd=$1
here=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

sed "s#^file = .*#file = $here/gateway/examples/demo.replay#" "$here/gateway/examples/quorvex-depthd.conf" >"$scratch/good.conf"
"$depthd" --config "$scratch/good.conf" --check >"$scratch/out" 2>&1 || { cat "$scratch/out"; exit 1; }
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

# It runs with the good configuration and stops cleanly on SIGTERM.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
sed -i "s/^port = 7001 .*/port = $port/" "$scratch/good.conf"
"$depthd" --config "$scratch/good.conf" 2>"$scratch/log" &
pid=$!
for _ in $(seq 100); do grep -q "listening on" "$scratch/log" && break; sleep 0.05; done
grep -q "listening on 127.0.0.1:$port" "$scratch/log" || { cat "$scratch/log"; exit 1; }
kill -TERM $pid
status=0
wait $pid || status=$?
[ $status -eq 0 ] || { echo "exit $status after SIGTERM"; cat "$scratch/log"; exit 1; }
grep -q "stopped" "$scratch/log"
echo "check mode and SIGTERM: ok"
