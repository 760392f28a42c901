#!/bin/bash
# vorlan-gateway's command line, config file and embedded simulator:
# --help, --version, --check-config on good and bad settings, the example
# config and credentials of the package, and a run without --device.
#   cli.sh BUILD_TOOLS_DIR SOURCE_ROOT
. "$(dirname "$0")/lib.sh" "$1"
ROOT="$2"

help=$("$GW" --help)
check "--help names every option" bash -c 'for o in --device --stations --modbus --mqtt --topic --mqtt-cafile \
    --mqtt-credentials --config --check-config --version --help; do [[ "$1" == *"  $o "* ]] || exit 1; done' _ "$help"
check "--help has the map and the topics" \
    bash -c '[[ "$1" == *"input register 1 "*"2 no answer, 3 answer rejected"* && "$1" == *"BASE/station/N/outputs/set"* ]]' _ "$help"
check "--version prints the project version" bash -c '[[ "$("$1" --version)" =~ ^vorlan-gateway\ [0-9]+\.[0-9]+\.[0-9]+$ ]]' _ "$GW"

out=$("$GW" --config "$ROOT/packaging/systemd/example.conf" --check-config)
check "the package's example config passes --check-config" test $? = 0
check "... and says what it set" bash -c '[[ "$1" == *"device = /dev/serial/by-id/"* && "$1" == *"stations = 0-7"* ]]' _ "$out"
cat >"$T/line.conf" <<'EOF'
device = /dev/ttyS0
stations = 1-3
modbus = 127.0.0.1:1600
mqtt = 127.0.0.1:1883
topic = vorlan/b
EOF
out=$("$GW" --stations 9 --config "$T/line.conf" --check-config)
check "the command line wins over the config file" \
    bash -c '[[ "$1" == *"stations = 9"* && "$1" == *"device = /dev/ttyS0"* && "$1" == *"topic = vorlan/b"* ]]' _ "$out"

bad_config() # bad_config TEXT EXPECTED-MESSAGE-PART
{
    printf '%s\n' "$1" >"$T/bad.conf"
    local err
    err=$("$GW" --config "$T/bad.conf" --check-config 2>&1 >/dev/null)
    [ $? = 2 ] && [[ "$err" == *"$2"* ]]
}
check "a station past 63: exit 2, the line named" bad_config "stations = 0-64" "line 1: stations"
check "an unknown key: exit 2" bad_config "baud = 9600" 'unknown setting "baud"'
check "a wildcard topic: exit 2" bad_config "topic = vorlan/+" "topic"
check "no password key: exit 2" bad_config "mqtt-password = x" 'unknown setting "mqtt-password"'
"$GW" --check-config --config "$T/none.conf" 2>/dev/null
check "a config file that is not there: exit 2" test $? = 2
"$GW" --password secret 2>/dev/null
check "no credentials on the command line: exit 2" test $? = 2
printf 'user=x\n' >"$T/creds"
"$GW" --mqtt 127.0.0.1:1883 --mqtt-credentials "$T/creds" --check-config >/dev/null 2>&1
check "a credentials file without username=: exit 2" test $? = 2
"$GW" --mqtt 127.0.0.1:1883 --mqtt-credentials "$ROOT/packaging/systemd/example.credentials" --check-config >/dev/null
check "the package's example credentials (comments alone, no login) pass --check-config" test $? = 0

# No --device: the gateway starts vorlan-sim itself and polls it, with the
# station list as the gateway read it (spaces and all) and its own
# environment less the broker's login.
VORLAN_MQTT_USERNAME=plant VORLAN_MQTT_PASSWORD=S3cret-word VORLAN_TEST_MARK=kept \
    "$GW" --stations "2, 3" --modbus 127.0.0.1:0 2>"$T/embedded.log" &
pid=$!
PIDS+=($pid)
check "without --device, an embedded simulator comes up" wait_until 10 grep -q "station=3 answering" "$T/embedded.log"
MB_PORT[e]=$(sed -n 's/.*modbus: listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$T/embedded.log")
check "its stations are served" mb_is e "3 1" -a 4 -t 3 -r 0 -c 2
simpid=$(sed -n 's/.*embedded simulator (pid \([0-9]*\)).*/\1/p' "$T/embedded.log")
tr '\0' '\n' <"/proc/$simpid/environ" >"$T/sim.environ"
check "the simulator's environment has the gateway's other variables" grep -qx VORLAN_TEST_MARK=kept "$T/sim.environ"
check "... but not the broker's login" bash -c "! grep -q -e '^VORLAN_MQTT_' -e S3cret '$T/sim.environ'"
stop_pid "$pid"
check "SIGTERM: exit 0" test "$RC" = 0
check "... and the embedded simulator has ended" bash -c "! kill -0 $simpid 2>/dev/null"

finish
