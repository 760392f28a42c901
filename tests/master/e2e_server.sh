#!/bin/bash
# End-to-end tests of the automation server through real clients: Wine's own
# script host running examples/drive_station.vbs and .js (late binding) and
# examples/early_bound.exe (the vtable), against the server on the simulated
# bus. Run inside scripts/with-sim (stations 3 and 7 present, station 7
# answering input byte 0xF0):
#
#   scripts/with-sim --stations 3,7 --inputs 7=0xF0 -- \
#     tests/master/e2e_server.sh --server EXE [--early-bound EXE] [--scenarios LIST]
#                             [--hostile-client EXE] [--uidriver EXE]
#
# Scenarios (LIST is comma-separated; default "automation-start"):
#   automation-start  registers EXE with /regserver; each client, with no
#                     server running, makes COM start EXE with /Automation,
#                     gets its answers, and the server quits after the
#                     client released its object; clients one right
#                     after the other are all served.
#   server-mode       needs EXE already running in server mode with stations
#                     3 and 7 selected, port COM2 open and the bus running
#                     (Tarnock.exe: the window, driven there beforehand).
#                     Clients' OutputSet/LCDTxt reach station 3 at the next
#                     cycles, InputGet(7) gives 0xF0 sign-extended (-16), an
#                     Address of 64 is refused with the range in the error.
#   automation-window EXE is Tarnock.exe, --uidriver given: COM starts it
#                     for a client that holds its object; the operator
#                     dismisses the start-up message and has the window; the
#                     client lets go: the program ends by itself, without the
#                     window's close handling (whose stop box would hold it).
#   hostile           after automation-start (EXE registered, no server
#                     running): the table of hostile calls below, made by a
#                     VBScript and by --hostile-client EXE; each gives its
#                     client an error and the same object then answers
#                     correctly; a plain client after them is served, and
#                     the server quits after its last client as before.
#   killed-client     after automation-start: a client holding its object is
#                     killed (kill -9). Wine runs no COM ping, so the dead
#                     client's reference is never released and the server
#                     stays up (on Windows the ping releases it some minutes
#                     later and an /Automation server then quits by itself).
#                     The next client is served all the same. With
#                     --uidriver the operator then closes the server's window
#                     as a user would: the "COM Server Warning" comes, Yes
#                     ends the program; without it the server is ended by
#                     its process id.
#   standin           server-mode against EXE started here with
#                     "--port COM2 --mask 0x88" (tests/master/e2e_server.cpp,
#                     the stand-in that runs the bus without a window).
#   window            EXE is Tarnock.exe, worked like an operator through
#                     --uidriver EXE (uidriver.exe, devtools/uidriver): started, port
#                     opened, bus run, "Server mode" with St3 and St7, then
#                     server-mode; "Normal mode" and "Server mode" again: the
#                     dialog still has St3 and St7 checked, and OK leaves
#                     exactly stations 3 and 7 polled; Stop, Open port and
#                     Run: stations 3 and 7 are polled in server mode again
#                     with the values a client set before the Stop; then,
#                     while a client holds an object, closing the window
#                     asks "COM Server Warning": No keeps it open, Yes ends it.
# Exit code 0 when every check held, 1 otherwise.
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/../../scripts/e2e_lib.sh"

server=""
early=""
hostile=""
uidriver=""
scenarios="automation-start"
while [ $# -gt 0 ]; do
    case "$1" in
        --server) server="$2"; shift 2 ;;
        --early-bound) early="$2"; shift 2 ;;
        --hostile-client) hostile="$2"; shift 2 ;;
        --scenarios) scenarios="$2"; shift 2 ;;
        --uidriver) uidriver="$2"; shift 2 ;;
        *) echo "e2e_server: unknown argument $1" >&2; exit 2 ;;
    esac
done
if [ -z "$server" ] || [ ! -f "$server" ]; then
    echo "e2e_server: no server program given (--server EXE)" >&2
    exit 2
fi
if [ -z "${VORLAN_SIM_CONTROL:-}" ]; then
    echo "e2e_server: run me inside scripts/with-sim" >&2
    exit 2
fi
examples="$TARNOCK_ROOT/examples"
loader="$(tarnock_wine_loader "$server")"
work="$(mktemp -d "${TMPDIR:-/tmp}/e2e_server.XXXXXX")"
# A copy under a name of its own: other runs in the same prefix (another
# Tarnock.exe) are then neither counted nor driven by mistake.
server_name="$(basename "$server" .exe)-e2e-$$.exe"
cp "$server" "$work/$server_name" || exit 2
server="$work/$server_name"
ui_exe="$server_name"
standin_pid=""
registered=0

cleanup()
{
    [ -n "$standin_pid" ] && stop_standin
    stop_tarnock >/dev/null
    # What this script registered goes again (it may name a test program).
    if [ $registered = 1 ]; then
        "$TARNOCK_ROOT/scripts/wine-run" "$server" /unregserver >/dev/null 2>&1
    fi
    rm -rf "$work"
}
trap cleanup EXIT

tarnock_wineserver_start 30

# Process ids of running copies of the server (Wine shows the Windows path).
server_pids()
{
    ps -eo pid=,args= | grep -i -F -- "$server_name" | grep -v -e grep -e e2e_server.sh -e wine-run -e uidriver |
        awk '{print $1}'
}

# Waits (up to $1 seconds) until no copy of the server runs.
wait_server_gone() { wait_until "$1" prints "" server_pids; }

# Ends the copies of the server that run (ours: COM started them for our clients).
end_servers()
{
    local pid
    for pid in $(server_pids); do kill "$pid"; done
}

# Runs a client; its output goes to $work/out.KIND (a file: a pipe would also wait
# for Wine's helper processes). Sets client_out.
run_client()
{
    local kind="$1"
    shift
    # A hang guard, not a timing check: a stuck client fails its scenario
    # instead of the whole run's time-out.
    case "$kind" in
        vbs) cscript 120 "$examples/drive_station.vbs" "$@" ;;
        js) cscript 120 "$examples/drive_station.js" "$@" ;;
        cpp) timeout 120 "$TARNOCK_ROOT/scripts/wine-run" "$early" "$@" ;;
    esac >"$work/out.$kind" 2>>"$TARNOCK_WINE_LOG" </dev/null
    [ $? = 124 ] && echo "($kind client stopped after 120 s)" >>"$work/out.$kind"
    client_out="$(tr -d '\r' <"$work/out.$kind")"
}

# The client's output holds every given line.
expect_lines()
{
    local what="$1" line ok=1
    shift
    for line in "$@"; do
        if ! grep -q -x -F -- "$line" <<<"$client_out"; then
            ok=0
            fail "$what: no line \"$line\""
        fi
    done
    if [ $ok = 1 ]; then
        pass "$what"
    else
        echo "--- client output:"
        echo "$client_out"
        echo "---"
    fi
}

clients()
{
    echo vbs js
    [ -n "$early" ] && echo cpp
}

# ---- scenarios ----

# A server that COM started with /Automation runs (and server_pids sees it).
automation_server_seen()
{
    ps -eo pid=,args= | grep -i -F -- "$server_name" | grep -q -i -F -- "/Automation" && [ -n "$(server_pids)" ]
}

scenario_automation_start()
{
    local kind rc client seen back_to_back=1
    registered=1
    "$TARNOCK_ROOT/scripts/wine-run" "$server" /regserver >"$work/reg.out" 2>&1
    rc=$?
    [ $rc = 0 ] && pass "/regserver exits 0" || fail "/regserver exited $rc"
    wait_server_gone 10 || { fail "a copy of $server_name runs before the test: $(server_pids)"; return 1; }
    # While the C++ client keeps calling, the server COM started is seen
    # running with /Automation.
    if [ -n "$early" ]; then
        run_client cpp 3 5 7 "automation start" --repeat 1500 &
        client=$!
        wait_until --while "$client" 20 automation_server_seen
        seen=$?
        wait "$client"
        [ $seen = 0 ] && pass "COM started the server with /Automation" ||
            fail "no server process with /Automation seen while a client called it"
        wait_server_gone 30 || fail "the server of the calling client still runs: $(server_pids)"
    fi
    # Clients one right after the other: each is served, although the server
    # of the one before may still be on its way out.
    for kind in $(clients) $(clients); do
        run_client "$kind" 3 5 7 "back to back"
        if ! grep -q -x -F "About: VORLAN COM server" <<<"$client_out"; then
            back_to_back=0
            fail "$kind client right after another: $(tr '\n' '|' <<<"$client_out")"
        fi
    done
    [ $back_to_back = 1 ] && pass "clients right after one another are all served"
    wait_server_gone 30 || fail "the server still runs after the back-to-back clients: $(server_pids)"

    for kind in $(clients); do
        run_client "$kind" 3 5 7 "automation start"
        expect_lines "$kind client against an automation start" \
            "About: VORLAN COM server" "OutputSet(3, 5): done" \
            "LCDTxt(3, \"automation start\"): done" "InputGet(7): 0" "END"
        # The last reference went with the client: the server quits by itself.
        if wait_server_gone 30; then
            pass "$kind: the automation-started server quit after its last client"
        elif [ "$kind" = js ]; then
            # Wine's script host sometimes exits before its JScript engine's
            # last Release reaches the server, and Wine 8 never releases a
            # reference of a process that is gone (seen once in several runs;
            # the VBScript and C++ clients always release).
            echo "note: js: the server outlived its client (Wine's release race): $(server_pids)"
            end_servers
            wait_server_gone 30 || fail "js: the left server did not end: $(server_pids)"
            # A server killed while its class object is registered stays in
            # Wine's class table until the wineserver restarts.
            tarnock_wineserver_restart 30
        else
            fail "$kind: the automation-started server still runs: $(server_pids)"
            end_servers
            return 1
        fi
    done
}

# input_is VALUE: a VBScript client's InputGet(7) gives VALUE (left in $got).
input_is()
{
    run_client vbs 3 5 7 "input"
    got="$(sed -n 's/^InputGet(7): //p' <<<"$client_out")"
    [ "$got" = "$1" ]
}

# Needs the server running in server mode with stations 3 and 7 selected.
scenario_server_mode()
{
    ctl clear >/dev/null

    # 45 characters: the first 40 go to the LCD, 20 per line.
    local text="Line one from VBS...Line two from VBS...12345"
    run_client vbs 3 5 7 "$text"
    expect_lines "vbs client against the running server" "About: VORLAN COM server" \
        "OutputSet(3, 5): done" "LCDTxt(3, \"$text\"): done" "END"
    expect_state "OutputSet 3, 5 and LCDTxt reached station 3 on the line" 3 6 \
        "output=0x05" 'line1="Line one from VBS..."' 'line2="Line two from VBS..."'

    # Only all 32 bits stored, the low byte sent: 511 -> 0xFF, 256 -> 0x00.
    run_client js 3 511 7 "JScript"
    expect_lines "js client against the running server" "OutputSet(3, 511): done" "END"
    expect_state "JScript OutputSet 3, 511 sent output byte 0xFF" 3 6 \
        "output=0xFF" "line1=\"$(printf '%-20s' JScript)\""
    if [ -n "$early" ]; then
        run_client cpp 3 256 7 "early bound"
        expect_lines "cpp client against the running server" "OutputSet(3, 256): done" "END"
        expect_state "early-bound OutputSet 3, 256 sent output byte 0x00" 3 6 \
            "output=0x00" "line1=\"$(printf '%-20s' 'early bound')\""
    fi

    # Station 7 answers 0xF0: stored sign-extended once a reply was checked.
    wait_state 7 6 "requests=" || fail "no state of station 7: $state"
    if wait_step=0.5 wait_until 3 input_is -16; then
        pass "InputGet(7) gives the simulator's input 0xF0 as -16"
    else
        fail "InputGet(7) gave \"$got\", not -16; station 7: $(ctl state 7)"
        # Replies the window rejected show in its error log.
        [ -n "$uidriver" ] && ui get Memo1 | cut -c1-300
    fi

    # An Address outside 0..63 is refused with the range named, the ProgID
    # as the error's source; nothing sent.
    run_client vbs 64 9 7 "never sent"
    expect_lines "vbs client with Address 64" \
        "OutputSet failed: 0x80070057 Address must be a station number from 0 to 63. (Tarnock.TBusServer)" "END"
}

# ---- Tarnock.exe worked through its window ----

start_window_server_mode()
{
    if [ -z "$uidriver" ]; then
        fail "the window scenarios need --uidriver"
        return 1
    fi
    registered=1 # a start without a switch registers
    start_tarnock "$server"
    to_server_mode 3 7 || return 1
    pass "Tarnock.exe in server mode with St3 and St7, bus running"
}

# polled_twice: the trace (left in $trace) holds two requests each to
# stations 3 and 7.
polled_twice()
{
    trace="$(ctl trace)"
    [ "$(grep -c ' station=3 ' <<<"$trace")" -ge 2 ] && [ "$(grep -c ' station=7 ' <<<"$trace")" -ge 2 ]
}

# expect_polled WHAT: with the trace cleared, stations 3 and 7 are each
# polled twice (within 15 s), and no other station.
expect_polled()
{
    local polled
    ctl clear >/dev/null
    wait_until 15 polled_twice
    polled="$(sed -n 's/^[0-9:.]* station=\([0-9]*\) .*/\1/p' <<<"$trace" | sort -n -u | tr '\n' ' ' | sed 's/ $//')"
    [ "$polled" = "3 7" ] && pass "$1" || fail "$1: stations polled: \"$polled\""
}

# Normal mode and back: the one dialog keeps its marks, OK keeps the mask.
scenario_selection_kept()
{
    step menu Normalmode1 && step --expect "Form mode" get Label2 || return 1
    step menu Slave1 && step --class TSelStatFrm wait-window || return 1
    local box marks=""
    for box in CheckBox1 CheckBox4 CheckBox5 CheckBox8 CheckBox64; do
        step --class TSelStatFrm get "$box" || return 1
        marks+=" $box:$(tr -d '\r' <"$work/ui.out")"
    done
    [ "$marks" = " CheckBox1:checked=0 CheckBox4:checked=1 CheckBox5:checked=0 CheckBox8:checked=1 CheckBox64:checked=0" ] &&
        pass "the dialog opens again with St3 and St7 still checked" ||
        fail "the dialog's marks after Normal mode:$marks"
    step --class TSelStatFrm click Button1 && step --expect "Server mode" get Label2 || return 1
    expect_polled "OK without changes: stations 3 and 7 polled, no other"
}

# Stop, Open port, Run: still server mode with the same mask and values.
scenario_stop_keeps_mode()
{
    local text
    text="$(printf '%-20s' 'before the stop')"
    run_client vbs 3 9 7 "before the stop"
    wait_state 3 10 "output=0x09" "line1=\"$text\"" || { fail "station 3 before the Stop: $state"; return 1; }
    step menu Stop1 && step box || return 1
    grep -q -x -F "text: Bus mode: stop!" "$work/ui.out" || fail "Stop's box: $(cat "$work/ui.out")"
    step dismiss && step --expect "Port init NOK" status 1 || return 1
    step menu Init1 && step dismiss && step menu Run1 || return 1
    step --expect "Server mode" get Label2 || return 1
    expect_polled "after Stop, Open port and Run: stations 3 and 7 polled, no other"
    # The trace was cleared after Run: these values came with the new cycles.
    expect_state "station 3 is sent the same output and text after the Stop" 3 1 "output=0x09" "line1=\"$text\""
}

# A JScript client that keeps calling on its one object until file $1 exists.
hold_client()
{
    local flag
    flag="$(winpath "$1")"
    cat >"$work/hold.js" <<JS
var fso = new ActiveXObject("Scripting.FileSystemObject");
var server = new ActiveXObject("Tarnock.TBusServer");
while (!fso.FileExists("${flag//\\/\\\\}")) server.InputGet(7);
WScript.Echo("released");
JS
    cscript 120 "$work/hold.js" >"$work/out.hold" 2>>"$TARNOCK_WINE_LOG" </dev/null
}

# The last client of a COM-started program goes while its window is shown.
scenario_automation_window()
{
    registered=1
    "$TARNOCK_ROOT/scripts/wine-run" "$server" /regserver >/dev/null 2>&1
    wait_server_gone 10 || { fail "a copy of $server_name runs before the test"; return 1; }
    rm -f "$work/release"
    hold_client "$work/release" &
    local client=$!
    step dismiss && step wait-window # the start-up message, then the window
    local shown=$?
    touch "$work/release"
    wait "$client"
    [ $shown = 0 ] || return 1
    grep -q -x released <(tr -d '\r' <"$work/out.hold") || fail "the holding client: $(cat "$work/out.hold")"
    if wait_server_gone 30; then
        pass "a COM-started Tarnock.exe with its window shown ends after its last client"
    else
        fail "the COM-started program still runs; its box: $(ui box | tr '\n' ' ')"
        end_servers
    fi
}

# Dismisses the close sequence's other boxes (the stop broadcast's) until
# the terminate check's question is up; true when it is.
wait_warning()
{
    local i
    for i in 1 2 3 4 5; do
        step box || return 1
        grep -q -x -F "caption: COM Server Warning" "$work/ui.out" && return 0
        step dismiss || return 1
    done
    return 1
}

# Closing while a client holds an object asks first; No keeps the window.
scenario_close_warning()
{
    run_client cpp 3 5 7 "holding" --repeat 1000000 &
    local client=$!
    wait_state 3 20 "line1=\"$(printf '%-20s' holding)\"" || fail "the holding client did not reach station 3: $state"
    step close || return 1
    if wait_warning; then
        pass "closing with a live object asks \"COM Server Warning\""
        local text='text: There are still active COM objects in this application.  One or more clients may have references to these objects, so manually closing this application may cause those client application(s) to fail.\r\n\r\nAre you sure you want to close this application?'
        # Wine's box shows the line breaks without their carriage returns.
        sed 's/\\r//g' "$work/ui.out" | grep -q -x -F -- "${text//\\r/}" ||
            fail "the question reads: $(grep '^text: ' "$work/ui.out")"
        step --button no dismiss
    else
        fail "no \"COM Server Warning\" question on closing: $(cat "$work/ui.out")"
    fi
    ! gone "$tarnock_pid" && step wait-window && ! gone "$client" &&
        pass "No keeps Tarnock.exe running with its window and its client" ||
        fail "Tarnock.exe did not stay after No"
    # The close query has run (stop broadcast, line and cycle event released),
    # yet the window stays: it must be a working master again.
    if step menu Init1 && step dismiss && step menu Run1; then
        expect_polled "after No: Open port and Run poll stations 3 and 7 again"
        step menu Stop1 && step box && grep -q -x -F "text: Bus mode: stop!" "$work/ui.out" &&
            step dismiss && step --expect "Bus status: stop." status 2 &&
            pass "after No: Stop stops the bus" || fail "Stop after No: $(cat "$work/ui.out")"
    fi
    step close
    wait_warning && step --button yes dismiss
    step wait-gone && pass "Yes ends Tarnock.exe" || fail "Tarnock.exe still there after Yes"
    wait "$tarnock_pid" 2>/dev/null
    tarnock_pid=""
    # The client loses its server and ends with an error of its own.
    wait "$client" 2>/dev/null
}

# ---- hostile clients ----

# One row per bad call: the client that makes it, the call, and the error that
# client gets (as the row's client prints it). A "vbs" call is a statement of
# a VBScript on its object "server", bound late as scripts are; a "cpp" call
# is a case of the hostile C++ client, through IDispatch or the vtable.
hostile_calls=(
    'vbs|server.OutputSet "abc", 5|0xD'                     # wrong type: type mismatch
    'vbs|server.OutputSet 3, "abc"|0xD'
    'vbs|server.OutputSet 3, 2147483648|0x6'                # beyond a Long: overflow
    'vbs|server.OutputSet -2147483649, 1|0x6'
    'vbs|v = server.InputGet(1E+20)|0x6'
    'vbs|server.OutputSet 3|0x1C2'                          # missing: wrong number of arguments
    'vbs|v = server.InputGet()|0x1C2'
    'vbs|server.LCDTxt 3|0x1C2'
    'vbs|server.OutputSet 3, 5, 7|0x1C2'                    # surplus
    'vbs|v = server.About(1)|0x1C2'
    'vbs|server.LCDTxt 3, String(1048576, "x")|0x80070057'  # 1 MB text: refused with E_INVALIDARG
    'vbs|server.LCDTxt 3, Null|0xD'                         # Null: type mismatch
    'vbs|server.OutputSet Null, 5|0xD'
    'vbs|server.OutputSet 3, server|0xD'                    # an object for a number
    'vbs|server.Reset|0x1B6'                                # no such method
    'vbs|server.About = "x"|0x1B6'                          # a method as a property
    'vbs|server.OutputSet 64, 1|0x80070057'                 # no such station
    'cpp|unknown-dispid|0x80020003'                         # DISP_E_MEMBERNOTFOUND
    'cpp|dispid-value|0x80020003'
    'cpp|unknown-name|0x80020006'                           # DISP_E_UNKNOWNNAME
    'cpp|surplus-invoke|0x8002000E'                         # DISP_E_BADPARAMCOUNT
    'cpp|missing-invoke|0x8002000E'
    'cpp|long-overflow-invoke|0x8002000A'                   # DISP_E_OVERFLOW
    # A null out-pointer never reaches the server: Wine's proxy in the client
    # refuses it (RPC_X_NULL_REF_POINTER). These rows show that, and that the
    # object still answers afterwards.
    'cpp|proxy-refuses-null-out-about|0x800706F4'
    'cpp|proxy-refuses-null-out-inputget|0x800706F4'
    'cpp|text-1mb-vtable|0x80070057'
)

scenario_hostile()
{
    local row kind call expected n=0 cpp_cases=()
    # The VBScript: each call, its error, then the same object asked again.
    {
        echo 'Dim server, v'
        echo 'Set server = CreateObject("Tarnock.TBusServer")'
        echo 'On Error Resume Next'
        for row in "${hostile_calls[@]}"; do
            n=$((n + 1))
            IFS='|' read -r kind call expected <<<"$row"
            [ "$kind" = vbs ] || continue
            echo 'Err.Clear'
            echo "$call"
            echo "Report \"$n\""
        done
        cat <<'EOF'
Set server = Nothing
WScript.Echo "END"

Sub Report(name)
    If Err.Number <> 0 Then
        WScript.Echo name & ": error 0x" & Hex(Err.Number)
    Else
        WScript.Echo name & ": no error"
    End If
    Err.Clear
    Dim a, i
    a = server.About
    i = server.InputGet(7)
    If Err.Number = 0 And a = "VORLAN COM server" Then
        WScript.Echo name & ": next call ok"
    Else
        WScript.Echo name & ": next call failed: 0x" & Hex(Err.Number) & " " & a
    End If
    Err.Clear
End Sub
EOF
    } >"$work/hostile.vbs"
    cscript 300 "$work/hostile.vbs" >"$work/out.hostile-vbs" 2>>"$TARNOCK_WINE_LOG" </dev/null
    local vbs_out cpp_out=""
    vbs_out="$(tr -d '\r' <"$work/out.hostile-vbs")"
    grep -q -x END <<<"$vbs_out" || fail "the hostile VBScript did not reach its end: $(tr '\n' '|' <<<"$vbs_out")"
    wait_server_gone 30 || fail "the server stayed after the hostile VBScript: $(server_pids)"

    for row in "${hostile_calls[@]}"; do
        IFS='|' read -r kind call expected <<<"$row"
        [ "$kind" = cpp ] && cpp_cases+=("$call")
    done
    if [ -n "$hostile" ]; then
        timeout 300 "$TARNOCK_ROOT/scripts/wine-run" "$hostile" "${cpp_cases[@]}" >"$work/out.hostile-cpp" \
            2>>"$TARNOCK_WINE_LOG" </dev/null
        cpp_out="$(tr -d '\r' <"$work/out.hostile-cpp")"
        grep -q -x END <<<"$cpp_out" || fail "the hostile C++ client did not reach its end: $(tr '\n' '|' <<<"$cpp_out")"
        wait_server_gone 30 || fail "the server stayed after the hostile C++ client: $(server_pids)"
    else
        fail "the hostile scenario needs --hostile-client for its C++ rows"
    fi

    local bad=0 name out
    n=0
    for row in "${hostile_calls[@]}"; do
        n=$((n + 1))
        IFS='|' read -r kind call expected <<<"$row"
        if [ "$kind" = vbs ]; then
            name=$n
            out="$vbs_out"
        elif [ -n "$hostile" ]; then
            name="$call"
            out="$cpp_out"
        else
            continue
        fi
        if ! grep -q -x -F "$name: error $expected" <<<"$out"; then
            fail "$kind: $call: $(grep -F "$name: " <<<"$out" | grep -v ': next call' | head -n 1 | cut -d' ' -f2-), not error $expected"
            bad=1
        fi
        if ! grep -q -x -F "$name: next call ok" <<<"$out"; then
            fail "$kind: $call: the next call: $(grep -F "$name: next" <<<"$out" | cut -d' ' -f3-)"
            bad=1
        fi
    done
    [ $bad = 0 ] && pass "every hostile call gave its client an error and the next call was answered"

    # A plain client after them all: served, and the server quits after it.
    run_client vbs 3 5 7 "after the hostile"
    expect_lines "a plain client after the hostile ones" "About: VORLAN COM server" \
        "LCDTxt(3, \"after the hostile\"): done" "END"
    wait_server_gone 30 || fail "the server stayed after the plain client: $(server_pids)"
}

# A client killed while it holds its object; the next client; the window closed.
scenario_killed_client()
{
    if [ -z "$hostile" ]; then
        fail "killed-client needs --hostile-client"
        return 1
    fi
    wait_server_gone 10 || { fail "a copy of $server_name runs before the test: $(server_pids)"; return 1; }
    "$loader" "$hostile" --hold >"$work/out.hold-killed" 2>>"$TARNOCK_WINE_LOG" </dev/null &
    local client=$! pids
    if ! wait_until --while "$client" 60 grep -q holding "$work/out.hold-killed"; then
        fail "the holding client did not get its object: $(cat "$work/out.hold-killed")"
        kill -9 "$client" 2>/dev/null
        wait "$client" 2>/dev/null
        return 1
    fi
    pids="$(server_pids)"
    kill -9 "$client"
    wait "$client" 2>/dev/null

    run_client vbs 3 5 7 "after the kill"
    expect_lines "the next client after a client was killed holding its object" \
        "About: VORLAN COM server" "LCDTxt(3, \"after the kill\"): done" "END"

    # What is left: under Wine the server of the killed client, never released.
    if [ -n "$(server_pids)" ]; then
        echo "note: the server ($pids) still runs after its client was killed: its reference is never released"
    else
        echo "note: the server ended after its client was killed"
    fi
    if [ -n "$uidriver" ] && [ -n "$(server_pids)" ]; then
        # The operator: the start-up message, the window, then closing it.
        step dismiss && step wait-window && step close || return 1
        if wait_warning; then
            pass "closing the server of a killed client asks \"COM Server Warning\""
            step --button yes dismiss
        else
            fail "no \"COM Server Warning\" when closing the server of a killed client: $(cat "$work/ui.out")"
        fi
    fi
    if wait_server_gone 30; then
        [ -n "$uidriver" ] && pass "Yes ends the server of a killed client"
    else
        [ -n "$uidriver" ] && fail "the server of the killed client still runs: $(server_pids)"
        end_servers
        wait_server_gone 30
        # A server killed with its class object registered stays in Wine's
        # class table until the wineserver restarts.
        tarnock_wineserver_restart 30
    fi
}

start_standin()
{
    rm -f "$work/stop" "$work/ready"
    registered=1 # a start without a switch registers
    "$TARNOCK_ROOT/scripts/wine-run" "$server" --port COM2 --mask 0x88 \
        --stop-file "$(winpath "$work/stop")" --ready-file "$(winpath "$work/ready")" \
        >"$work/standin.out" 2>&1 </dev/null &
    standin_pid=$!
    wait_until --while "$standin_pid" 30 test -f "$work/ready" && return 0
    fail "the stand-in server did not get ready:"
    cat "$work/standin.out"
    return 1
}

stop_standin()
{
    touch "$work/stop"
    if ! wait_until 15 gone "$standin_pid"; then
        fail "the stand-in server did not end"
        kill "$standin_pid" 2>/dev/null
    fi
    wait "$standin_pid" 2>/dev/null
    standin_pid=""
}

for s in ${scenarios//,/ }; do
    echo "=== $s"
    case "$s" in
        automation-start) scenario_automation_start ;;
        hostile) scenario_hostile ;;
        killed-client) scenario_killed_client ;;
        automation-window) scenario_automation_window ;;
        server-mode) scenario_server_mode ;;
        standin)
            if start_standin; then
                scenario_server_mode
                stop_standin
            fi
            ;;
        window)
            if start_window_server_mode; then
                scenario_server_mode
                scenario_selection_kept
                scenario_stop_keeps_mode
                scenario_close_warning
            fi
            ;;
        *) fail "unknown scenario $s" ;;
    esac
done

finish e2e_server
