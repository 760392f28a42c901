#!/bin/bash
# Prints the gateway's figures on the simulator, next to its yardsticks:
#  1. from a Modbus write of the output byte to the first request on the
#     wire that carries it (the simulator's tap): min/median/p95/max, against
#     the bound of one 1000 ms cycle plus one exchange; from an input change
#     on the simulator to an MQTT subscriber (a mosquitto broker of its own):
#     the same spread, against the target of one cycle plus 50 ms, also while
#     16 clients write output bytes at 100/s each; each on a gateway just
#     started, at random phases of its cycle;
#  2. Modbus requests per second (read 8 coils; write one register) with 1, 4
#     and 16 clients, against bench/gateway's bare libmodbus server that answers
#     the same map from memory, in paired rounds that alternate which goes
#     first: the median of each and their ratio (target: 0.9 or more), for a
#     gateway with Modbus only and for one publishing to MQTT too;
#  3. the gateway's processor time and memory while it polls 64 stations and
#     publishes to MQTT: idle, with 16 clients at 10 requests/s each and with
#     16 at full speed, next to the bare server's.
# Without a built gateway (or with --bare-only) only the bare server's rates
# are printed. Every server listens on 127.0.0.1 and is ended by its PID.
#   scripts/bench-gateway.sh [--rounds N] [--seconds S] [--samples K] [--bare-only]
#   (defaults: 3 rounds of 3 s per rate; 20 delay samples)
# VORLAN_GATEWAY names another gateway binary; BENCH_INPUT_TOPIC the topic of
# station 3's input byte (default vorlan/bench/station/3/inputs).
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$ROOT/scripts/e2e_lib.sh"
benchdir="$ROOT/build/host/bench"
bare="$benchdir/bare-modbus"
load="$benchdir/modbus-load"
probe="$benchdir/gateway-probe"
gateway="${VORLAN_GATEWAY:-$ROOT/build/host/bin/vorlan-gateway}"

rounds=3
seconds=3
samples=20
bare_only=0
while [ $# -gt 0 ]; do
    case "$1" in
        --rounds) rounds="$2"; shift 2 ;;
        --seconds) seconds="$2"; shift 2 ;;
        --samples) samples="$2"; shift 2 ;;
        --bare-only) bare_only=1; shift ;;
        -h|--help) sed -n '2,23p' "$0"; exit 0 ;;
        *) echo "bench-gateway: unknown option $1" >&2; exit 2 ;;
    esac
done
for exe in "$sim" "$bare" "$load" "$probe"; do
    [ -x "$exe" ] || { echo "bench-gateway: build the host tree first ($exe is missing)" >&2; exit 2; }
done
if [ "$bare_only" = 0 ] && [ ! -x "$gateway" ]; then
    echo "bench-gateway: no gateway at $gateway: the bare server's figures only"
    bare_only=1
fi
command -v mosquitto >/dev/null || [ "$bare_only" = 1 ] ||
    { echo "bench-gateway: mosquitto is missing (scripts/setup.sh --no-build)" >&2; exit 2; }

work="$(mktemp -d)"
pids=()
cleanup()
{
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for pid in "${pids[@]}"; do
        wait_until 5 gone "$pid" || kill -9 "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    pids=()
    rm -rf "$work"
}
trap cleanup EXIT

# stop PID: ends one process this script started.
stop()
{
    kill "$1" 2>/dev/null
    wait_until 5 gone "$1" || kill -9 "$1" 2>/dev/null
    wait "$1" 2>/dev/null
    local kept=() pid
    for pid in "${pids[@]}"; do
        [ "$pid" = "$1" ] || kept+=("$pid")
    done
    pids=("${kept[@]}")
}

# free_port: a loopback TCP port nobody listens on now.
free_port()
{
    local port tries=50
    while [ $tries -gt 0 ]; do
        port=$((20000 + RANDOM % 40000))
        if ! (: </dev/tcp/127.0.0.1/$port) 2>/dev/null; then
            echo "$port"
            return 0
        fi
        tries=$((tries - 1))
    done
    return 1
}

# answers PORT STATIONS: every listed station's unit answers a read of its coils.
answers()
{
    local n
    n="$(awk -F, '{ c = 0; for (i = 1; i <= NF; i++) { split($i, r, "-"); c += (r[2] == "" ? 1 : r[2] - r[1] + 1) } print c }' <<<"$2")"
    "$load" --modbus "127.0.0.1:$1" --stations "$2" --count "$n" --seconds 5 2>/dev/null | grep -q ' errors=0 '
}

# field NAME LINE: the value of NAME=... in a result line.
field() { sed -n "s|.*[[:space:]]$1=\([^[:space:]]*\).*|\1|p; s|^$1=\([^[:space:]]*\).*|\1|p" <<<"$2" | head -n 1; }

# cpu_ticks PID: user plus system time of the process, in clock ticks.
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
hz="$(getconf CLK_TCK)"

# ---- the line, the broker, the servers ----

"$sim" --stations 0-63 --tap-link "$work/tap" --ready-file "$work/sim.ready" --trace "$work/trace" \
    >"$work/sim.out" 2>&1 &
pids+=($!)
wait_until 10 test -f "$work/sim.ready" || { echo "bench-gateway: the simulator did not start" >&2; exit 1; }
pty="$(sed -n 's/^pty=//p' "$work/sim.ready")"
control="$(sed -n 's/^control=//p' "$work/sim.ready")"

bare_port="$(free_port)"
"$bare" --modbus "127.0.0.1:$bare_port" --stations 0-63 >"$work/bare.out" 2>&1 &
bare_pid=$!
pids+=("$bare_pid")
wait_until 10 answers "$bare_port" 0-7 || { echo "bench-gateway: the bare server does not answer" >&2; exit 1; }

gw_pid=""
# start_gateway STATIONS [mqtt]: a gateway polling them on the simulator's
# line, publishing to the broker too with "mqtt"; ends the one before.
start_gateway()
{
    local mqtt=()
    [ -z "$gw_pid" ] || stop "$gw_pid"
    [ "${2:-}" != mqtt ] || mqtt=(--mqtt "127.0.0.1:$mqtt_port" --topic vorlan/bench)
    gw_port="$(free_port)"
    "$gateway" --device "$pty" --stations "$1" --modbus "127.0.0.1:$gw_port" "${mqtt[@]}" 2>>"$work/gateway.log" &
    gw_pid=$!
    pids+=("$gw_pid")
    if ! wait_until 20 answers "$gw_port" "$1"; then
        echo "bench-gateway: the gateway's stations $1 do not answer; its log:" >&2
        tail -n 20 "$work/gateway.log" >&2
        exit 1
    fi
}
if [ "$bare_only" = 0 ]; then
    mqtt_port="$(free_port)"
    printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$mqtt_port" >"$work/mosquitto.conf"
    mosquitto -c "$work/mosquitto.conf" >"$work/mosquitto.log" 2>&1 &
    pids+=($!)
    wait_until 10 bash -c "(: </dev/tcp/127.0.0.1/$mqtt_port)" 2>/dev/null ||
        { echo "bench-gateway: the broker did not start" >&2; exit 1; }
fi

# ---- 1. delays, on a gateway just started ----

# spread LABEL LIMIT_MS OUTPUT: the probe's summary as a row.
spread()
{
    local summary values max
    summary="$(tail -n 1 <<<"$3")"
    values="$(field 'min/median/p95/max_ms' "$summary")"
    max="${values##*/}"
    awk -v l="$1" -v v="$values" -v lim="$2" -v m="$max" -v miss="$(field missed "$summary")" 'BEGIN {
        printf "%-26s %-28s %-10.0f %s\n", l, v, lim, (miss == 0 && m + 0 <= lim + 0 ? "met" : "NOT MET (" miss " missed)") }'
}
if [ "$bare_only" = 0 ]; then
    start_gateway 0-7 mqtt
    echo "== Delays over $samples samples at random phases of the cycle (stations 0-7 polled, station 3 watched) =="
    printf '%-26s %-28s %-10s %s\n' path min/median/p95/max_ms limit_ms verdict
    wire="$("$probe" write-wire --modbus "127.0.0.1:$gw_port" --tap "$work/tap" --station 3 --samples "$samples" 2>&1)"
    exchange="$(field exchange_ms "$(tail -n 1 <<<"$wire")")"
    spread "Modbus write -> wire" "$(awk -v e="${exchange:-0}" 'BEGIN { print 1000 + e }')" "$wire"
    topic="${BENCH_INPUT_TOPIC:-vorlan/bench/station/3/inputs}"
    inputs="$("$probe" input-mqtt --control "$control" --mqtt "127.0.0.1:$mqtt_port" --topic "$topic" --station 3 \
        --samples "$samples" 2>&1)"
    spread "input change -> MQTT" 1050 "$inputs"
    # The same while 16 clients write new output bytes, 100 a second each.
    "$load" --modbus "127.0.0.1:$gw_port" --op write-register --clients 16 --rate 100 --seconds 600 \
        --stations 0-7 >"$work/storm.out" 2>&1 &
    storm_pid=$!
    pids+=("$storm_pid")
    inputs="$("$probe" input-mqtt --control "$control" --mqtt "127.0.0.1:$mqtt_port" --topic "$topic" --station 3 \
        --samples "$samples" 2>&1)"
    stop "$storm_pid"
    spread "same, 16 writers x 100/s" 1050 "$inputs"
    echo "(one exchange: ${exchange:-?} ms, the median gap between requests on the tap; station 3's cycle:" \
        "$(field cycle_ms "$(tail -n 1 <<<"$wire")") ms median/longest; topic $topic)"
    echo
fi

# ---- 2. requests per second ----

# rate PORT OP CLIENTS: requests per second of one timed run (0 on errors).
rate()
{
    local out
    out="$("$load" --modbus "127.0.0.1:$1" --op "$2" --clients "$3" --seconds "$seconds" --stations 0-7 2>&1)"
    if [ "$(field errors "$out")" != 0 ]; then
        echo "bench-gateway: errors on port $1: $out" >&2
        echo 0
        return
    fi
    field rate "$out" | tr -d '/s'
}
median() { tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print (NR ? v[int((NR + 1) / 2)] : 0) }'; }

# rates: one row per request and client count; the gateway's column is
# left out with --bare-only.
rates()
{
    local op clients r b g bm gm
    for op in read-coils write-register; do
        for clients in 1 4 16; do
            b=()
            g=()
            for ((r = 1; r <= rounds; r++)); do
                if [ "$bare_only" = 1 ]; then
                    b+=("$(rate "$bare_port" "$op" "$clients")")
                elif [ $((r % 2)) = 1 ]; then
                    b+=("$(rate "$bare_port" "$op" "$clients")")
                    g+=("$(rate "$gw_port" "$op" "$clients")")
                else
                    g+=("$(rate "$gw_port" "$op" "$clients")")
                    b+=("$(rate "$bare_port" "$op" "$clients")")
                fi
            done
            bm="$(echo "${b[*]}" | median)"
            if [ "$bare_only" = 1 ]; then
                printf '%-15s %-8s %-12s %-14s %-8s %s\n' "$op" "$clients" "$bm" - - -
            else
                gm="$(echo "${g[*]}" | median)"
                awk -v op="$op" -v c="$clients" -v b="$bm" -v g="$gm" 'BEGIN {
                    ratio = b > 0 ? g / b : 0
                    printf "%-15s %-8s %-12s %-14s %-8.2f %s\n", op, c, b, g, ratio, (ratio >= 0.9 ? "met" : "NOT MET") }'
            fi
        done
    done
}
echo "== Modbus requests per second, median of $rounds paired rounds of ${seconds} s (units 1-8) =="
printf '%-15s %-8s %-12s %-14s %-8s %s\n' request clients bare_req/s gateway_req/s ratio "target 0.9"
if [ "$bare_only" = 1 ]; then
    rates
    exit 0
fi
echo "-- gateway with Modbus only"
start_gateway 0-7
rates
echo "-- gateway publishing to MQTT too"
start_gateway 0-7 mqtt
rates

# ---- 3. processor and memory with 64 stations ----

# load_figures LABEL PID PORT LOAD-ARGS...: the process's share of one core
# over 10 s of modbus-load (none with no LOAD-ARGS), its memory, threads and
# open files halfway through, and its peak memory.
load_figures()
{
    local label="$1" pid="$2" port="$3" t0 t1 out="" rss threads files hwm start end loadpid=""
    shift 3
    t0="$(cpu_ticks "$pid")"
    start="$(date +%s.%N)"
    if [ $# -gt 0 ]; then
        "$load" --modbus "127.0.0.1:$port" --stations 0-63 --seconds 10 "$@" >"$work/load.out" 2>&1 &
        loadpid=$!
        pids+=("$loadpid")
    fi
    sleep 5
    read -r rss threads files < <(proc_figures "$pid")
    if [ -n "$loadpid" ]; then
        wait_until 20 gone "$loadpid"
        stop "$loadpid"
        out="$(cat "$work/load.out")"
    else
        sleep 5
    fi
    end="$(date +%s.%N)"
    t1="$(cpu_ticks "$pid")"
    hwm="$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$pid/status")"
    # The peak as the kernel keeps it can trail a reading of the resident size.
    [ "${hwm:-0}" -ge "${rss:-0}" ] || hwm="$rss"
    awk -v l="$label" -v t0="$t0" -v t1="$t1" -v hz="$hz" -v s="$start" -v e="$end" -v rss="$rss" -v hwm="$hwm" \
        -v th="$threads" -v f="$files" -v r="${out:+$(field rate "$out")}" -v er="${out:+$(field errors "$out")}" 'BEGIN {
        printf "%-30s %-8.1f %-8s %-9s %-8s %-6s %s\n", l, 100 * (t1 - t0) / hz / (e - s), rss, hwm, th, f,
            (r == "" ? "-" : r " (" er " errors)") }'
}
start_gateway 0-63 mqtt
echo
echo "== Processor and memory, 64 stations polled, publishing to MQTT, 10 s each =="
printf '%-30s %-8s %-8s %-9s %-8s %-6s %s\n' server/load cpu_% rss_kB peak_kB threads fds requests
load_figures "gateway, no client" "$gw_pid" "$gw_port"
load_figures "gateway, 16 clients x 10/s" "$gw_pid" "$gw_port" --clients 16 --op mix --rate 10
load_figures "bare, 16 clients x 10/s" "$bare_pid" "$bare_port" --clients 16 --op mix --rate 10
load_figures "gateway, 16 clients full speed" "$gw_pid" "$gw_port" --clients 16 --op mix
load_figures "bare, 16 clients full speed" "$bare_pid" "$bare_port" --clients 16 --op mix
