# Helpers of the gateway's end-to-end tests: simulators, gateways and a
# broker started on loopback, each remembered by its PID and stopped by it;
# checks counted and summed up as "N passed, N failed".
#   . lib.sh BUILD_TOOLS_DIR
set -u
GW_TOOLS="$1"
SIM="$GW_TOOLS/vorlan-sim"
GW="$GW_TOOLS/vorlan-gateway"
T="$(mktemp -d /tmp/gateway-test.XXXXXX)"
PIDS=()
passed=0
failed=0

cleanup()
{
    local pid
    for pid in "${PIDS[@]}"; do
        kill -TERM "$pid" 2>/dev/null
    done
    for pid in "${PIDS[@]}"; do
        for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    [ "${KEEP_TEST_DIR:-0}" = 1 ] || rm -rf "$T"
}
trap cleanup EXIT

check()  # check WHAT COMMAND...: one verdict
{
    local what="$1"
    shift
    if "$@"; then
        passed=$((passed + 1))
        echo "ok   $what"
    else
        failed=$((failed + 1))
        echo "FAIL $what"
    fi
}

# wait_until SECONDS COMMAND...: true once COMMAND succeeds (a hang guard).
wait_until()
{
    local limit=$(( $(date +%s) + $1 ))
    shift
    until "$@"; do
        [ "$(date +%s)" -lt "$limit" ] || return 1
        sleep 0.1
    done
}

finish()
{
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}

# A loopback port nothing listens on now.
free_port()
{
    local p
    while :; do
        p=$((20000 + RANDOM % 30000))
        ss -Hltn "sport = :$p" | grep -q . || { echo "$p"; return; }
    done
}

# start_sim NAME [SIM OPTIONS]: the line NAME at $T/NAME.line, its trace in
# $T/NAME.trace; sets SIM_PID[NAME] and CTL[NAME].
declare -A SIM_PID CTL GW_PID MB_PORT
start_sim()
{
    local name="$1"
    shift
    rm -f "$T/$name.ready"
    "$SIM" --link "$T/$name.line" --ready-file "$T/$name.ready" --trace "$T/$name.trace" "$@" \
        >"$T/$name.sim.out" 2>&1 &
    SIM_PID[$name]=$!
    PIDS+=($!)
    wait_until 10 test -f "$T/$name.ready" || { echo "simulator $name did not start"; return 1; }
    CTL[$name]=$(sed -n 's/^control=//p' "$T/$name.ready")
}

ctl()  # ctl NAME COMMAND...
{
    local name="$1"
    shift
    "$SIM" --ctl "${CTL[$name]}" "$@"
}

stop_pid()  # stop_pid PID [SIGNAL]: signals it and waits for its end; its exit code in RC
{
    kill -"${2:-TERM}" "$1" 2>/dev/null
    wait "$1" 2>/dev/null
    RC=$?
}

# start_gateway NAME [GATEWAY OPTIONS]: on line NAME, Modbus on a free
# loopback port (MB_PORT[NAME]), log in $T/NAME.log; waits until it polls.
start_gateway()
{
    local name="$1" from
    shift
    # A gateway started again on the same line appends to its log: read from here on.
    from=$(cat "$T/$name.log" 2>/dev/null | wc -l)
    "$GW" --device "$T/$name.line" --modbus 127.0.0.1:0 --reopen 1 "$@" 2>>"$T/$name.log" &
    GW_PID[$name]=$!
    PIDS+=($!)
    wait_until 10 bash -c "tail -n +$((from + 1)) '$T/$name.log' | grep -q 'line up'" \
        || { echo "gateway $name did not come up"; cat "$T/$name.log"; return 1; }
    MB_PORT[$name]=$(tail -n +"$((from + 1))" "$T/$name.log" | sed -n 's/.*modbus: listening on 127.0.0.1:\([0-9]*\).*/\1/p')
}

# mb NAME MBPOLL-OPTIONS... [-- VALUES...]: one mbpoll request to gateway
# NAME, zero-based references; prints the values read, one a line, or
# mbpoll's verdict ("Written N references.", "... failed: ...").
mb()
{
    local name="$1" opts=() values=()
    shift
    while [ $# -gt 0 ] && [ "$1" != -- ]; do opts+=("$1"); shift; done
    [ $# -gt 0 ] && shift
    values=("$@")
    mbpoll -0 -1 -q -m tcp -p "${MB_PORT[$name]}" "${opts[@]}" 127.0.0.1 "${values[@]}" 2>&1 \
        | sed -n 's/^\[[0-9]*\]:[[:space:]]*//p; /failed/p; /Written/p'
}

# mb_is NAME EXPECTED MBPOLL-OPTIONS...: the values read, joined by spaces, are EXPECTED.
mb_is()
{
    local name="$1" expected="$2"
    shift 2
    [ "$(mb "$name" "$@" | tr '\n' ' ' | sed 's/ $//')" = "$expected" ]
}

# start_broker: mosquitto on a free loopback port (BROKER_PORT).
start_broker()
{
    BROKER_PORT=$(free_port)
    printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$BROKER_PORT" >"$T/mosquitto.conf"
    mosquitto -c "$T/mosquitto.conf" >"$T/mosquitto.log" 2>&1 &
    BROKER_PID=$!
    PIDS+=($!)
    wait_until 10 bash -c "ss -Hltn 'sport = :$BROKER_PORT' | grep -q ." || { echo "mosquitto did not start"; return 1; }
}

# The retained value of TOPIC now (empty if none within a second).
retained()
{
    mosquitto_sub -h 127.0.0.1 -p "$BROKER_PORT" -t "$1" -C 1 -W 1 2>/dev/null
}

# Trace lines of station N after line number FROM of NAME's trace.
trace_of()  # trace_of NAME STATION [FROM]
{
    tail -n +"$((${3:-0} + 1))" "$T/$1.trace" | grep " station=$2 "
}
