#!/bin/bash
# Prints the engine's server-mode cycle time for N answering stations next to
# its floor of N x 18 ms (15 ms quiet before each request, 3 ms before RTS),
# on the simulator's pseudo-terminal (no wire time there). A millisecond tick
# lets each spin end up to one step early, so single cycles may sit a little
# under the floor.
#   scripts/bench-bus.sh [N...]   (default: 1 4 16 64)
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$ROOT/scripts/e2e_lib.sh"
master="$ROOT/build/host/bin/tarnock-headless"
[ -x "$sim" ] && [ -x "$master" ] || { echo "build the host tree first (scripts/setup.sh)" >&2; exit 2; }
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1 4 16 64)

printf '%-9s %-10s %-22s %s\n' stations floor_ms cycle_ms_min/avg/max "per station"
for n in "${counts[@]}"; do
    work="$(mktemp -d)"
    "$sim" --stations "0-$((n - 1))" --ready-file "$work/ready" >/dev/null 2>&1 &
    simpid=$!
    wait_until 5 test -f "$work/ready"
    pty="$(sed -n 's/^pty=//p' "$work/ready")"
    if [ "$n" -ge 64 ]; then mask=0xFFFFFFFFFFFFFFFF; else mask=$(( (1 << n) - 1 )); fi
    "$master" --port "$pty" --server "$mask" --cycles 6 >"$work/out" 2>&1
    kill "$simpid" 2>/dev/null; wait "$simpid" 2>/dev/null
    # Cycles of the running bus only: the wake-up after the stop polls nothing.
    sed -n '/^box \[VORLAN\]/q; s/^status\[3\] Cyclus time://p' "$work/out" |
        awk -v n="$n" '{ s += $1; if (min == "" || $1 < min) min = $1; if ($1 > max) max = $1; c++ }
            END { if (c == 0) { print n, "no cycles"; exit }
                  printf "%-9d %-10d %-22s %.1f ms\n", n, n * 18, min "/" int(s / c) "/" max, s / c / n }'
    rm -rf "$work"
done
