#!/bin/bash
# bench-cost.sh: what Tarnock.exe costs against bare programs that do the same
# straight on the platform, as figures (no pass or fail). The two sides are
# measured in turns in one run; on a shared machine only the ratios of such
# pairs mean anything.
#
#   scripts/bench-cost.sh [--rounds N] [--calls N] [--tree DIR] [--no-server-mode]
#
# Yardsticks (bench/): bare_window.exe, the same window and start-up box on
# Win32 alone; bare_server.exe, ITBusServer straight on COM with the same
# type library under its own ProgID TarnockBench.BareServer (registered in
# this prefix for the run and removed again; Tarnock's own registration is
# left as Tarnock.exe writes it).
#
# Rows, each with min/median/max of N rounds per side and the ratio of the
# medians (Tarnock / bare):
#   start to the start-up box, plain start and /Automation (ms; lower is
#     better): bench/start_watch.exe starts the program and polls for its box;
#     the bare window starts with /ClassObject, which initialises COM and
#     registers a class object first, as Tarnock.exe does on both starts;
#   early- and late-bound calls/s (higher is better), COM starting the server
#     and Tarnock.exe in server mode polling 8 simulated stations
#     (scripts/bench-automation.sh; the bare server runs beside the polling
#     program, so both see the same load);
#   exe sizes of the i686 and x86-64 trees, where built.
# The plain start also writes the registration: the difference of the two
# start-up medians is its share.
#
# DIR is the Windows tree to run (default build/win, or build/win64 where
# 32-bit programs cannot run). Needs the host tree's simulator for server mode.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"

rounds=7
calls=2000
tree=""
server_mode=1
while [ $# -gt 0 ]; do
    case "$1" in
        --rounds) rounds="$2"; shift 2 ;;
        --calls) calls="$2"; shift 2 ;;
        --tree) tree="$2"; shift 2 ;;
        --no-server-mode) server_mode=0; shift ;;
        -h|--help) sed -n '2,28p' "$0"; exit 0 ;;
        *) echo "bench-cost: unknown argument $1" >&2; exit 2 ;;
    esac
done
if [ -n "$tree" ]; then
    tree="$(cd "$tree" && pwd)" || exit 2
else
    tree="$(tarnock_run_tree)"
fi
tarnock="$tree/bin/Tarnock.exe"
bare_window="$tree/bench/bare_window.exe"
bare_server="$tree/bench/bare_server.exe"
watch="$tree/bench/start_watch.exe"
early="$tree/examples/early_bound.exe"
uidriver="$tree/bin/uidriver.exe"
for f in "$tarnock" "$bare_window" "$bare_server" "$watch" "$early"; do
    if [ ! -f "$f" ]; then
        echo "bench-cost: $f is missing (build the tree: cmake --build $tree)" >&2
        exit 2
    fi
done
yardstick=TarnockBench.BareServer

work="$(mktemp -d "${TMPDIR:-/tmp}/bench-cost.XXXXXX")"
results="$work/results"
: >"$results"
cleanup()
{
    "$TARNOCK_ROOT/scripts/wine-run" "$bare_server" /UnregServer </dev/null >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT
tarnock_wineserver_start 120

run() { "$TARNOCK_ROOT/scripts/wine-run" "$@" </dev/null; }

# Both servers registered: Tarnock.exe writes its own (and the type library's).
run "$tarnock" /RegServer >/dev/null 2>&1
run "$bare_server" /RegServer >/dev/null 2>&1

echo "bench-cost: $rounds rounds, $(basename "$tree") tree, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

# 1. Start-up: one bare start next to each product start, order turning.
start_ms()
{
    local ms
    ms="$(run "$watch" --timeout 60000 "$(winpath "$1")" "${@:2}" 2>>"$work/watch.err" | tr -d '\r' |
          sed -n 's/^box_ms=//p')"
    [ -n "$ms" ] && echo "$ms"
}
for r in $(seq 1 "$rounds"); do
    for mode in plain automation; do
        # Both starts of Tarnock.exe serve COM: the bare window pays for COM
        # and a registered class object too.
        args=() bare_args=(/ClassObject)
        [ "$mode" = automation ] && args=(/Automation)
        if [ $(((r + ${#args[@]}) % 2)) -eq 1 ]; then
            b="$(start_ms "$bare_window" "${bare_args[@]}")"
            t="$(start_ms "$tarnock" "${args[@]}")"
        else
            t="$(start_ms "$tarnock" "${args[@]}")"
            b="$(start_ms "$bare_window" "${bare_args[@]}")"
        fi
        [ -n "$t" ] && echo "start-$mode tarnock $t" >>"$results"
        [ -n "$b" ] && echo "start-$mode bare $b" >>"$results"
    done
done

# 2. Calls: lines of bench-automation.sh, turned into results.
collect_calls()
{
    local where="$1"
    sed -n 's/^\(early\|late\)-bound ([^)]*), \([^:]*\): *\([0-9][0-9]*\) calls\/s.*/\1 \2 \3/p' |
        while read -r kind class rate; do
            side=tarnock
            [ "$class" = "$yardstick" ] && side=bare
            echo "$kind-$where $side $rate"
        done >>"$results"
}
"$TARNOCK_ROOT/scripts/bench-automation.sh" --calls "$calls" --rounds "$rounds" --early-bound "$early" \
    --yardstick "$yardstick" >"$work/calls-com.out" 2>&1
collect_calls com <"$work/calls-com.out"
if [ "$server_mode" -eq 1 ]; then
    if [ -f "$uidriver" ]; then
        "$TARNOCK_ROOT/scripts/with-sim" --stations 0-7 -- \
            "$TARNOCK_ROOT/scripts/bench-automation.sh" --server "$tarnock" --uidriver "$uidriver" --cycles-of 8 \
            --seconds 3 --calls "$calls" --rounds "$rounds" --early-bound "$early" --yardstick "$yardstick" \
            >"$work/calls-server.out" 2>&1
        collect_calls server <"$work/calls-server.out"
        grep '^server-mode cycle' "$work/calls-server.out"
    else
        echo "server mode: skipped (no $uidriver)"
    fi
fi
grep -h 'failed\|could not' "$work/calls-com.out" "$work/calls-server.out" 2>/dev/null | sort | uniq -c |
    sed 's/^/problem: /'
[ -s "$work/watch.err" ] && sort "$work/watch.err" | uniq -c | sed 's/^/problem: /'

# 3. The table.
echo
printf '%-38s %-26s %-26s %s\n' "what" "Tarnock min/median/max" "bare min/median/max" "ratio"
row()
{
    local key="$1" label="$2"
    awk -v key="$key" -v label="$label" '
        function stats(side,   n, i, j, t, v, med) {
            n = 0
            for (i = 1; i <= cnt; i++) if (sides[i] == side) v[++n] = vals[i]
            if (n == 0) return "-"
            for (i = 2; i <= n; i++) { t = v[i]; for (j = i - 1; j >= 1 && v[j] > t; j--) v[j + 1] = v[j]; v[j + 1] = t }
            med = (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
            medians[side] = med
            return sprintf("%.0f/%.0f/%.0f (%d)", v[1], med, v[n], n)
        }
        $1 == key { sides[++cnt] = $2; vals[cnt] = $3 }
        END {
            t = stats("tarnock"); b = stats("bare")
            ratio = "-"
            if (("tarnock" in medians) && ("bare" in medians) && medians["bare"] > 0)
                ratio = sprintf("%.2f", medians["tarnock"] / medians["bare"])
            printf "%-38s %-26s %-26s %s\n", label, t, b, ratio
        }' "$results"
}
row start-plain "start to box, plain (ms)"
row start-automation "start to box, /Automation (ms)"
row early-com "early-bound calls/s, COM start"
row late-com "late-bound calls/s, COM start"
if [ "$server_mode" -eq 1 ]; then
    row early-server "early-bound calls/s, server mode"
    row late-server "late-bound calls/s, server mode"
fi
awk '$1 == "start-plain" && $2 == "tarnock" { p[++np] = $3 } $1 == "start-automation" && $2 == "tarnock" { a[++na] = $3 }
     function median(v, n,   i, j, t) {
         for (i = 2; i <= n; i++) { t = v[i]; for (j = i - 1; j >= 1 && v[j] > t; j--) v[j + 1] = v[j]; v[j + 1] = t }
         return (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
     }
     END { if (np && na) printf "registration of a plain start: %.0f ms (median plain - median /Automation)\n", median(p, np) - median(a, na) }' \
    "$results"
for t in win win64; do
    dir="$TARNOCK_ROOT/build/$t"
    [ -f "$dir/bin/Tarnock.exe" ] || continue
    arch=i686
    [ "$t" = win64 ] && arch=x86-64
    size() { [ -f "$1" ] && stat -c %s "$1" || echo 0; }
    ts="$(size "$dir/bin/Tarnock.exe")" bw="$(size "$dir/bench/bare_window.exe")" bs="$(size "$dir/bench/bare_server.exe")"
    printf '%-38s %-26s %-26s %s\n' "exe size $arch (KB)" "$((ts / 1024))" "$((bw / 1024)) window, $((bs / 1024)) server" \
        "$(awk -v t="$ts" -v b="$bw" 'BEGIN { if (b > 0) printf "%.2f", t / b; else print "-" }')"
done
