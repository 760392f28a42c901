#!/bin/bash
# Runs the bus master against the built-in simulated bus: stations 3, 5, 7
# and 9 answer on a pseudo-terminal, panel 1 drives station 5 and panel 2
# station 12, which is absent, for a few cycles; then the bus stops and the
# simulator's decoded trace of the line is printed.
#   scripts/run.sh [--cycles N]
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cycles=4
[ "${1:-}" = "--cycles" ] && cycles="${2:-4}"

"$ROOT/scripts/setup.sh" >"$ROOT/build/setup.log" 2>&1 || { tail -n 30 "$ROOT/build/setup.log"; exit 1; }

sim="$ROOT/build/host/tools/vorlan-sim"
work="$(mktemp -d)"
trap 'kill "$simpid" 2>/dev/null; wait "$simpid" 2>/dev/null; rm -rf "$work"' EXIT
"$sim" --stations 3,5,7,9 --inputs 5=0xA5 --ready-file "$work/ready" >"$work/sim.out" 2>&1 &
simpid=$!
for _ in $(seq 1 100); do [ -f "$work/ready" ] && break; sleep 0.05; done
pty="$(sed -n 's/^pty=//p' "$work/ready")"
control="$(sed -n 's/^control=//p' "$work/ready")"

echo "== the master (no window: what it would show)"
"$ROOT/build/host/tools/headless/tarnock-headless" --port "$pty" --cycles "$cycles" \
    --bind 1=5 --output 1=5 --lines '1=Hello station 5|VORLAN bus' --bind 2=12
echo
echo "== the line, as the simulator decoded it"
"$sim" --ctl "$control" trace
echo
echo "== station 5 as the simulator last saw it"
"$sim" --ctl "$control" state 5
