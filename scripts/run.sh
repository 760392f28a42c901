#!/bin/bash
# Runs Tarnock.exe in its window on the built-in simulated bus: the simulator
# answers as stations 3, 5, 7 and 9 (station 5 with input byte 0xA5) on COM2.
#  - With a display of yours (DISPLAY set) the window shows there: work it as
#    you like, close it, and the simulator's decoded trace is printed.
#  - Without one it runs under Xvfb and goes by itself through a short
#    operator session (uidriver.exe): Open port, Run, panel 1 on station 5,
#    O0 and O2, two lines, two cycles, a picture of the window in
#    build/tarnock-window.png, Stop, close; then the trace is printed.
#
#   scripts/run.sh [--no-build] [--tree DIR]
#     --no-build  use the build trees as they are
#     --tree DIR  the Windows build tree with Tarnock.exe and uidriver.exe
#                 (default build/win, or build/win64 where 32-bit cannot run)
#
# The run has a Wine prefix of its own, build/wine-run (TARNOCK_WINEPREFIX
# overrides): Wine picks the display driver when a prefix's wineserver starts,
# so the run restarts that server, which must not break tests running in
# the tests' prefix.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export TARNOCK_WINEPREFIX="${TARNOCK_WINEPREFIX:-$ROOT/build/wine-run}"
screenshot="$ROOT/build/tarnock-window.png"

# ---- outside: setup, then the rest on the simulated bus ----
if [ "${1:-}" != --on-bus ]; then
    setup_args=()
    tree=""
    while [ $# -gt 0 ]; do
        case "$1" in
            --no-build) setup_args=(--no-build); shift ;;
            --tree) tree="$(cd "${2:?--tree needs a directory}" && pwd)" || exit 2; shift 2 ;;
            -h | --help) sed -n '2,19p' "$0" | cut -c3-; exit 0 ;;
            *) sed -n '2,19p' "$0" | cut -c3- >&2; exit 2 ;;
        esac
    done
    mkdir -p "$ROOT/build"
    echo "run: setting up (log: build/setup.log)"
    # Only the simulator and the Windows programs that run here are built;
    # each long step shows a line here as it starts and ends.
    if ! TARNOCK_PROGRESS_FD=3 "$ROOT/scripts/setup.sh" --for-run "${setup_args[@]}" 3>&1 \
        >"$ROOT/build/setup.log" 2>&1; then
        echo "run: setup failed; the end of build/setup.log:" >&2
        tail -n 30 "$ROOT/build/setup.log" >&2
        exit 1
    fi
    . "$ROOT/scripts/wine-env.sh"
    [ -n "$tree" ] || tree="$(tarnock_run_tree)"
    echo "run: starting the simulator ..."
    TARNOCK_RUN_SIM_START=$(date +%s)
    export TARNOCK_RUN_SIM_START
    exec "$ROOT/scripts/with-sim" --stations 3,5,7,9 --inputs 5=0xA5 -- "$0" --on-bus "$tree"
fi

# ---- on the bus: inside scripts/with-sim ----
. "$ROOT/scripts/e2e_lib.sh"
tree="$2"
exe="$tree/bin/Tarnock.exe"
uidriver="$tree/bin/uidriver.exe"
for f in "$exe" "$uidriver"; do
    [ -f "$f" ] || { echo "run: $f is missing (build the Windows tree)" >&2; exit 1; }
done
echo "run: starting the simulator: done in $(($(date +%s) - ${TARNOCK_RUN_SIM_START:-$(date +%s)})) s"
work="$(mktemp -d "${TMPDIR:-/tmp}/tarnock-run.XXXXXX")"
xvfb_pid=""

# op WHAT DRIVER-ARGS...: one operator step, told as it happens.
op()
{
    echo "operator: $1"
    shift
    ui "$@" >"$work/ui.out" || { echo "run: \"$*\" failed: $(cat "$work/ui.err")" >&2; exit 1; }
    sed 's/^/    /' "$work/ui.out"
}

cleanup()
{
    if [ -n "$tarnock_pid" ] && ! gone "$tarnock_pid"; then
        echo "run: closing Tarnock.exe"
        stop_tarnock >/dev/null
    fi
    # The run's server (and with it anything left in the prefix).
    "$TARNOCK_WINESERVER" -k >/dev/null 2>&1
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

echo "run: starting the window ..."
window_start=$SECONDS
# No display of the user's: a virtual one on a free display number.
own_display=0
if [ -z "${DISPLAY:-}" ]; then
    own_display=1
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    wait_until 10 test -s "$work/display" || { echo "run: Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
    export DISPLAY=":$(head -n 1 "$work/display")"
fi

# A server started now, with DISPLAY set, gives the program a real window.
tarnock_wineserver_restart forever

# From its own folder, where Help > Contents finds vorlan2.html.
start_tarnock "$exe"

if [ $own_display = 0 ]; then
    ui wait-window >/dev/null && echo "run: starting the window: done in $((SECONDS - window_start)) s"
    echo "run: Tarnock.exe runs on display $DISPLAY, the simulated bus on COM2 (stations 3, 5, 7, 9)."
    echo "run: Ports > Open port, Bus > Run, bind a panel with Set station; close the window to end."
    wait "$tarnock_pid"
    tarnock_pid=""
else
    echo "run: Tarnock.exe under Xvfb on display $DISPLAY, worked by uidriver.exe"
    op "the start-up message: OK" dismiss
    op "wait for the window" wait-window
    echo "run: starting the window: done in $((SECONDS - window_start)) s"
    op "Ports > Open port (COM2)" menu Init1
    op "\"Init port OK.\": OK" dismiss
    op "Bus > Run" menu Run1
    op "panel 1: up/down to 5" updown UpDown2 up 5
    op "panel 1: Set station" click Button5
    op "panel 1 bound to station" --expect 5 get Label3
    op "panel 1: O0 on" check CheckBox9 1
    op "panel 1: O2 on" check CheckBox11 1
    op "panel 1: output value" --expect 5 get Label38
    op "panel 1: line 1 \"Hello station 5\"" set-text Edit4 ""
    ui type Edit4 "Hello station 5" || exit 1
    op "panel 1: line 2 \"VORLAN bus\"" set-text Edit5 ""
    ui type Edit5 "VORLAN bus" || exit 1
    # Two cycles with the new lines.
    first=$(requests 5)
    two_more() { [ "$(requests 5)" -ge $((first + 2)) ]; }
    wait_until 10 two_more
    op "panel 1 inputs I0 (station 5 answers 0xA5)" --expect I0=1 get Label30
    echo "operator: a picture of the window: $screenshot"
    if ! { ui screenshot "$(winpath "$work/window.bmp")" && convert "$work/window.bmp" "$screenshot"; }; then
        echo "run: no picture of the window ($(cat "$work/ui.err")); taking the screen" >&2
        import -display "$DISPLAY" -window root "$screenshot"
    fi
    op "Bus > Stop" menu Stop1
    op "\"Bus mode: stop!\": OK" dismiss
    op "status bar: port closed" --expect "Port init NOK" status 1
    op "close the window" close
    op "\"Bus mode: stop!\": OK" dismiss
    op "the program ends" --timeout 20000 wait-gone
    wait "$tarnock_pid"
    tarnock_pid=""
fi

echo
echo "== the line, as the simulator decoded it"
ctl trace
echo
echo "== station 5 as the simulator last saw it"
ctl state 5
[ $own_display = 1 ] && echo && echo "run: the window's picture: $screenshot"
exit 0
