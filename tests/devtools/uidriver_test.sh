#!/bin/bash
# uidriver.exe against uidriver_target.exe under Wine.
#   uidriver_test.sh UIDRIVER.EXE UIDRIVER_TARGET.EXE
# One driver run per case, in order: later cases see the effects of earlier
# ones through the target's labels, status bar and menu states. Each case
# checks the exit code, stdout and, for failures, the reason on stderr.
set -u
if [ $# -ne 2 ]; then
    echo "usage: uidriver_test.sh UIDRIVER.EXE UIDRIVER_TARGET.EXE" >&2
    exit 2
fi
driver="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
. "$root/scripts/e2e_lib.sh"
if [ ! -f "$WINEPREFIX/.tarnock-prefix-ready" ]; then
    echo "no prepared Wine prefix at $WINEPREFIX (run scripts/setup.sh)" >&2
    exit 2
fi
loader="$(tarnock_wine_loader "$2")"
if [ "$loader" = wine ] && [ "$TARNOCK_WINE32_RUNS" != 1 ]; then
    echo "this machine cannot run 32-bit programs: skipped" >&2
    exit 77
fi
# The driver run as it is, not through ui (whose options would mix with the
# cases'); the loader straight, not scripts/wine-run: the target keeps the
# wineserver up, and each case then starts in half the time.
run="$(tarnock_wine_loader "$driver")"

# A copy under a name of its own, so that --exe finds no other test's target
# in the same prefix.
work="$(mktemp -d "${TMPDIR:-/tmp}/uidriver-test.XXXXXX")"
exe="uidriver-target-$$.exe"
cp "$2" "$work/$exe"
title="uidriver test $$"
target_pid=""
cleanup()
{
    if [ -n "$target_pid" ] && ! gone "$target_pid"; then
        kill "$target_pid" 2>/dev/null
        wait "$target_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# check RC EXPECTED-STDOUT STDERR-PART DRIVER-ARGS...
# The target options come first; STDERR-PART is checked when RC is not 0.
check()
{
    local want_rc="$1" want_out="$2" want_err="$3"
    shift 3
    local out rc err
    out="$("$run" "$driver" --class UiDriverTarget --title "$title" "$@" 2>"$work/err")"
    rc=$?
    err="$(cat "$work/err")"
    if [ "$rc" -ne "$want_rc" ] || [ "$out" != "$want_out" ] ||
        { [ "$want_rc" -ne 0 ] && [[ "$err" != *"$want_err"* ]]; }; then
        fail "uidriver ${*:-(no arguments)}"
        echo "     exit $rc (want $want_rc)"
        echo "     stdout: $(printf '%q' "$out") (want $(printf '%q' "$want_out"))"
        [ "$want_rc" -ne 0 ] && echo "     stderr: $err (want a part: $want_err)"
    else
        pass "uidriver ${*:-(no arguments)}"
    fi
}
ok() { check 0 "$@"; }
# fails STDERR-PART ARGS...: exit 1 with nothing on stdout.
fails() { local e="$1"; shift; check 1 "" "$e" --timeout 300 "$@"; }
usage() { local e="$1"; shift; check 2 "" "$e" "$@"; }

# The target first: Wine's helper processes it may start inherit its output,
# which goes to a file, not to the pipes of the cases.
tarnock_wineserver_start 30
(cd "$work" && exec "$loader" "$exe" --startup-box "$title") >>"$TARNOCK_WINE_LOG" 2>&1 &
target_pid=$!

help="$("$run" "$driver" --help 2>/dev/null)"
rc=$?
missing=""
for c in wait-window wait-gone pid box dismiss menu menu-state click check get set-text type key updown \
    enabled visible status close --class --title --pid --exe --timeout --button --expect; do
    grep -q -- "$c" <<<"$help" || missing="$missing $c"
done
[ "$rc" -eq 0 ] && [ -z "$missing" ] && pass "uidriver --help names every command and option" ||
    fail "uidriver --help: exit $rc, missing:$missing"

# Usage errors: exit 2, whatever the window.
usage "no command"
usage "unknown command" frobnicate
usage "unknown option" --colour red get Label1
usage "--timeout" --timeout soon get Label1
usage "check takes" check CheckBox1 2
usage "updown takes" updown UpDown1 sideways
usage "updown takes" updown UpDown1 up 0
usage "key takes" key Edit1 NOSUCHKEY
usage "status takes" status first
usage "--expect is for" click Button1 --expect x
usage "--button is for" box --button ok
usage "--button needs" dismiss --button maybe

# Start-up: a box before the form exists is found through the process.
fails "no window of class" wait-window
fails "the box's process is unknown" box
ok $'caption: Target start\ntext: Starting\\nsecond line' "" box --exe "$exe"
ok $'caption: Target start\ntext: Starting\\nsecond line' "" dismiss --exe "$exe"
ok "" "" wait-window

# The process id, as --pid takes it.
pid="$("$run" "$driver" --class UiDriverTarget --title "$title" pid 2>/dev/null)"
if [[ "$pid" =~ ^[1-9][0-9]*$ ]]; then
    pass "uidriver pid"
    ok "ready" "" get Label1 --pid "$pid"
    fails "in process $((pid + 4))" get Label1 --pid "$((pid + 4))"
else
    fail "uidriver pid: $(printf '%q' "$pid")"
fi

# Reading: labels, check boxes (also inside a group box), up/downs, the form
# itself, status-bar panels, menu states.
ok "ready" "" get Label1
ok "checked=0" "" get CheckBox1
ok "0" "" get UpDown1
ok "$title" "" get Form1
ok "Port closed" "" status 0
ok "" "" status 1
ok "Panel three" "" status 2
fails "has 3 panels" status 3
fails "no control named Nope" get Nope
ok "0" "" enabled Button3
ok "1" "" enabled Button1
ok "0" "" visible Label5
ok "1" "" visible CheckBox1
ok "enabled=0 checked=0" "" menu-state Run1
ok "enabled=1 checked=1" "" menu-state Com1
fails "no menu item named Nope" menu-state Nope
check 1 "ready" 'expected "nope", got "ready"' --timeout 300 get Label1 --expect nope

# Menus: a disabled item is refused, an enabled one runs its handler.
fails "Run1 is disabled" menu Run1
ok "" "" menu Init1
ok "Port open" "" status 0 --expect "Port open"
ok "enabled=1 checked=0" "" menu-state Run1 --expect "enabled=1 checked=0"
ok "" "" menu Run1
ok "Running" "" status 1 --expect Running
ok "enabled=1 checked=1" "" menu-state Run1 --expect "enabled=1 checked=1"
ok "" "" menu Com3
ok "enabled=1 checked=1" "" menu-state Com3 --expect "enabled=1 checked=1"
ok "enabled=1 checked=0" "" menu-state Com1

# Check boxes: check clicks only when the state differs and returns once the
# box shows it (the handler counts the clicks).
ok "" "" check CheckBox1 1
ok "O0=1 clicks=1" "" get Label2
ok "" "" check CheckBox1 1
ok "O0=1 clicks=1" "" get Label2
ok "" "" check CheckBox1 0
ok "O0=0 clicks=2" "" get Label2
ok "" "" click CheckBox1
ok "O0=1 clicks=3" "" get Label2 --expect "O0=1 clicks=3"
ok "checked=1" "" get CheckBox1
fails "Button1 is not a check box" check Button1 1

# Edits: typing goes through the key-down handler and the length limit (5);
# a key the handler swallows takes its character along, and only that one;
# set-text is not limited.
ok "" "" type Edit1 "ab cdefg"
ok "ab cd" "" get Edit1
ok "keys=65,66,32,67,68,69,70,71" "" get Label3
ok "" "" set-text Edit1 ""
ok "" "" type Edit1 ab
ok "" "" key Edit1 8
ok "ab" "" get Edit1
ok "" "" type Edit1 x
ok "" "" key Edit1 SPACE
ok "abx " "" get Edit1
ok "" "" set-text Edit1 abcdefgh
ok "abcdefgh" "" get Edit1

# Up/downs: each click reaches the owner's handler; no auto-repeat follows
# (it would start 0.5 s after a press the control never saw released).
ok "" "" updown UpDown1 up 3
ok "pos=3" "" get Label4 --expect pos=3
sleep 1
ok "3" "" get UpDown1
ok "" "" updown UpDown1 down 5
ok "pos=0" "" get Label4 --expect pos=0
ok "0" "" get UpDown1
fails "Label1 is not an up/down" updown Label1 up

# What an operator could not click is refused.
fails "Button3 is disabled" click Button3
fails "Label5 is hidden" click Label5
fails "Label1 is not a button" click Label1
ok "ready" "" get Label1

# Message boxes: a click that opens one returns at once; while it is up the
# form takes no operator action; dismiss presses the chosen button.
fails "no message box" box
ok "" "" click Button1
ok $'caption: Target box\ntext: Line one\\nLine two\\\\three' "" box
ok "" "" wait-window
fails "modal box" click Button2
fails "modal box" menu Init1
fails "modal box" type Edit1 z
fails "modal box" close
check 1 $'caption: Target box\ntext: Line one\\nLine two\\\\three' "no yes button" dismiss --button yes --timeout 300
ok $'caption: Target box\ntext: Line one\\nLine two\\\\three' "" dismiss
ok "result=1" "" get Label1 --expect result=1
ok "" "" click Button2
ok $'caption: Question\ntext: Save?' "" dismiss --button no
ok "result=7" "" get Label1 --expect result=7
ok "" "" click Button2
ok $'caption: Question\ntext: Save?' "" dismiss --button Cancel
ok "result=2" "" get Label1 --expect result=2

# A screenshot needs a display. With Wine's null driver (no DISPLAY) it must
# fail and write nothing rather than save a blank picture; under X the file
# is a BMP of the window's size (420 x 300).
out="$(cd "$work" && "$run" "$driver" --class UiDriverTarget --title "$title" screenshot shot.bmp 2>"$work/err")"
rc=$?
if [ "$rc" -eq 0 ] && [ -f "$work/shot.bmp" ] && [ "$(head -c 2 "$work/shot.bmp")" = BM ] &&
    [ "$(od -An -t d4 -j 18 -N 8 "$work/shot.bmp" | tr -s ' ')" = " 420 300" ]; then
    pass "uidriver screenshot (a display: a picture of the window)"
elif [ -z "${DISPLAY:-}" ] && [ "$rc" -eq 1 ] && [ ! -e "$work/shot.bmp" ] && grep -q "no display" "$work/err"; then
    pass "uidriver screenshot (no display: refused)"
else
    fail "uidriver screenshot: exit $rc, stderr $(cat "$work/err"), file $(ls -l "$work/shot.bmp" 2>&1)"
fi

# Closing: the form asks first; a refused close leaves it up.
ok "" "" close
ok $'caption: Target\ntext: Closing' "" dismiss --button cancel
ok "" "" wait-window
ok "" "" close
ok $'caption: Target\ntext: Closing' "" dismiss
ok "" "" wait-gone
fails "no window of class" get Label1

if wait_until 10 gone "$target_pid"; then
    wait "$target_pid"
    rc=$?
    [ "$rc" -eq 0 ] && pass "the target ended with exit code 0" || fail "the target ended with exit code $rc"
else
    fail "the target did not end after its window closed"
fi
finish uidriver_test
