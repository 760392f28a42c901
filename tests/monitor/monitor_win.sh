#!/bin/bash
# vorlan-monitor.exe under Wine:
#   replay  every capture fixture gives the same trace and statistics as the
#           host build's vorlan-monitor (time stamps aside);
#   tap     on COM7, linked to the simulator's tap, while the host's headless
#           engine polls a silent, a wrong-address and (alone) a late station
#           on the simulator's line: its statistics agree with the simulator's.
#
#   monitor_win.sh --exe vorlan-monitor.exe
# Exit code 0 when every check held, 1 otherwise.
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/../../scripts/e2e_lib.sh"
. "$here/monitor_compare.sh"

exe=""
inside=""
while [ $# -gt 0 ]; do
    case "$1" in
        --exe) exe="$2"; shift 2 ;;
        --inside) inside=1; shift ;;
        *) echo "monitor_win: unknown argument $1" >&2; exit 2 ;;
    esac
done
[ -f "$exe" ] || { echo "usage: monitor_win.sh --exe vorlan-monitor.exe" >&2; exit 2; }
host_monitor="$TARNOCK_ROOT/build/host/bin/vorlan-monitor"
headless="$TARNOCK_ROOT/build/host/bin/tarnock-headless"

# ---- the live run, inside with-sim ----
if [ -n "$inside" ]; then
    work="$(mktemp -d "${TMPDIR:-/tmp}/monitor_win.XXXXXX")"
    trap 'rm -rf "$work"' EXIT
    ctl fault 3 silent >/dev/null && ctl fault 4 wrongaddr >/dev/null && ctl fault 5 late >/dev/null || exit 1
    # Stations 1 to 4 in server mode, three cycles; then the late one (5)
    # alone on a panel, three cycles and its stop request: its answer, 300 ms
    # on, must meet no other station's read, where the master (and the
    # monitor) would take it for that station's answer.
    requests=16
    # The loader itself, not wine-run: that passes the program's standard
    # error on only at its end, and the monitor says there when it listens.
    tarnock_wineserver_start 30
    timeout 120 "$(tarnock_wine_loader "$exe")" "$exe" COM7 --count "$requests" \
        --jsonl "$(winpath "$work/heard.jsonl")" >"$work/out" 2>"$work/err" </dev/null &
    mon=$!
    wait_until --while "$mon" 60 grep -q "listening on" "$work/err"
    grep -q "listening on COM7" "$work/err" || { cat "$work/err"; fail "the monitor did not start on COM7"; exit 1; }
    for args in "--server 0x1E" "--bind 1=5"; do
        # shellcheck disable=SC2086
        "$headless" --port "$VORLAN_SIM_PTY" $args --cycles 3 >"$work/engine" 2>&1 ||
            fail "the headless engine ($args): $(tail -n 3 "$work/engine")"
    done
    wait "$mon"
    rc=$?
    [ "$rc" = 0 ] && pass "the monitor ended after $requests requests" || fail "the monitor exited $rc: $(cat "$work/err")"
    want="$(ctl trace | sim_trace_counts)"
    got="$(monitor_counts <"$work/heard.jsonl")"
    if [ -n "$want" ] && [ "$got" = "$want" ]; then
        pass "statistics agree with the simulator's:"$'\n'"$got"
    else
        fail "statistics differ; simulator:"$'\n'"$want"$'\n'"monitor:"$'\n'"$got"
    fi
    exit $((failures > 0))
fi

# ---- replay: the same output as the host build ----
if [ "$(tarnock_wine_loader "$exe")" = wine ] && [ "$TARNOCK_WINE32_RUNS" != 1 ]; then
    echo "monitor_win: this machine cannot run 32-bit programs: skipped" >&2
    exit 77
fi
[ -x "$host_monitor" ] || { echo "monitor_win: no host build at $host_monitor" >&2; exit 2; }
for fixture in "$TARNOCK_ROOT"/tests/monitor/fixtures/*.cap; do
    name="$(basename "$fixture")"
    host="$("$host_monitor" --replay "$fixture" | cut -d' ' -f2-)"
    win="$("$TARNOCK_ROOT/scripts/wine-run" "$exe" --replay "$(winpath "$fixture")" </dev/null 2>&1 | tr -d '\r' | cut -d' ' -f2-)"
    if [ -n "$host" ] && [ "$win" = "$host" ]; then
        pass "$name replays as on the host"
    else
        fail "$name: the Windows build printed"$'\n'"$win"$'\n'"the host build"$'\n'"$host"
    fi
done

# ---- live on a COM port ----
"$TARNOCK_ROOT/scripts/with-sim" --com 6 --stations 1-5 --tap-link "$WINEPREFIX/dosdevices/com7" -- \
    bash "${BASH_SOURCE[0]}" --exe "$exe" --inside || failures=$((failures + 1))
finish monitor_win
