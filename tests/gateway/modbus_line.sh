#!/bin/bash
# vorlan-gateway on a simulated line, through Debian's mbpoll: reads and
# writes of every table, the exceptions, what the line carries, a line that
# fails and comes back, and the stop on SIGTERM.
#   modbus_line.sh BUILD_TOOLS_DIR
. "$(dirname "$0")/lib.sh" "$1"

start_sim a --stations 0-7
start_gateway a --stations 0-7,12 || exit 1
wait_until 5 grep -q "station=7 answering" "$T/a.log"

check "input registers 0-1 of station 1: input byte 1, answering" wait_until 3 mb_is a "1 1" -a 2 -t 3 -r 0 -c 2
check "input registers 2-4: exchanges = accepted + rejected, most accepted" \
    bash -c '[ "$1" -ge 1 ] && [ "$1" = $(($2 + $3)) ] && [ "$2" -gt "$3" ]' _ $(mb a -a 2 -t 3 -r 2 -c 3)
ctl a inputs 3 0xA5 >/dev/null
wait_until 3 mb_is a 165 -a 4 -t 3 -r 0
check "discrete inputs follow the simulator's input change (0xA5)" \
    test "$(mb a -a 4 -t 1 -r 0 -c 8 | tr -d '\n')" = "10100101"

# Writes: output byte 0x41 by holding register 0, then coil 3; the text by registers.
from=$(wc -l <"$T/a.trace")
check "write holding register 0 = 0x41" test "$(mb a -a 4 -t 4 -r 0 -- 0x41)" = "Written 1 references."
check "write coil 3 on" test "$(mb a -a 4 -t 0 -r 3 -- 1)" = "Written 1 references."
check "write LCD registers 1-3 (\"Hello!\")" test "$(mb a -a 4 -t 4 -r 1 -- 0x4865 0x6c6c 0x6f21)" = "Written 3 references."
check "coils read back 0x49" test "$(mb a -a 4 -t 0 -r 0 -c 8 | tr -d '\n')" = "10010010"
check "holding registers read back" mb_is a "73 18533 27756 28449" -a 4 -t 4 -r 0 -c 4
wait_until 4 bash -c "tail -n +$((from + 1)) '$T/a.trace' | grep -q ' station=3 out=0x49 line1=\"Hello!'"
check "the line carries output 0x49 and the text to station 3" \
    bash -c "tail -n +$((from + 1)) '$T/a.trace' | grep -q ' station=3 out=0x49 line1=\"Hello!              \" line2=\"                    \" in=0xA5'"

# The exceptions of the map.
check "unit 14 (station 13, not polled): gateway path unavailable" \
    test "$(mb a -a 14 -t 3 -r 0)" = "Read input register failed: Gateway path unavailable"
check "unit 13 (station 12, polled, absent): target failed to respond" \
    bash -c '[[ "$1" == *"Target device failed to respond"* ]]' _ "$(mb a -a 13 -t 3 -r 0)"
check "input register 5: illegal data address" \
    test "$(mb a -a 2 -t 3 -r 5)" = "Read input register failed: Illegal data address"
ctl a present 12 on >/dev/null
wait_until 3 mb_is a 1 -a 13 -t 3 -r 1
check "station 12 answers once present: input 12, state 1" wait_until 3 mb_is a "12 1" -a 13 -t 3 -r 0 -c 2
ctl a fault 12 silent >/dev/null
check "a silent station: state 2, still served from its image" wait_until 3 mb_is a 2 -a 13 -t 3 -r 1
ctl a fault 12 garbled >/dev/null
wait_until 3 mb_is a 3 -a 13 -t 3 -r 1
check "a garbled answer: state 3, rejected counted" \
    bash -c '[ "$1" = 3 ] && [ "$4" -ge 1 ]' _ $(mb a -a 13 -t 3 -r 1 -c 4)

# The device goes away: the line is down, Modbus goes on; a new simulator on
# the same path: the gateway reopens it and polls again.
ctl a hangup >/dev/null
check "line failure is logged" wait_until 10 grep -q "line down" "$T/a.log"
stop_pid "${SIM_PID[a]}"
check "Modbus answers while the line is down" test "$(mb a -a 2 -t 3 -r 0)" = "1"
check "a write while the line is down is taken" test "$(mb a -a 2 -t 4 -r 0 -- 7)" = "Written 1 references."
start_sim a --stations 0-7
check "the gateway reopens the line" wait_until 10 bash -c "[ \$(grep -c 'line up' '$T/a.log') -ge 2 ]"
check "the write made while down reaches station 1" \
    wait_until 5 bash -c "grep -q ' station=1 out=0x07 ' '$T/a.trace'"

# SIGTERM: stop requests to the polled stations, exit 0.
from=$(wc -l <"$T/a.trace")
stop_pid "${GW_PID[a]}"
check "SIGTERM ends the gateway with exit code 0 (got $RC)" test "$RC" = 0
check "one stop request to each polled station (0-7 and 12)" \
    test "$(tail -n +$((from + 1)) "$T/a.trace" | grep ' out=0x00 line1="VORLAN stopped      ".* STOP$' \
            | sed 's/.* station=\([0-9]*\) .*/\1/' | sort -n | tr '\n' ' ')" = "0 1 2 3 4 5 6 7 12 "
check "the log names levels and stations" grep -q "warning station=12 no answer" "$T/a.log"

finish
