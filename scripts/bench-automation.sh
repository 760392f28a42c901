#!/bin/bash
# bench-automation.sh: speed of the automation server, as figures (no pass or
# fail). Needs the server registered (Tarnock.exe /regserver, or any plain
# start of it).
#
#   scripts/bench-automation.sh [--calls N] [--early-bound EXE] [--server EXE]
#                               [--progid ID] [--yardstick ID] [--rounds N]
#                               [--cycles-of N --sim-control PORT]
#
# 1. Early binding: examples/early_bound.exe making N calls through the
#    vtable (About, OutputSet, InputGet, LCDTxt in turn), calls/s.
# 2. Late binding: a VBScript making N calls through IDispatch in Wine's
#    script host, calls/s (each call: a refused IDispatchEx query,
#    GetIDsOfNames and Invoke).
#    Both start the server through COM (/Automation) unless one runs. The
#    clients create --progid (default Tarnock.TBusServer); with --yardstick
#    ID each measurement is paired with the same one against that class
#    (the order turning each round), for --rounds N rounds (default 1):
#      early-bound (C++ vtable), CLASS:   N calls/s
#      late-bound (VBScript), CLASS:      N calls/s (...)
# 3. Server mode (--cycles-of N): needs the server running in server mode
#    with N answering stations selected and the bus running, the simulator's
#    control port given (scripts/with-sim exports VORLAN_SIM_CONTROL). Reads
#    the simulator's trace for a while and prints the time a cycle spends on
#    the line (first request to last answer of each cycle) next to its floor
#    N x 18 ms (15 ms before each request, 3 ms after it). With
#    --uidriver EXE it also prints the window's own "Cyclus time:" panel.
#
# With --server Tarnock.exe, --uidriver EXE and --cycles-of N (inside
# scripts/with-sim with stations 0 to N-1 answering) the script first starts
# Tarnock.exe in its window and works it into that state itself (Open port
# on COM2, Run, "Server mode" with St0 to St<N-1>); the calls of 1. and 2.
# then go to that running program while it polls, and it is closed at the end.
#
#   scripts/with-sim --stations 0-7 -- scripts/bench-automation.sh \
#     --server build/win64/bin/Tarnock.exe --uidriver build/win64/bin/uidriver.exe --cycles-of 8
set -u
. "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"

calls=2000
early=""
server=""
cycle_stations=""
sample_seconds=8
uidriver=""
progid=Tarnock.TBusServer
yardstick=""
rounds=1
while [ $# -gt 0 ]; do
    case "$1" in
        --calls) calls="$2"; shift 2 ;;
        --early-bound) early="$2"; shift 2 ;;
        --server) server="$2"; shift 2 ;;
        --cycles-of) cycle_stations="$2"; shift 2 ;;
        --sim-control) VORLAN_SIM_CONTROL="$2"; shift 2 ;;
        --seconds) sample_seconds="$2"; shift 2 ;;
        --uidriver) uidriver="$2"; shift 2 ;;
        --progid) progid="$2"; shift 2 ;;
        --yardstick) yardstick="$2"; shift 2 ;;
        --rounds) rounds="$2"; shift 2 ;;
        -h|--help) sed -n '2,37p' "$0"; exit 0 ;;
        *) echo "bench-automation: unknown argument $1" >&2; exit 2 ;;
    esac
done
if [ -z "$early" ]; then
    for tree in win64 win; do
        cand="$TARNOCK_ROOT/build/$tree/examples/early_bound.exe"
        [ -z "$early" ] && [ -f "$cand" ] && early="$cand"
    done
fi
# The script host of the server's bitness (64-bit where 32-bit cannot run).
if [ -n "$server" ]; then
    loader="$(tarnock_wine_loader "$server")"
    ui_exe="$(basename "$server")"
else
    loader="$TARNOCK_WINE"
fi
work="$(mktemp -d "${TMPDIR:-/tmp}/bench-automation.XXXXXX")"
trap 'stop_tarnock >/dev/null; rm -rf "$work"' EXIT
tarnock_wineserver_start 30

# Tarnock.exe in its window, worked into server mode with St0..St<N-1>.
if [ -n "$server" ] && [ -n "$uidriver" ] && [ -n "$cycle_stations" ]; then
    start_tarnock "$server"
    if ! to_server_mode $(seq 0 $((cycle_stations - 1))); then
        echo "bench-automation: could not work $(basename "$server") into server mode" >&2
        exit 1
    fi
    echo "against $(basename "$server") in server mode, polling $cycle_stations stations"
fi

echo "automation calls, $calls per client (the first CreateObject may start the server)"

# 1. Early binding: the client times its own loop, after the object exists.
early_bound()
{
    local class="$1" rate
    if [ -z "$early" ] || [ ! -f "$early" ]; then
        echo "early-bound (C++ vtable), $class:   skipped (no early_bound.exe; give --early-bound)"
        return
    fi
    "$TARNOCK_ROOT/scripts/wine-run" "$early" 3 5 7 "bench" --repeat $((calls / 4)) --progid "$class" \
        >"$work/early.out" 2>/dev/null
    rate="$(tr -d '\r' <"$work/early.out" | sed -n 's/^calls: .*, \([0-9]*\) calls\/s$/\1/p')"
    if [ -n "$rate" ]; then
        echo "early-bound (C++ vtable), $class:   $rate calls/s"
    else
        echo "early-bound (C++ vtable), $class:   failed:"
        cat "$work/early.out"
    fi
}

# 2. Late binding: the script times its loop with Timer (about 1/64 s steps).
late_bound()
{
    local class="$1" rate secs
    cat >"$work/bench.vbs" <<EOF
Option Explicit
Dim server, i, t0, t1, v
Set server = CreateObject("$class")
v = server.About
t0 = Timer
For i = 1 To $((calls / 4))
    v = server.About
    server.OutputSet 3, 5
    v = server.InputGet(7)
    server.LCDTxt 3, "bench"
Next
t1 = Timer
Set server = Nothing
If t1 > t0 Then WScript.Echo "late " & Int($((calls / 4 * 4)) / (t1 - t0)) & " " & (t1 - t0)
WScript.Echo "END"
EOF
    cscript 3600 "$work/bench.vbs" >"$work/late.out" 2>>"$TARNOCK_WINE_LOG" </dev/null
    read -r _ rate secs < <(tr -d '\r' <"$work/late.out" | grep '^late ')
    if [ -n "${rate:-}" ]; then
        echo "late-bound (VBScript), $class:      $rate calls/s ($calls calls in ${secs} s)"
    else
        echo "late-bound (VBScript), $class:      failed:"
        cat "$work/late.out"
    fi
}

# Paired with the yardstick, the order turns each round: neither side is
# always the first after a pause.
for round in $(seq 1 "$rounds"); do
    [ "$rounds" -gt 1 ] && echo "round $round"
    order=("$progid")
    if [ -n "$yardstick" ]; then
        if [ $((round % 2)) -eq 1 ]; then order=("$yardstick" "$progid"); else order=("$progid" "$yardstick"); fi
    fi
    for client in early_bound late_bound; do
        for class in "${order[@]}"; do
            "$client" "$class"
        done
    done
done

# 3. Server-mode cycles from the simulator's time-stamped trace.
if [ -n "$cycle_stations" ]; then
    if [ -z "${VORLAN_SIM_CONTROL:-}" ]; then
        echo "server-mode cycle: skipped (no simulator control port; run inside scripts/with-sim)"
        exit 0
    fi
    ctl clear >/dev/null
    sleep "$sample_seconds"
    ctl trace >"$work/trace" || { echo "server-mode cycle: no trace"; exit 1; }
    # A cycle: requests less than 500 ms apart (cycles start 1000 ms apart).
    # Its time on the line: N x the mean spacing of its requests (each
    # spacing is one whole exchange: wait, request, answer, reply check).
    awk -v n="$cycle_stations" '
        function close_cycle() {
            if (count == n && n > 1) { sum += (last - first) / (n - 1) * n; cycles++ }
            have = 0
        }
        /^[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\.[0-9]+ station=/ {
            split($1, t, ":"); ms = ((t[1] * 60 + t[2]) * 60 + t[3]) * 1000
            if (have && ms - last > 500) close_cycle()
            if (!have) { first = ms; count = 0; have = 1 }
            last = ms; count++
        }
        END {
            if (have) close_cycle()
            if (cycles == 0) { print "server-mode cycle: no complete cycle of " n " stations (n >= 2) in the trace"; exit 1 }
            printf "server-mode cycle of %d stations: %.0f ms (mean of %d cycles, from the line trace), floor %d ms\n",
                   n, sum / cycles, cycles, n * 18
        }' "$work/trace"
    # The program's own figure, from the status bar, when a UI driver is given.
    if [ -n "$uidriver" ]; then
        for i in 1 2 3; do
            ui status 3 | tr -d '\r'
            sleep 1
        done | sed 's/^/status bar: /'
    fi
fi
