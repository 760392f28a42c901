# Sourced: what the end-to-end tests and the run, benchmark and soak scripts
# share. Sources scripts/wine-env.sh.
#   . scripts/e2e_lib.sh
# The caller sets $work (a scratch folder of its own) before using ui, step,
# start_tarnock or stop_tarnock, and $uidriver (uidriver.exe) for the UI ones.

. "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"

# ---- verdicts: one line per check ----

# fail counts a failure and goes on; a scenario that cannot go on after it
# says so: fail "..."; return 1.
failures=0
pass() { echo "PASS: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# finish NAME: the run's last line; true when no check failed.
finish() { echo "$1: $failures failure(s)"; [ "$failures" = 0 ]; }

# ---- waiting ----

# wait_until [--while PID] SECS CMD...: runs CMD until it succeeds, pausing
# $wait_step seconds (default 0.1) between tries, for SECS seconds of pauses
# at the most; with --while also until process PID has ended (CMD then runs
# once more). A hang guard, nothing timed: on a loaded machine the tries' own
# time comes on top. Returns CMD's last status.
wait_until()
{
    local pid="" tries step="${wait_step:-0.1}"
    if [ "$1" = --while ]; then
        pid="$2"
        shift 2
    fi
    tries=$(awk -v s="$1" -v d="$step" 'BEGIN { n = int(s / d + 0.5); print (n < 1 ? 1 : n) }')
    shift
    while ! "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        if [ -n "$pid" ] && gone "$pid"; then
            "$@"
            return
        fi
        sleep "$step"
    done
}

# proc_figures PID: the process's VmRSS (kB), threads and open files.
proc_figures()
{
    local rss threads files
    rss="$(sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$1/status" 2>/dev/null)"
    threads="$(sed -n 's/^Threads:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null)"
    files="$(ls "/proc/$1/fd" 2>/dev/null | wc -l)"
    echo "${rss:-0} ${threads:-0} $files"
}

# prefix_pids REGEX: the processes of this Wine prefix (by the WINEPREFIX of
# their environment) whose program, the first word of their command line,
# matches REGEX in any case. Other prefixes run programs of the same names.
prefix_pids()
{
    local d
    for d in /proc/[0-9]*; do
        tr '\0' '\n' 2>/dev/null <"$d/environ" | grep -q -x -F "WINEPREFIX=$WINEPREFIX" || continue
        tr '\0' '\n' 2>/dev/null <"$d/cmdline" | head -n 1 | grep -q -i -E "$1" && echo "${d#/proc/}"
    done
}

# sole_server PID REGEX: PID, a server this script started, is the only
# program of the prefix that matches REGEX (a client that came before it
# served made COM start one of its own).
sole_server() { [ "$(prefix_pids "$2" | tr '\n' ' ')" = "$1 " ]; }

# gone PID: the process has ended.
gone() { ! kill -0 "$1" 2>/dev/null; }

# prints VALUE CMD...: CMD prints exactly VALUE (for wait_until).
prints() { [ "$("${@:2}")" = "$1" ]; }

# ---- Windows programs ----

# Z:\... form of a host path, for Windows programs' arguments.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# cscript SECS FILE ARGS...: Wine's script host runs FILE (a host path), of
# the bitness of $loader (the program's Wine loader); a stuck run is stopped
# after SECS seconds.
cscript() { timeout "$1" "$loader" cscript.exe //nologo "$(winpath "$2")" "${@:3}"; }

# ---- the simulator (inside scripts/with-sim) ----

sim="${VORLAN_SIM:-$TARNOCK_ROOT/build/host/bin/vorlan-sim}"
ctl() { "$sim" --ctl "$VORLAN_SIM_CONTROL" "$@"; }

# requests STATION: how many requests the simulator has seen for it.
requests() { ctl state "$1" | sed -n 's/.* requests=\([0-9]*\).*/\1/p'; }

# state_has STATION WORDS...: the station's state (left in $state) holds
# every word (LCD lines show padded to 20 characters).
state_has()
{
    local word
    state="$(ctl state "$1")"
    for word in "${@:2}"; do
        [[ "$state" == *"$word"* ]] || return 1
    done
}

# wait_state STATION SECS WORDS...: waits until state_has holds.
wait_state() { wait_until "$2" state_has "$1" "${@:3}"; }

# expect_state WHAT STATION SECS WORDS...: the check that it comes to hold.
expect_state()
{
    if wait_state "${@:2}"; then
        pass "$1"
    else
        fail "$1: station $2: $state"
        return 1
    fi
}

# ---- the UI driver ----

# ui DRIVER-ARGS...: one run of $uidriver against the program named $ui_exe
# (any window of class TForm1 when empty). The driver waits up to $ui_wait ms
# for what it waits for (a later --timeout overrides); timeout is a hang
# guard above that. Its reason for a failure goes to $ui_err.
ui_wait=30000
ui_exe=""
ui_err=""
ui()
{
    timeout $((ui_wait / 1000 + 90)) "$(tarnock_wine_loader "$uidriver")" "$uidriver" ${ui_exe:+--exe "$ui_exe"} \
        --timeout "$ui_wait" "$@" 2>"${ui_err:-$work/ui.err}"
}

# The last failed ui run's reason.
ui_reason() { tail -n 1 "${ui_err:-$work/ui.err}"; }

# step DRIVER-ARGS...: an operator step that must succeed; its output in
# $work/ui.out.
step()
{
    ui "$@" >"$work/ui.out" || {
        fail "operator step \"$*\": $(ui_reason)"
        return 1
    }
}

# expect WHAT VALUE QUERY...: the query's printed value becomes VALUE.
expect()
{
    local what="$1" value="$2" got
    shift 2
    if got="$(ui --expect "$value" "$@")"; then
        pass "$what"
    else
        fail "$what: \"$*\" gave \"$got\", not \"$value\" $(ui_reason)"
        return 1
    fi
}

# expect_box CAPTION TEXT: a box of the program with exactly this caption
# and text (line breaks as \n) comes up; OK presses it away.
expect_box()
{
    local out
    if ! out="$(ui dismiss)"; then
        fail "no box \"$2\": $(ui_reason)"
        return 1
    fi
    if [ "$out" = "$(printf 'caption: %s\ntext: %s' "$1" "$2")" ]; then
        pass "box \"$2\" captioned \"$1\""
    else
        fail "expected the box \"$2\" captioned \"$1\", got: $out"
        return 1
    fi
}

# ---- Tarnock.exe in its window ----

tarnock_pid=""
tarnock_exit=""

# start_tarnock EXE [ARGS...]: starts the program from its own folder (where
# Help finds its pages); ui then drives it.
start_tarnock()
{
    local exe
    exe="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
    (cd "$(dirname "$exe")" && exec "$(tarnock_wine_loader "$exe")" "$exe" "${@:2}") \
        >>"$TARNOCK_WINE_LOG" 2>&1 </dev/null &
    tarnock_pid=$!
    ui_exe="$(basename "$exe")"
}

# to_server_mode STATION...: the operator's steps from the start-up message
# to the bus running on COM2 (the default port) in server mode with these
# stations selected.
to_server_mode()
{
    local s
    step dismiss && step wait-window && # the start-up message, the window
        step menu Init1 && step dismiss && # Open port, "Init port OK."
        step menu Run1 && step menu Slave1 && step --class TSelStatFrm wait-window || return 1
    for s in "$@"; do
        step --class TSelStatFrm check "CheckBox$((s + 1))" 1 || return 1
    done
    step --class TSelStatFrm click Button1 && step --expect "Server mode" get Label2
}

# stop_tarnock: ends the program whatever state it is in: a box left open is
# pressed away, the window closed and the boxes that brings answered (the
# stop's OK, "COM Server Warning" Yes). A program that still does not end is
# killed and the prefix's wineserver restarted: a server killed while its
# class object is registered stays in Wine's class table until then. Leaves
# the exit code in $tarnock_exit.
stop_tarnock()
{
    local i
    [ -n "$tarnock_pid" ] || return 0
    if ! gone "$tarnock_pid"; then
        ui --timeout 2000 dismiss >/dev/null
        ui --timeout 10000 close >/dev/null
        for i in 1 2 3; do
            ui --timeout 5000 box >"$work/stop.box" || break
            if grep -q -x -F "caption: COM Server Warning" "$work/stop.box"; then
                ui --button yes dismiss >/dev/null
            else
                ui dismiss >/dev/null
            fi
        done
        if ! ui --timeout 20000 wait-gone >/dev/null; then
            echo "killing $ui_exe and restarting the prefix's wineserver"
            kill -9 "$tarnock_pid" 2>/dev/null
            tarnock_wineserver_restart 30
        fi
    fi
    wait "$tarnock_pid" 2>/dev/null
    tarnock_exit=$?
    tarnock_pid=""
}
