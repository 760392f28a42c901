#!/bin/bash
# vorlan-gateway on a simulated line with Debian's mosquitto broker, through
# mosquitto_sub and mosquitto_pub: retained state, changes on the line,
# commands and their replies, a line that is down, a broker that goes away,
# credentials that stay out of the log, TLS.
#   mqtt_line.sh BUILD_TOOLS_DIR
. "$(dirname "$0")/lib.sh" "$1"

start_broker || exit 1
start_sim a --stations 0-3
start_gateway a --stations 0-3 --mqtt "127.0.0.1:$BROKER_PORT" --topic vorlan/a || exit 1
mosquitto_sub -h 127.0.0.1 -p "$BROKER_PORT" -v -t 'vorlan/a/#' >"$T/sub.txt" 2>&1 &
PIDS+=($!)
seen() { grep -qxF "$1" "$T/sub.txt"; }
pub() { mosquitto_pub -h 127.0.0.1 -p "$BROKER_PORT" -t "vorlan/a/station/$1" -m "$2"; }
traced() { grep -q "$1" "$T/a.trace"; }

wait_until 5 test "$(retained vorlan/a/station/3/state)" = answering
check "status is online, retained" test "$(retained vorlan/a/status)" = online
check "retained inputs of station 2" test "$(retained vorlan/a/station/2/inputs)" = 2
check "retained input bits of station 3" \
    test "$(retained vorlan/a/station/3/inputs/bits)" = '{"I0":1,"I1":1,"I2":0,"I3":0,"I4":0,"I5":0,"I6":0,"I7":0}'
check "retained outputs and LCD text" \
    test "$(retained vorlan/a/station/0/outputs)|$(retained vorlan/a/station/0/lcd)" = "0|$(printf '%40s' '')"

ctl a inputs 2 0x81 >/dev/null
check "an input change on the simulator reaches the subscriber" wait_until 3 seen "vorlan/a/station/2/inputs 129"
check "... as bits too" wait_until 3 seen 'vorlan/a/station/2/inputs/bits {"I0":1,"I1":0,"I2":0,"I3":0,"I4":0,"I5":0,"I6":0,"I7":1}'

pub 1/outputs/set 5
check "outputs/set 5 is answered ok" wait_until 3 seen 'vorlan/a/station/1/reply {"command":"outputs/set","result":"ok"}'
check "... and the line carries output 0x05 to station 1" wait_until 3 traced " station=1 out=0x05 "
pub 1/outputs/set '{"O3":1}'
check '{"O3":1} sets bit 3: 0x0D on the line' wait_until 3 traced " station=1 out=0x0D "
check "... and the retained outputs follow" wait_until 3 seen "vorlan/a/station/1/outputs 13"
pub 1/lcd/set 'Hello MQTT'
check "lcd/set reaches the line" wait_until 3 traced ' station=1 out=0x0D line1="Hello MQTT          "'

# Payloads that are no command are refused with a reason, nothing changes.
for payload in abc 256 '{"O9":1}' '{"O3":1' ''; do
    pub 0/outputs/set "$payload"
done
check "five bad outputs/set payloads: five refusals" \
    wait_until 3 bash -c "[ \$(grep -c '^vorlan/a/station/0/reply {\"command\":\"outputs/set\",\"result\":\"refused\"' '$T/sub.txt') = 5 ]"
check "... and station 0's output stays 0" test "$(retained vorlan/a/station/0/outputs)" = 0
pub 7/outputs/set 1
check "a station that is not polled: refused" \
    wait_until 3 seen 'vorlan/a/station/7/reply {"command":"outputs/set","result":"refused","reason":"station not polled"}'

# The line goes down: status says so, a command is kept and sent when it is back.
ctl a hangup >/dev/null
check "status: line down" wait_until 10 seen "vorlan/a/status line down"
stop_pid "${SIM_PID[a]}"
pub 2/outputs/set 9
check "a command while the line is down is pending" \
    wait_until 3 seen 'vorlan/a/station/2/reply {"command":"outputs/set","result":"pending","reason":"line down: sent when the line is back"}'
start_sim a --stations 0-3
check "status online again" wait_until 10 bash -c "[ \$(grep -c '^vorlan/a/status online' '$T/sub.txt') -ge 2 ]"
check "the pending command reaches the line" wait_until 5 traced " station=2 out=0x09 "

# The broker goes away: polling and Modbus go on; a new broker on the same
# port gets everything again.
stop_pid "$BROKER_PID"
check "Modbus goes on without the broker" wait_until 3 mb_is a 3 -a 4 -t 3 -r 0
before=$(grep -c ' station=0 ' "$T/a.trace")
sleep 2
check "polling goes on without the broker" test "$(grep -c ' station=0 ' "$T/a.trace")" -gt "$before"
mosquitto -c "$T/mosquitto.conf" >>"$T/mosquitto.log" 2>&1 &
BROKER_PID=$!
PIDS+=($!)
check "after the broker's return the gateway publishes its state again" \
    wait_until 40 bash -c "[ \"\$(mosquitto_sub -h 127.0.0.1 -p $BROKER_PORT -t vorlan/a/station/1/lcd -C 1 -W 1 2>/dev/null)\" = 'Hello MQTT$(printf '%30s' '')' ]"
check "... and its status" test "$(retained vorlan/a/status)" = online

# SIGTERM: "offline" is published before the end.
stop_pid "${GW_PID[a]}"
check "exit code 0 on SIGTERM" test "$RC" = 0
check "status offline after the stop" test "$(retained vorlan/a/status)" = offline

# A credentials file of comments alone (what a service instance without a
# login has): no login, said once.
printf '# no login\n\n' >"$T/no-login"
: >"$T/a.log"
start_gateway a --stations 0-3 --mqtt "127.0.0.1:$BROKER_PORT" --topic vorlan/a --mqtt-credentials "$T/no-login"
check "a credentials file without a login: connected to the anonymous broker" wait_until 10 grep -q "mqtt: connected" "$T/a.log"
check "... and the log says once that it holds no login" test "$(grep -c "$T/no-login holds no login" "$T/a.log")" = 1
stop_pid "${GW_PID[a]}"

# Credentials from a file and from the environment; neither is logged.
stop_pid "$BROKER_PID"
mosquitto_passwd -b -c "$T/passwd" plant 'S3cret-word' >/dev/null
# Started as root, mosquitto reads its password file as the mosquitto user.
chmod o+rx "$T"
chmod o+r "$T/passwd"
printf 'listener %s 127.0.0.1\nallow_anonymous false\npassword_file %s\npersistence false\n' \
    "$BROKER_PORT" "$T/passwd" >"$T/mosquitto.conf"
mosquitto -c "$T/mosquitto.conf" >>"$T/mosquitto.log" 2>&1 &
BROKER_PID=$!
PIDS+=($!)
wait_until 10 bash -c "ss -Hltn 'sport = :$BROKER_PORT' | grep -q ."
printf 'username=plant\npassword=S3cret-word\n' >"$T/credentials"
: >"$T/a.log"
start_gateway a --stations 0-3 --mqtt "127.0.0.1:$BROKER_PORT" --topic vorlan/a --mqtt-credentials "$T/credentials"
check "credentials from a file: connected" wait_until 10 grep -q "mqtt: connected" "$T/a.log"
stop_pid "${GW_PID[a]}"
: >"$T/a.log"
VORLAN_MQTT_USERNAME=plant VORLAN_MQTT_PASSWORD=wrong start_gateway a --stations 0-3 \
    --mqtt "127.0.0.1:$BROKER_PORT" --topic vorlan/a
check "a wrong password from the environment: refused, and said so" wait_until 10 grep -q "mqtt: broker refused" "$T/a.log"
stop_pid "${GW_PID[a]}"
VORLAN_MQTT_USERNAME=plant VORLAN_MQTT_PASSWORD=S3cret-word start_gateway a --stations 0-3 \
    --mqtt "127.0.0.1:$BROKER_PORT" --topic vorlan/a
check "credentials from the environment: connected" wait_until 10 grep -q "mqtt: connected" "$T/a.log"
stop_pid "${GW_PID[a]}"
check "no password in any log line" bash -c "! grep -q -e S3cret -e wrong '$T/a.log'"

# TLS: a broker whose certificate a test CA signed; --mqtt-cafile trusts that CA.
stop_pid "$BROKER_PID"
(
    cd "$T" || exit 1
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 -subj /CN=test-ca
    openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.crt -days 2 -subj /CN=other-ca
    openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1
    printf 'subjectAltName=IP:127.0.0.1\n' >san.ext
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 2 -extfile san.ext
    chmod o+r ca.crt server.crt server.key
) >"$T/openssl.log" 2>&1
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\ncafile %s\ncertfile %s\nkeyfile %s\n' \
    "$BROKER_PORT" "$T/ca.crt" "$T/server.crt" "$T/server.key" >"$T/mosquitto.conf"
mosquitto -c "$T/mosquitto.conf" >>"$T/mosquitto.log" 2>&1 &
BROKER_PID=$!
PIDS+=($!)
wait_until 10 bash -c "ss -Hltn 'sport = :$BROKER_PORT' | grep -q ."
: >"$T/a.log"
start_gateway a --stations 0-3 --mqtt "127.0.0.1:$BROKER_PORT" --topic vorlan/a --mqtt-cafile "$T/ca.crt"
check "TLS with --mqtt-cafile: connected" wait_until 10 grep -q "mqtt: connected" "$T/a.log"
check "... and the log says TLS" grep -qF "mqtt: broker 127.0.0.1:$BROKER_PORT, topics vorlan/a/... over TLS" "$T/a.log"
check "... and the state is on the broker" wait_until 10 bash -c "[ \"\$(mosquitto_sub -h 127.0.0.1 -p $BROKER_PORT \
    --cafile '$T/ca.crt' -t vorlan/a/station/3/inputs -C 1 -W 1 2>/dev/null)\" = 3 ]"
stop_pid "${GW_PID[a]}"
: >"$T/a.log"
start_gateway a --stations 0-3 --mqtt "127.0.0.1:$BROKER_PORT" --topic vorlan/a --mqtt-cafile "$T/other.crt"
sleep 3
check "a broker whose certificate another CA signed: no connection" bash -c "! grep -q 'mqtt: connected' '$T/a.log'"
stop_pid "${GW_PID[a]}"

finish
