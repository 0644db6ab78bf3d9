#!/usr/bin/env bash
# --check accepts the shipped example configuration, refuses a broken one with
# a clear line, and never prints a credential.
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
echo "check mode: ok"
