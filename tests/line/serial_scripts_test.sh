#!/bin/bash
# scripts/with-sim and scripts/wine-run as ctest and the line tests use them.
set -u
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
. "$root/scripts/e2e_lib.sh"
# check WHAT CMD...: CMD succeeds.
check() { "${@:2}" && pass "$1" || fail "$1"; }

# COM7: no other test uses it.
link="$WINEPREFIX/dosdevices/com7"

out="$("$root/scripts/with-sim" --com 7 --stations 5 -- bash -c '
    [ -c "$VORLAN_SIM_PTY" ] && echo pty-is-terminal
    [ "$(readlink "$WINEPREFIX/dosdevices/com7")" = "$VORLAN_SIM_PTY" ] && echo link-to-pty
    echo "port=$VORLAN_SIM_CONTROL"
    exit 3' 2>/dev/null)"
rc=$?
port="$(sed -n 's/^port=//p' <<<"$out")"
check "with-sim returns the command's exit code" [ "$rc" -eq 3 ]
check "VORLAN_SIM_PTY is the simulator's terminal" grep -qx pty-is-terminal <<<"$out"
check "the COM link points at it" grep -qx link-to-pty <<<"$out"
check "VORLAN_SIM_CONTROL is a port" grep -qE '^[1-9][0-9]*$' <<<"$port"
check "the link is gone afterwards" [ ! -L "$link" ]
check "the simulator is gone afterwards" bash -c '! "$1" --ctl "$2" state 5 >/dev/null 2>&1' _ "$sim" "${port:-1}"

state="$("$root/scripts/with-sim" --com 7 --stations 5 --inputs 5=0x3C -- \
    bash -c '"$1" --ctl "$VORLAN_SIM_CONTROL" state 5' _ "$sim")"
check "simulator options reach the simulator" grep -q 'present=1.*inputs=0x3C' <<<"$state"

# The program's stderr and exit code come through; Wine's helper processes,
# which outlive the program, must not keep the caller's pipe open (the
# command substitution would then wait for them).
err="$("$root/scripts/wine-run" cmd.exe /c "echo to-stderr 1>&2 & exit 5" 2>&1 >/dev/null)"
rc=$?
check "wine-run returns the program's exit code" [ "$rc" -eq 5 ]
check "wine-run passes the program's stderr on" grep -q to-stderr <<<"$err"

finish serial_scripts_test
