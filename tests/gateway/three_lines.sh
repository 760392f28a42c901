#!/bin/bash
# One plant, three lines: three simulators, three gateways (lines a, b, c)
# and one mosquitto broker. A subscriber to vorlan/# sees every station of
# every line; a gateway killed with SIGKILL turns "offline" within its
# keep-alive while the others go on; restarted, it is online again with
# fresh retained state.
#   three_lines.sh BUILD_TOOLS_DIR
. "$(dirname "$0")/lib.sh" "$1"

declare -A STATIONS=([a]="0 1 2" [b]="0 1 2 3" [c]="5 9")
declare -A LIST=([a]="0-2" [b]="0-3" [c]="5,9")
KEEPALIVE=5

start_broker || exit 1
mosquitto_sub -h 127.0.0.1 -p "$BROKER_PORT" -v -t 'vorlan/#' >"$T/sub.txt" 2>&1 &
PIDS+=($!)
seen() { grep -qxF "$1" "$T/sub.txt"; }
for line in a b c; do
    start_sim "$line" --stations "${LIST[$line]}"
    start_gateway "$line" --stations "${LIST[$line]}" --mqtt "127.0.0.1:$BROKER_PORT" --topic "vorlan/$line" \
        --mqtt-keepalive "$KEEPALIVE" || exit 1
done

all_seen=1
for line in a b c; do
    for n in ${STATIONS[$line]}; do
        wait_until 5 seen "vorlan/$line/station/$n/inputs $n" || { all_seen=0; echo "missing: line $line station $n"; }
    done
    wait_until 5 seen "vorlan/$line/status online" || { all_seen=0; echo "missing: line $line status"; }
done
check "the subscriber to vorlan/# sees every station of lines a, b and c" test "$all_seen" = 1
check "no station that is not polled shows up" bash -c "! grep -q -e '^vorlan/a/station/3/' -e '^vorlan/c/station/0/' '$T/sub.txt'"

# Line b's gateway dies without a word.
start=$(date +%s)
stop_pid "${GW_PID[b]}" KILL
check "kill -9 of gateway b: status offline within the keep-alive" \
    wait_until $((KEEPALIVE * 3 / 2)) seen "vorlan/b/status offline"
echo "     (offline after $(( $(date +%s) - start )) s; keep-alive $KEEPALIVE s)"
ctl a inputs 1 0x55 >/dev/null
ctl c inputs 9 0x99 >/dev/null
check "line a goes on" wait_until 3 seen "vorlan/a/station/1/inputs 85"
check "line c goes on" wait_until 3 seen "vorlan/c/station/9/inputs 153"
check "lines a and c stay online" test "$(retained vorlan/a/status) $(retained vorlan/c/status)" = "online online"

# While b's gateway is away its station changes; back, it publishes it.
ctl b inputs 2 0x77 >/dev/null
: >"$T/sub.txt"
start_gateway b --stations "${LIST[b]}" --mqtt "127.0.0.1:$BROKER_PORT" --topic vorlan/b \
    --mqtt-keepalive "$KEEPALIVE" || exit 1
check "restarted, gateway b is online again" wait_until 5 seen "vorlan/b/status online"
check "its retained state is fresh" wait_until 5 bash -c "[ \"\$(mosquitto_sub -h 127.0.0.1 -p $BROKER_PORT -t vorlan/b/station/2/inputs -C 1 -W 1 2>/dev/null)\" = 119 ]"
check "line b polls again: station 3 has answered (its input byte on Modbus)" wait_until 10 mb_is b 3 -a 4 -t 3 -r 0

for line in a b c; do
    stop_pid "${GW_PID[$line]}"
    check "gateway $line ends with exit code 0 on SIGTERM" test "$RC" = 0
done
finish
