#!/bin/bash
# What a server process keeps per client connection, Tarnock.exe beside a
# bare COM server, as figures (no pass or fail).
#
#   scripts/client-memory.sh [--clients N] [--rounds R] [--tree DIR]
#
# Each server is started by this script and kept running (Tarnock.exe in
# its window, bench/bare_server.exe as a plain server that stays without
# clients), then R rounds of N clients (examples/early_bound.exe: create,
# four calls, release) come one after another. After each round it prints the
# server's VmRSS and threads; at the end the growth per client. Where both
# grow alike the memory is Wine's COM bookkeeping, not ours. Each server is
# measured and ended by the pid this script started it with. Runs in the
# soak's prefix, build/wine-soak (TARNOCK_WINEPREFIX overrides): not while a
# soak runs.
set -u
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export TARNOCK_WINEPREFIX="${TARNOCK_WINEPREFIX:-$ROOT/build/wine-soak}"
clients=100
rounds=5
tree=""
while [ $# -gt 0 ]; do
    case "$1" in
        --clients) clients="$2"; shift 2 ;;
        --rounds) rounds="$2"; shift 2 ;;
        --tree) tree="$2"; shift 2 ;;
        -h | --help) sed -n '2,15p' "$0" | cut -c3-; exit 0 ;;
        *) sed -n '5p' "$0" | cut -c3- >&2; exit 2 ;;
    esac
done
"$ROOT/scripts/setup.sh" --no-build >/dev/null 2>&1 || { echo "client-memory: setup failed" >&2; exit 1; }
. "$ROOT/scripts/e2e_lib.sh"
[ -n "$tree" ] || tree="$(tarnock_run_tree)"
tarnock="$tree/bin/Tarnock.exe"
bare="$tree/bench/bare_server.exe"
early="$tree/examples/early_bound.exe"
for f in "$tarnock" "$bare" "$early"; do
    [ -f "$f" ] || { echo "client-memory: $f is missing (build the tree)" >&2; exit 2; }
done
loader="$(tarnock_wine_loader "$early")"
tarnock_wineserver_restart 600
"$loader" "$bare" /RegServer >/dev/null 2>&1 </dev/null
trap '"$loader" "$bare" /UnregServer >/dev/null 2>&1 </dev/null; "$TARNOCK_WINESERVER" -k >/dev/null 2>&1' EXIT

# The server's class is registered once it serves: a client gets through.
serves() { "$loader" "$early" 3 5 7 probe "$@" >/dev/null 2>&1 </dev/null; }

# measure NAME PID REGEX [--progid ID]: the rounds against server PID, which
# this script started; REGEX matches its program in the prefix's process list.
measure()
{
    local name="$1" pid="$2" regex="$3" rss threads r i steps=""
    shift 3
    wait_until --while "$pid" 60 serves "$@" || { echo "$name: the server did not serve"; return 1; }
    wait_until --while "$pid" 60 sole_server "$pid" "$regex" ||
        { echo "$name: pid $pid is not the prefix's only server: $(prefix_pids "$regex" | tr '\n' ' ')"; return 1; }
    sleep 3
    read -r rss threads _ < <(proc_figures "$pid")
    printf '%-8s %8s %10s %8s\n' "$name" clients "VmRSS-kB" threads
    printf '%-8s %8d %10d %8d\n' "" 0 "$rss" "$threads"
    for r in $(seq 1 "$rounds"); do
        for i in $(seq 1 "$clients"); do
            "$loader" "$early" 3 5 7 "client $i" "$@" >/dev/null 2>&1 </dev/null
        done
        sleep 3 # the last client's threads end
        read -r rss threads _ < <(proc_figures "$pid")
        printf '%-8s %8d %10d %8d\n' "" $((r * clients)) "$rss" "$threads"
        steps+="$r $rss $threads"$'\n'
    done
    # Per client: the median growth of a round over the one before it with
    # as many threads (a new thread's stack is not the clients' memory; the
    # first round also pays for what COM sets up once).
    awk -v n="$clients" -v name="$name" '
        NF == 3 { if (NR > 1 && $3 == t) d[++k] = ($2 - r) / n; r = $2; t = $3 }
        END {
            if (!k) { print name ": no two rounds with as many threads"; exit }
            for (i = 2; i <= k; i++) { v = d[i]; for (j = i - 1; j >= 1 && d[j] > v; j--) d[j + 1] = d[j]; d[j + 1] = v }
            printf "%s: %.2f kB per client (median of %d rounds)\n", name, (k % 2) ? d[(k + 1) / 2] : (d[k / 2] + d[k / 2 + 1]) / 2, k
        }' <<<"$steps"
}

(cd "$(dirname "$tarnock")" && exec "$loader" "$tarnock") >>"$TARNOCK_WINE_LOG" 2>&1 </dev/null &
pid=$!
rc=0
measure Tarnock "$pid" 'tarnock[^\/]*$' || rc=1
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
tarnock_wineserver_restart 600

"$loader" "$bare" >>"$TARNOCK_WINE_LOG" 2>&1 </dev/null &
pid=$!
measure bare "$pid" 'bare_s[^\/]*$' --progid TarnockBench.BareServer || rc=1
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
# Exit 1 only when a server could not be measured.
exit $rc
