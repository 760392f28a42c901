#!/bin/bash
# Tarnock.exe end to end: the program under Wine on the simulated bus, worked
# through its window by uidriver.exe the way an operator does, and checked on
# both sides: the simulator's station state and trace, and the window's
# labels, status bar, error log, menus and boxes.
#
#   e2e_window.sh --tarnock EXE --uidriver EXE [--com N] [--scenarios LIST]
#
# Each scenario gets a simulator of its own (scripts/with-sim on the prefix's
# COM port N, default 2; stations 5 and 63 answer, station 5 with 0xA5) and a
# Tarnock.exe of its own, which it ends through the window (close, "Bus mode:
# stop!"). Scenarios (LIST is comma-separated; default all, in this order):
#   session   the operator session of scripts/run.sh: open the port, Run,
#             panel 1 on station 5, O0 and O2, two lines; station 5 receives
#             output byte 5 and both lines padded to 20 characters
#   inputs    inputs set in the simulator show in panel 1's input labels
#   silent    a silent bound station adds one error log line per poll
#   stop      panels 2 and 4 on stations 5 and 63: Stop puts exactly their
#             two stop requests on the line and leaves the port closed
#   close     closing the window while the bus runs: the box, then the stop
#             request, then the program ends (exit code 0)
#   hangup    the line vanishes mid-run: "VORLAN Error!", the stop, and the
#             window in the port-closed state
#   monitor   (not in the default list) the host's vorlan-monitor listens on
#             the simulator's tap while panels poll station 5 (answering,
#             then with a wrong address, then short), absent station 7 and
#             late station 63, then all answering, then Stop: its statistics
#             agree with the simulator's trace and with tshark's reading of
#             its pcapng, its refused requests with the window's error log
# Exit code 0 when every check held, 1 otherwise, 77 when this machine cannot
# run the program (a 32-bit build where only 64-bit code runs).
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/../../scripts/e2e_lib.sh"

tarnock=""
uidriver=""
com=2
scenarios="session,inputs,silent,stop,close,hangup"
inside=""
tap=""
while [ $# -gt 0 ]; do
    case "$1" in
        --tarnock) tarnock="$2"; shift 2 ;;
        --uidriver) uidriver="$2"; shift 2 ;;
        --com) com="$2"; shift 2 ;;
        --scenarios) scenarios="$2"; shift 2 ;;
        --inside) inside="$2"; shift 2 ;; # one scenario, run by with-sim
        --tap) tap="$2"; shift 2 ;;       # the simulator's tap, for the monitor
        *) echo "e2e_window: unknown argument $1" >&2; exit 2 ;;
    esac
done
if [ ! -f "$tarnock" ] || [ ! -f "$uidriver" ]; then
    echo "usage: e2e_window.sh --tarnock EXE --uidriver EXE [--com N] [--scenarios LIST]" >&2
    exit 2
fi
tarnock="$(cd "$(dirname "$tarnock")" && pwd)/$(basename "$tarnock")"
uidriver="$(cd "$(dirname "$uidriver")" && pwd)/$(basename "$uidriver")"

# ---- the outer run: one simulator per scenario ----

if [ -z "$inside" ]; then
    if [ "$(tarnock_wine_loader "$tarnock")" = wine ] && [ "$TARNOCK_WINE32_RUNS" != 1 ]; then
        echo "e2e_window: this machine cannot run 32-bit programs: skipped" >&2
        exit 77
    fi
    failed=0
    tapdir="$(mktemp -d "${TMPDIR:-/tmp}/e2e_window-tap.XXXXXX")"
    trap 'rm -rf "$tapdir"' EXIT
    for s in ${scenarios//,/ }; do
        echo "=== $s"
        tapargs=()
        [ "$s" = monitor ] && tapargs=(--tap-link "$tapdir/tap")
        "$TARNOCK_ROOT/scripts/with-sim" --com "$com" --stations 5,63 --inputs 5=0xA5 "${tapargs[@]}" -- \
            bash "${BASH_SOURCE[0]}" --tarnock "$tarnock" --uidriver "$uidriver" --com "$com" --inside "$s" \
                --tap "$tapdir/tap" ||
            failed=$((failed + 1))
    done
    echo "e2e_window: $failed scenario(s) failed"
    [ "$failed" = 0 ]
    exit
fi

# ---- one scenario, inside with-sim ----

work="$(mktemp -d "${TMPDIR:-/tmp}/e2e_window.XXXXXX")"
ui_exe="$(basename "$tarnock")"
monitor_pid=""
cleanup()
{
    stop_tarnock
    [ -n "$monitor_pid" ] && kill "$monitor_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
# Our own server, started so that no pty becomes its controlling terminal.
tarnock_wineserver_start 30

# Tarnock.exe started: its start-up message, then the window.
start_window()
{
    start_tarnock "$tarnock"
    # The start-up message comes before the window can be used.
    step dismiss || return 1
    if [[ "$(cat "$work/ui.out")" == $'caption: VORLAN Master\ntext: Tarnock  version 1.1 .\\nDate: 5-3-2002.\\nMade by: '* ]]; then
        pass "the start-up message"
    else
        fail "start-up box: $(cat "$work/ui.out")"
        return 1
    fi
    step wait-window
}

# The port of this run (Com2 is the default selection), opened.
open_port()
{
    step menu "Com$com" && expect "status bar: Port: COM$com" "Port: COM$com" status 0 &&
        step menu Init1 && expect_box "COM$com" "Init port OK." &&
        expect "status bar: Port init OK" "Port init OK" status 1
}

run_bus() { step menu Run1 && expect "Stop enabled once the bus runs" "enabled=1 checked=0" menu-state Stop1; }

# Panel number -> its up/down, Set station button, station label.
updown=(- UpDown2 UpDown3 UpDown4 UpDown1)
button=(- Button5 Button6 Button7 Button1)
station_label=(- Label3 Label52 Label70 Label20)

# bind PANEL STATION (the panel's up/down stands at 0).
bind()
{
    step updown "${updown[$1]}" up "$2" && step click "${button[$1]}" &&
        expect "panel $1 bound to station $2" "$2" get "${station_label[$1]}"
}

# Ends the program as an operator does; if that fails, whatever it takes.
end_tarnock()
{
    local rc
    [ -n "$tarnock_pid" ] || return 0
    if step close && expect_box VORLAN "Bus mode: stop!" && step wait-gone; then
        wait "$tarnock_pid"
        rc=$?
        tarnock_pid=""
        [ $rc = 0 ] || { fail "Tarnock.exe exited with $rc"; return 1; }
        return 0
    fi
    stop_tarnock
    return 1
}

# The trace lines of station $1 (the trace's station=N field).
trace_of() { ctl trace | grep -F " station=$1 "; }

# ---- scenarios ----

scenario_session()
{
    start_window && open_port && run_bus && bind 1 5 || return 1
    step check CheckBox9 1 && step check CheckBox11 1 || return 1
    expect "O0 and O2 make output value 5" 5 get Label38 || return 1
    step set-text Edit4 "" && step type Edit4 "Hello station 5" || return 1
    step set-text Edit5 "" && step type Edit5 "VORLAN bus" || return 1
    expect_state "station 5 received output byte 5 and both lines padded to 20" 5 10 \
        "output=0x05" 'line1="Hello station 5     "' 'line2="VORLAN bus          "' || return 1
    expect "status bar: Bus status: run." "Bus status: run." status 2 || return 1
    # The cycle time: "Cyclus time:" and a number of milliseconds.
    local t
    t="$(ui status 3)"
    [[ "$t" =~ ^Cyclus\ time:[0-9]+$ ]] && pass "cycle time shown: $t" || { fail "status bar panel 3: \"$t\""; return 1; }
    expect "station 5's input 0xA5 in panel 1, I0" "I0=1" get Label30 || return 1
    expect "station 5's input 0xA5 in panel 1, I7" "I7=1" get Label37 || return 1
    expect "station 5's input 0xA5 in panel 1, I6" "I6=0" get Label36 || return 1
    step menu Stop1 && expect_box VORLAN "Bus mode: stop!" || return 1
    expect "port closed after Stop" "Port init NOK" status 1 || return 1
    expect_state "station 5 received the stop request" 5 10 "stops=1" 'output=0x00' 'line1="VORLAN stopped      "'
}

# Panel 1's input labels against the input byte $1, bit 0 first.
expect_inputs()
{
    local byte=$(($1)) n labels=(Label30 Label31 Label32 Label33 Label34 Label35 Label36 Label37)
    for n in 0 1 2 3 4 5 6 7; do
        expect "input byte $1, bit $n in panel 1" "I$n=$(((byte >> n) & 1))" get "${labels[$n]}" || return 1
    done
}

scenario_inputs()
{
    start_window && open_port && run_bus && bind 1 5 && expect_inputs 0xA5 || return 1
    ctl inputs 5 0x3C >/dev/null || { fail "simulator: inputs 5 0x3C"; return 1; }
    expect_inputs 0x3C || return 1
    # A station that stops answering leaves the labels as they were.
    ctl fault 5 silent >/dev/null && ctl inputs 5 0xFF >/dev/null || return 1
    wait_state 5 10 "requests=$(($(requests 5) + 2))" || { fail "station 5 was not polled twice more: $state"; return 1; }
    expect_inputs 0x3C
}

scenario_silent()
{
    ctl fault 5 silent >/dev/null || return 1
    start_window && open_port && run_bus && bind 1 5 || return 1
    wait_state 5 15 "requests=3" || { fail "station 5 was not polled three times: $state"; return 1; }
    step menu Stop1 && expect_box VORLAN "Bus mode: stop!" || return 1
    expect "port closed after Stop" "Port init NOK" status 1 || return 1
    # Every poll of the silent station (the stop request is no poll) logged
    # one line, numbered from 1 on; the answer's place kept the fill "{|}".
    local polls memo want="" i
    polls=$(($(requests 5) - 1))
    memo="$(ui get Memo1 | sed 's/\\n/\n/g')"
    for i in $(seq 1 "$polls"); do
        want+=$'\n'"$i:  Address number: 5  {  }"
    done
    [ "$memo" = "Errors:$want" ] && [ "$polls" -ge 3 ] &&
        pass "one error log line per poll of the silent station ($polls polls)" ||
        fail "$polls polls, error log: $(printf '%q' "$memo")"
}

scenario_stop()
{
    start_window && open_port && run_bus && bind 2 5 && bind 4 63 || return 1
    wait_state 63 15 "requests=2" || { fail "station 63 was not polled: $state"; return 1; }
    step menu Stop1 && expect_box VORLAN "Bus mode: stop!" || return 1
    expect "port closed after Stop" "Port init NOK" status 1 || return 1
    # Two timer ticks more: a poll thread still at work would show now.
    sleep 2.5
    local trace after stop_text='line1="VORLAN stopped      " line2="                    "'
    trace="$(ctl trace)"
    # From the first STOP on: exactly station 5's, then station 63's.
    after="$(sed -n '/ STOP$/,$p' <<<"$trace" | cut -d' ' -f2-)"
    [ "$after" = "$(printf 'station=5 out=0x00 %s in=0xA5 STOP\nstation=63 out=0x00 %s in=0x3F STOP' \
        "$stop_text" "$stop_text")" ] && pass "Stop sent stations 5 then 63 the stop request, and nothing after" ||
        { fail "the line from the first stop request on: $after"; return 1; }
    [ "$(grep -c ' STOP$' <<<"$trace")" = 2 ] || { fail "stop requests in the trace: $trace"; return 1; }
    wait_state 5 1 "stops=1" && wait_state 63 1 "stops=1" && pass "stops=1 at stations 5 and 63" ||
        { fail "station state: $state"; return 1; }
    expect "Open port enabled again" "enabled=1 checked=0" menu-state Init1 || return 1
    expect "Run enabled after Stop" "enabled=1 checked=0" menu-state Run1 || return 1
    expect "Stop disabled after Stop" "enabled=0 checked=0" menu-state Stop1 || return 1
    expect "status bar: Bus status: stop." "Bus status: stop." status 2 || return 1
    expect "panel 2 unbound" X get Label52 || return 1
    expect "panel 4 unbound" X get Label20 || return 1
    expect "panel 2's caption keeps its station" "Station:5" get GroupBox2 || return 1
    expect "Set station disabled" 0 enabled Button6 || return 1
    step menu Run1 && expect_box "VORLAN Master" "First open a port!"
}

scenario_close()
{
    start_window && open_port && run_bus && bind 1 5 || return 1
    wait_state 5 15 "requests=2" || { fail "station 5 was not polled: $state"; return 1; }
    step close && step box || return 1
    [ "$(cat "$work/ui.out")" = "$(printf 'caption: VORLAN\ntext: Bus mode: stop!')" ] &&
        [ -z "$(ctl trace | grep ' STOP$')" ] &&
        pass "close while running: \"Bus mode: stop!\" first, no stop request yet" ||
        { fail "close while running: box $(cat "$work/ui.out")"; return 1; }
    step dismiss && step wait-gone || return 1
    wait "$tarnock_pid"
    local rc=$? last
    tarnock_pid=""
    [ $rc = 0 ] && pass "Tarnock.exe ended with exit code 0" || { fail "Tarnock.exe exited with $rc"; return 1; }
    last="$(trace_of 5 | tail -n 1 | cut -d' ' -f2-)"
    [ "$last" = 'station=5 out=0x00 line1="VORLAN stopped      " line2="                    " in=0xA5 STOP' ] &&
        [ "$(ctl trace | tail -n 1 | cut -d' ' -f2-)" = "$last" ] &&
        pass "the close sent the stop request last" || fail "the line's last request: $(ctl trace | tail -n 1)"
}

scenario_hangup()
{
    start_window && open_port && run_bus && bind 1 5 || return 1
    wait_state 5 15 "requests=2" || { fail "station 5 was not polled: $state"; return 1; }
    ctl hangup >/dev/null || { fail "simulator: hangup"; return 1; }
    step box || return 1
    case "$(cat "$work/ui.out")" in
        $'caption: VORLAN Error!\ntext: WriteFile 1 error!\\nBus mode: Stop.' | \
        $'caption: VORLAN Error!\ntext: WriteFile 2 error!\\nBus mode: Stop.' | \
        $'caption: VORLAN Error!\ntext: ReadFile 3 error!\\nBus mode: Stop.')
            pass "the vanished line: $(tail -n 1 "$work/ui.out")" ;;
        *) fail "the vanished line: box $(cat "$work/ui.out")"; return 1 ;;
    esac
    step dismiss && expect_box VORLAN "Bus mode: stop!" || return 1
    expect "port closed after the error" "Port init NOK" status 1 || return 1
    expect "Run enabled after the error" "enabled=1 checked=0" menu-state Run1 || return 1
    expect "Stop disabled after the error" "enabled=0 checked=0" menu-state Stop1 || return 1
    expect "Open port enabled after the error" "enabled=1 checked=0" menu-state Init1 || return 1
    expect "panel 1 unbound" X get Label3
}

scenario_monitor()
{
    local monitor="$TARNOCK_ROOT/build/host/bin/vorlan-monitor" heard="$work/heard.jsonl" rc n total want got fault
    . "$here/../monitor/monitor_compare.sh"
    [ -x "$monitor" ] || { fail "no host build of vorlan-monitor at $monitor"; return 1; }
    "$monitor" "$tap" --jsonl "$heard" --pcapng "$work/heard.pcapng" --trace - \
        >"$work/monitor.out" 2>"$work/monitor.err" </dev/null &
    monitor_pid=$!
    wait_until 10 grep -q "listening on" "$work/monitor.err" || { fail "the monitor: $(cat "$work/monitor.err")"; return 1; }
    ctl fault 63 late >/dev/null || return 1
    start_window && open_port && run_bus || return 1
    # Station 63, late, last in the cycle: its answer meets no other.
    bind 1 5 && bind 2 7 && bind 3 63 || return 1
    wait_state 63 20 "requests=2" || { fail "station 63 was not polled: $state"; return 1; }
    for fault in wrongaddr short none; do
        n=$(($(requests 5) + 2))
        ctl fault 5 "$fault" >/dev/null && wait_state 5 20 "requests=$n" ||
            { fail "station 5 was not polled with fault $fault: $state"; return 1; }
    done
    # Every station answering well before the Stop: the exchange it cuts
    # short is then none the master would have logged.
    ctl fault 63 none >/dev/null && ctl present 7 on >/dev/null || return 1
    wait_state 63 20 "requests=$(($(requests 63) + 2))" || { fail "station 63 was not polled: $state"; return 1; }
    step menu Stop1 && expect_box VORLAN "Bus mode: stop!" || return 1
    wait_state 63 10 "stops=1" || { fail "no stop request at station 63: $state"; return 1; }
    total=$(($(requests 5) + $(requests 7) + $(requests 63)))
    wait_until 20 prints "$total" grep -c '^{"type":"request"' "$heard"
    kill -TERM "$monitor_pid"
    wait "$monitor_pid"
    rc=$?
    monitor_pid=""
    [ $rc = 0 ] || { fail "the monitor exited $rc: $(cat "$work/monitor.err")"; return 1; }
    echo "--- the monitor's trace and statistics:"
    cat "$work/monitor.out"
    echo "---"
    want="$(ctl trace | sim_trace_counts)"
    got="$(monitor_counts <"$heard")"
    [ "$got" = "$want" ] && [ "$(grep -c "^station=" <<<"$got")" = 3 ] &&
        pass "the monitor's statistics agree with the simulator's trace" ||
        { fail "statistics differ; simulator:"$'\n'"$want"$'\n'"monitor:"$'\n'"$got"; return 1; }
    # The same line in tshark: each answer linked to its request, the flags
    # as expert items.
    local shown
    shown="$(tshark_counts "$work/heard.pcapng")"
    [ "$shown" = "$got" ] &&
        pass "tshark pairs each answer with its request and shows the monitor's flags" ||
        fail "tshark with vorlan.lua differs from the monitor; tshark:"$'\n'"$shown"$'\n'"monitor:"$'\n'"$got"
    # What the master refused, station by station, against its error log.
    # Not the late station: whether its answer still falls into the master's
    # read window hangs on when the master's read began, which a listener
    # cannot hear (on a loaded machine that can be well after the request).
    local memo refused logged
    memo="$(ui get Memo1 | sed 's/\\n/\n/g')"
    for n in 5 7; do
        refused=$(grep '^{"type":"request"' "$heard" | grep "\"station\":$n," |
            grep -c -e '"result":"rejected"' -e '"result":"no answer"')
        logged=$(grep -c "^[0-9]*:  Address number: $n " <<<"$memo")
        [ "$refused" = "$logged" ] && [ "$logged" -gt 0 ] &&
            pass "station $n: $refused requests the master refused, as its error log says" ||
            fail "station $n: the monitor saw $refused refused requests, the error log has $logged: $memo"
    done
}

rc=0
case "$inside" in
    session | inputs | silent | stop | close | hangup | monitor) "scenario_$inside" || rc=1 ;;
    *) fail "unknown scenario $inside"; exit 1 ;;
esac
end_tarnock || rc=1
# A check that failed fails the scenario, although it went on.
[ $rc = 0 ] && [ "$failures" = 0 ]
