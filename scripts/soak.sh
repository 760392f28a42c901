#!/bin/bash
# Leaves Tarnock.exe polling for a while under load and faults, and prints
# what it did and what it held, as a plant that leaves it running would see.
#
#   scripts/soak.sh MINUTES [--tree DIR]
#     --tree DIR  the Windows build tree with Tarnock.exe, uidriver.exe,
#                 early_bound.exe and bench/bare_server.exe (default build/win,
#                 or build/win64 where 32-bit programs cannot run); it must be
#                 built already
#   scripts/soak.sh --judge [SAMPLES] [--leak KB]
#     judges the memory of a recorded run again (default
#     build/logs/soak/samples); --leak adds KB kB to Tarnock.exe's VmRSS for
#     each client run it had served: what a leak of that size would have shown
#
# Tarnock.exe runs in its window, worked into server mode with stations 1 to 8
# on the simulated bus (COM2). Stations 3 and 6 get a random fault (none,
# silent, late, garbled, wrong address, short) every 2 to 5 seconds through
# the simulator's control channel; VBScript and C++ clients call the
# automation object throughout, each checking what InputGet gives back. Each
# client run is followed by the same run against bench/bare_server.exe, a
# server written straight on COM: what it keeps per client is Wine's COM
# bookkeeping, the yardstick for Tarnock.exe's memory.
#
# At the start and every minute it prints: exchanges on the line, answers
# accepted and rejected by the master, rejected answers of the six healthy
# stations, the process's VmRSS, threads and open files, client runs
# (good/bad), the bare server's VmRSS and the machine's load average, read
# while the clients are held between two runs. Exit
# code 1 when any of these happened, 0 otherwise:
#   - Tarnock.exe ended, or showed a box of its own, or the bus stopped;
#   - a healthy station's answer was rejected (exchanges that a faulty
#     station's late answer or the simulator's own delay disturbed are
#     counted apart: see classify_healthy);
#   - a client failed or read a wrong input (every station has answered once
#     before the clients start, so InputGet(n) must give n);
#   - in the second half of the run, Tarnock.exe's VmRSS grew per client run
#     by more than the bare server's did per client run plus 0.25 kB
#     (median slopes), or its threads or open files went beyond the
#     first half's highest value: growth that does not level off.
# A run under 5 minutes is too short to judge growth: it says so in place of
# PASS (exit 0 when nothing else failed).
# The run has a Wine prefix of its own, build/wine-soak (TARNOCK_WINEPREFIX
# overrides), so tests may run meanwhile. Details of the run stay in
# build/logs/soak/: the master's rejections as read, the faults given, the
# clients' results, the line's trace and the minute samples.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export TARNOCK_WINEPREFIX="${TARNOCK_WINEPREFIX:-$ROOT/build/wine-soak}"

usage() { sed -n '5,14p' "$0" | cut -c3- >&2; exit 2; }

# Below 5 minutes the halves are too short to tell growth from start-up.
shortest_judged=5

# judge_growth SAMPLES [LEAK-KB]: the verdict on the memory, threads and open
# files of the minute samples ("minute exchanges VmRSS threads files
# client-runs bare-VmRSS bare-client-runs"), after the first minute (start-up).
# Threads and files: the second half's highest value against the first
# half's. Memory: kB per client run in the second half, the median slope of
# VmRSS over client runs, Tarnock.exe's against the bare server's:
# allowed that plus 0.25 kB (below what a leak worth a soak's time, 1 kB per
# client, adds). LEAK-KB is added to Tarnock.exe's VmRSS for each client run
# up to a sample. Prints "fail: WHY" for each growth; exit 1 then, 0 when
# none, 3 when the run is too short to judge.
judge_growth()
{
    awk -v leak="${2:-0}" -v shortest="$shortest_judged" -v margin=0.25 '
        $1 >= 1 { n++; rss[n] = $3 + leak * $6; thr[n] = $4; fil[n] = $5; runs[n] = $6; brss[n] = $7; bruns[n] = $8 }
        function maxof(a, from, to,   i, m) { m = a[from]; for (i = from; i <= to; i++) if (a[i] > m) m = a[i]; return m }
        # kB per client run: the slope of y over x, samples from to to, as the
        # median of the slopes between any two samples (a passing spike of a
        # few MB moves it little).
        function slope(x, y, from, to,   i, j, k, d, v) {
            for (i = from; i <= to; i++)
                for (j = i + 1; j <= to; j++)
                    if (x[j] != x[i]) d[++k] = (y[j] - y[i]) / (x[j] - x[i])
            if (!k) return 0
            for (i = 2; i <= k; i++) { v = d[i]; for (j = i - 1; j >= 1 && d[j] > v; j--) d[j + 1] = d[j]; d[j + 1] = v }
            return (k % 2) ? d[(k + 1) / 2] : (d[k / 2] + d[k / 2 + 1]) / 2
        }
        END {
            if (n < shortest) { print "soak: too short to judge growth (" n " minutes; " shortest " and more are judged)"; exit 3 }
            h = int(n / 2)
            t1 = maxof(thr, 1, h); t2 = maxof(thr, h + 1, n)
            f1 = maxof(fil, 1, h); f2 = maxof(fil, h + 1, n)
            own = slope(runs, rss, h + 1, n)
            bare = slope(bruns, brss, h + 1, n)
            allow = (bare > 0 ? bare : 0) + margin
            printf "soak: second half (minutes %d to %d): VmRSS %+.2f kB per client run over %d runs (%d to %d kB), the bare server %+.2f kB over %d runs (%d to %d kB): allowed %.2f kB%s\n", \
                h + 1, n, own, runs[n] - runs[h + 1], rss[h + 1], rss[n], bare, bruns[n] - bruns[h + 1], brss[h + 1], brss[n], allow, \
                leak ? sprintf(" (with a leak of %g kB per client run added)", leak) : ""
            printf "soak: highest threads %d then %d, open files %d then %d\n", t1, t2, f1, f2
            bad = 0
            if (runs[n] == runs[h + 1] || bruns[n] == bruns[h + 1]) { print "fail: no client runs in the second half to judge VmRSS by"; bad = 1 }
            else if (own > allow) { print "fail: VmRSS grew per client run beyond the bare server"; bad = 1 }
            if (t2 > t1) { print "fail: threads grew in the second half"; bad = 1 }
            if (f2 > f1) { print "fail: open files grew in the second half"; bad = 1 }
            exit bad
        }' "$1"
}

# ---- a recorded run judged again ----
if [ "${1:-}" = --judge ]; then
    samples="$ROOT/build/logs/soak/samples"
    leak=0
    shift
    while [ $# -gt 0 ]; do
        case "$1" in
            --leak) leak="${2:?--leak needs kB}"; shift 2 ;;
            -*) usage ;;
            *) samples="$1"; shift ;;
        esac
    done
    [ -f "$samples" ] || { echo "soak: no samples $samples" >&2; exit 2; }
    judge_growth "$samples" "$leak"
    exit $?
fi

# ---- outside: the prefix, then the rest on the simulated bus ----
if [ "${1:-}" != --on-bus ]; then
    minutes=""
    tree=""
    while [ $# -gt 0 ]; do
        case "$1" in
            --tree) tree="$(cd "${2:?--tree needs a directory}" && pwd)" || exit 2; shift 2 ;;
            -h | --help) sed -n '2,/^set /p' "$0" | sed -n 's/^# \{0,1\}//p'; exit 0 ;;
            [0-9]*) minutes="$1"; shift ;;
            *) usage ;;
        esac
    done
    case "$minutes" in '' | *[!0-9]* | 0) usage ;; esac
    mkdir -p "$ROOT/build/logs"
    if ! "$ROOT/scripts/setup.sh" --no-build >"$ROOT/build/logs/soak-setup.log" 2>&1; then
        echo "soak: setup failed; see build/logs/soak-setup.log" >&2
        exit 1
    fi
    . "$ROOT/scripts/wine-env.sh"
    [ -n "$tree" ] || tree="$(tarnock_run_tree)"
    exec "$ROOT/scripts/with-sim" --stations 1-8 -- "$0" --on-bus "$minutes" "$tree"
fi

# ---- on the bus: inside scripts/with-sim ----
. "$ROOT/scripts/e2e_lib.sh"
minutes="$2"
tree="$3"
exe="$tree/bin/Tarnock.exe"
uidriver="$tree/bin/uidriver.exe"
early="$tree/examples/early_bound.exe"
bare="$tree/bench/bare_server.exe"
for f in "$exe" "$uidriver" "$early" "$bare"; do
    [ -f "$f" ] || { echo "soak: $f is missing (build the Windows tree)" >&2; exit 1; }
done
loader="$(tarnock_wine_loader "$exe")"
stations=(1 2 3 4 5 6 7 8)
faulty=(3 6)
faults=(none silent late garbled wrongaddr short)
healthy=()
for s in "${stations[@]}"; do
    case " ${faulty[*]} " in *" $s "*) ;; *) healthy+=("$s") ;; esac
done

logdir="$ROOT/build/logs/soak"
rm -rf "$logdir"
mkdir -p "$logdir"
work="$(mktemp -d "${TMPDIR:-/tmp}/soak.XXXXXX")"
ui_err="$logdir/ui.err"
helper_pids=()
bare_pid=""

cleanup()
{
    touch "$work/stop"
    local p
    for p in "${helper_pids[@]}"; do
        wait "$p" 2>/dev/null
    done
    stop_tarnock
    if [ -n "$bare_pid" ]; then
        kill "$bare_pid" 2>/dev/null
        wait "$bare_pid" 2>/dev/null
        "$loader" "$bare" /UnregServer >/dev/null 2>&1 </dev/null
    fi
    # This prefix's server, and with it anything of the run left in it.
    "$TARNOCK_WINESERVER" -k >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

tarnock_wineserver_start forever

# ---- Tarnock.exe in server mode with stations 1 to 8 ----
start_tarnock "$exe"
to_server_mode "${stations[@]}" || { echo "soak: Tarnock.exe did not come into server mode" >&2; exit 1; }

# The figures of the process: the loader became Tarnock.exe.
grep -q -a -i 'tarnock\.exe' "/proc/$tarnock_pid/cmdline" ||
    { echo "soak: pid $tarnock_pid is not Tarnock.exe: $(tr '\0' ' ' <"/proc/$tarnock_pid/cmdline")" >&2; exit 1; }

# ---- the yardstick: the bare COM server, started plainly (it then stays) ----
"$loader" "$bare" /RegServer >/dev/null 2>&1 </dev/null
"$loader" "$bare" >>"$TARNOCK_WINE_LOG" 2>&1 </dev/null &
bare_pid=$!
bare_serves() { "$loader" "$early" 3 5 7 probe --progid TarnockBench.BareServer >/dev/null 2>&1 </dev/null; }
# A client that came before it served made COM start a bare server of its
# own, which ends with that client: wait until ours is the only one.
if ! wait_until --while "$bare_pid" 60 bare_serves ||
    ! wait_until --while "$bare_pid" 60 sole_server "$bare_pid" 'bare_s[^\/]*$'; then
    echo "soak: the bare server (pid $bare_pid) did not serve alone: $(prefix_pids 'bare_s[^\/]*$' | tr '\n' ' ')" >&2
    exit 1
fi
# The VBScript client against it: the same script, the bare server's ProgID.
sed 's/"Tarnock\.TBusServer"/"TarnockBench.BareServer"/' "$ROOT/examples/drive_station.vbs" >"$work/bare_station.vbs"
grep -q TarnockBench.BareServer "$work/bare_station.vbs" || { echo "soak: no bare VBScript client" >&2; exit 1; }

# ---- every station's first answer, before faults and clients ----
answered_twice() { local s; for s in "${stations[@]}"; do [ "$(requests "$s")" -ge 2 ] || return 1; done; }
# A second request to a station comes after its first answer was read.
wait_until 60 answered_twice || { echo "soak: not every station was polled twice" >&2; exit 1; }

# ---- the faults: stations 3 and 6, a new one every 2 to 5 seconds ----
fault_loop()
{
    local s f
    while [ ! -e "$work/stop" ]; do
        for s in "${faulty[@]}"; do
            f="${faults[RANDOM % ${#faults[@]}]}"
            ctl fault "$s" "$f" >/dev/null && echo "$(date +%T) station $s: $f"
        done
        sleep $((2 + RANDOM % 4))
    done
    for s in "${faulty[@]}"; do ctl fault "$s" none >/dev/null; done
}
fault_loop >"$logdir/faults.log" 2>&1 &
helper_pids+=($!)

# ---- the clients: a C++ one and a VBScript one, one run after another ----
# Station n answers input byte n and has answered once already: InputGet(n)
# gives n. Each run is done once more against the bare server (whose inputs
# are its own), logged apart.
client_run() # KIND TARGET N STATION VALUE INPUT-STATION: output in $work/client.KIND
{
    local kind="$1" target="$2"
    shift 2
    case "$kind $target" in
        "cpp tarnock") timeout 300 "$loader" "$early" "$2" "$3" "$4" "soak $kind $1" --repeat 50 ;;
        "cpp bare") timeout 300 "$loader" "$early" "$2" "$3" "$4" "soak $kind $1" --repeat 50 \
            --progid TarnockBench.BareServer ;;
        "vbs tarnock") cscript 300 "$ROOT/examples/drive_station.vbs" "$2" "$3" "$4" "soak $kind $1" ;;
        "vbs bare") cscript 300 "$work/bare_station.vbs" "$2" "$3" "$4" "soak $kind $1" ;;
    esac >"$work/client.$kind" 2>>"$TARNOCK_WINE_LOG" </dev/null
}
# ran_well KIND RC: the run ended, reached END and no call failed.
ran_well()
{
    local out="$work/client.$1"
    [ "$2" = 0 ] && tr -d '\r' <"$out" | grep -q -x END && ! tr -d '\r' <"$out" | grep -q ' failed: '
}
client_loop()
{
    local kind="$1" n=0 s v in rc got
    while [ ! -e "$work/stop" ]; do
        # Held between runs while the figures are read (see quiet).
        while [ -e "$work/pause" ] && [ ! -e "$work/stop" ]; do
            touch "$work/paused.$kind"
            sleep 0.2
        done
        rm -f "$work/paused.$kind"
        n=$((n + 1))
        s="${stations[RANDOM % ${#stations[@]}]}"
        in="${stations[RANDOM % ${#stations[@]}]}"
        v=$((RANDOM % 256))
        client_run "$kind" tarnock "$n" "$s" "$v" "$in"
        rc=$?
        got="$(tr -d '\r' <"$work/client.$kind" | sed -n "s/^InputGet($in): //p")"
        if ! ran_well "$kind" $rc; then
            echo "failed $kind run $n (exit $rc): $(tr -d '\r' <"$work/client.$kind" | tr '\n' '|')"
        elif [ "$got" != "$in" ]; then
            echo "wrong $kind run $n: InputGet($in) gave $got"
        else
            echo "ok"
        fi
        client_run "$kind" bare "$n" "$s" "$v" "$in"
        rc=$?
        if ran_well "$kind" $rc; then
            echo "ok" >>"$logdir/bare-$kind.log"
        else
            echo "failed $kind run $n (exit $rc): $(tr -d '\r' <"$work/client.$kind" | tr '\n' '|')" >>"$logdir/bare-$kind.log"
        fi
    done
}
client_loop cpp >"$logdir/clients-cpp.log" 2>&1 &
helper_pids+=($!)
client_loop vbs >"$logdir/clients-vbs.log" 2>&1 &
helper_pids+=($!)

# ---- the master's rejections, from its error log ----
# Each line is "<count>:  Address number: <station>  ...", the count being
# the master's own count of rejections: read it every few seconds and look
# at each line once (the log may drop its oldest lines).
rejected=0
rejected_healthy=0
unseen=0
read_rejections()
{
    # One line of text, its line ends written as \n.
    ui --timeout 5000 get Memo1 >"$work/memo" || return 1
    local count station line
    while read -r count station line; do
        unseen=$((unseen + count - rejected - 1))
        rejected=$count
        echo "$(date +%T.%3N) $line" >>"$logdir/rejections.log"
        case " ${healthy[*]} " in
            *" $station "*)
                rejected_healthy=$((rejected_healthy + 1))
                echo "$(date +%T.%3N) healthy station $station rejected: \"$line\"" >>"$logdir/healthy-rejections.log"
                ;;
        esac
    done < <(tr -d '\r' <"$work/memo" | sed 's/\\n/\n/g' |
        awk -v last="$rejected" 'match($0, /^[0-9]+:  Address number: -?[0-9]+ /) {
            split($0, f, /[: ]+/); if (f[1] + 0 > last) print f[1], f[4], $0 }')
}

exchanges()
{
    local s total=0 n
    for s in "${stations[@]}"; do
        n="$(requests "$s")"
        total=$((total + ${n:-0}))
    done
    echo "$total"
}

# client_counts [bare]: good and bad client runs against Tarnock.exe (or the
# bare server).
client_counts()
{
    local logs=("$logdir"/clients-*.log) ok bad
    [ "${1:-}" = bare ] && logs=("$logdir"/bare-*.log)
    ok="$(cat "${logs[@]}" 2>/dev/null | grep -c '^ok$')"
    bad="$(cat "${logs[@]}" 2>/dev/null | grep -c -v '^ok$')"
    echo "$ok $bad"
}

samples="$logdir/samples"
: >"$samples"
printf '%-6s %-8s %10s %9s %9s %16s %10s %8s %6s %8s %8s %6s\n' minute time exchanges accepted rejected \
    "rejected-healthy" "VmRSS-kB" threads files clients "bare-kB" load | tee "$logdir/figures"
# quiet: both client loops are held between runs and their last threads in
# the servers have ended: memory read with clients connected moves by
# megabytes with the servers' call threads and stacks. False when they did
# not stop within a client run's time.
quiet()
{
    touch "$work/pause"
    wait_until 620 eval '[ -e "$work/paused.cpp" ] && [ -e "$work/paused.vbs" ]' || return 1
    sleep 3
}
report()
{
    local minute="$1" ex rss threads files ok bad brss bok bbad
    quiet || fail "the clients were not held for the figures of minute $minute"
    ex="$(exchanges)"
    read -r rss threads files < <(proc_figures "$tarnock_pid")
    read -r brss _ < <(proc_figures "$bare_pid")
    read -r ok bad < <(client_counts)
    read -r bok bbad < <(client_counts bare)
    rm -f "$work/pause"
    printf '%-6s %-8s %10s %9s %9s %16s %10s %8s %6s %8s %8s %6s\n' "$minute" "$(date +%T)" "$ex" "$((ex - rejected))" \
        "$rejected" "$rejected_healthy" "$rss" "$threads" "$files" "$ok/$bad" "$brss" "$(cut -d' ' -f1 /proc/loadavg)" |
        tee -a "$logdir/figures"
    echo "$minute $ex $rss $threads $files $((ok + bad)) $brss $((bok + bbad))" >>"$samples"
}

read_rejections
report 0
start=$(date +%s)
last_ex=0
for minute in $(seq 1 "$minutes"); do
    while [ $(($(date +%s) - start)) -lt $((minute * 60)) ]; do
        sleep 5
        kill -0 "$tarnock_pid" 2>/dev/null || break
        read_rejections
    done
    if ! kill -0 "$tarnock_pid" 2>/dev/null; then
        wait "$tarnock_pid"
        fail "Tarnock.exe ended during minute $minute (exit code $?)"
        tarnock_pid=""
        break
    fi
    report "$minute"
    ex="$(tail -n 1 "$samples" | cut -d' ' -f2)"
    if [ "$ex" -le "$last_ex" ]; then
        fail "no exchange on the line during minute $minute"
        break
    fi
    last_ex=$ex
    if gone "$bare_pid"; then
        fail "the bare server ended during minute $minute"
        break
    fi
    if ui --timeout 200 box >"$work/box" 2>/dev/null; then
        fail "Tarnock.exe shows a box: $(tr -d '\r' <"$work/box" | tr '\n' ' ')"
        break
    fi
done

# ---- the end: clients finish their run, then the window is closed ----
touch "$work/stop"
for p in "${helper_pids[@]}"; do
    wait "$p" 2>/dev/null
done
helper_pids=()
read_rejections
ctl trace >"$logdir/trace"

# Each healthy rejection against the line's trace: the master's rejections
# come in the order of the exchanges, each fault exchange gives one. Two
# kinds are the test bench's, not the master's:
#  - late: a faulty station's late answer (300 ms) came in this exchange, and
#    the master read it ahead of its echo and the station's answer;
#  - behind: the simulator, starved of CPU, took this request together with
#    its neighbour (less than 10 ms apart, where the master waits 15 ms
#    before each request), so the echo came late. A line echoes at once.
# The rest: nothing read within 200 ms (the reply buffer's fill where the
# answer belongs), or other.
classify_healthy()
{
    awk -v healthy=" ${healthy[*]} " '
        function ms(t,   a) { split(t, a, ":"); return ((a[1] * 60 + a[2]) * 60 + a[3]) * 1000 }
        FNR == NR {
            if ($2 !~ /^station=/) next
            n++; t[n] = ms($1); st[n] = substr($2, 9) + 0
            fault[n] = ($0 ~ /\((silent|late|garbled|wrongaddr|short)\)$/)
            late[n] = ($0 ~ /\(late\)$/)
            next
        }
        FNR == 1 {
            # What may disturb an exchange: a late answer (300 ms after its
            # own request) coming in it, or the simulator taking two requests
            # at once. Faulty stations are disturbed too, so their rejections
            # are matched to faults and disturbances alike.
            for (j = 1; j <= n; j++) {
                why[j] = ""
                if ((j > 1 && t[j] - t[j - 1] < 10) || (j < n && t[j + 1] - t[j] < 10)) why[j] = "behind"
                for (k = j - 1; k >= 1 && t[j] - t[k] < 1000; k--)
                    if (late[k] && t[k] + 300 >= t[j] - 100 && t[k] + 300 <= t[j] + 50) why[j] = "late"
            }
        }
        match($0, /[0-9]+:  Address number: -?[0-9]+/) {
            split(substr($0, RSTART, RLENGTH), f, /[: ]+/); s = f[4] + 0
            own = index(healthy, " " s " ") > 0
            for (j = i + 1; j <= n && !(st[j] == s && (own || fault[j] || why[j] != "")); j++) ;
            if (j > n) next
            i = j
            if (!own) next
            kind = why[j]
            if (kind == "") kind = ($0 ~ /  \{  \}$/) ? "unanswered" : "other"
            count[kind]++
        }
        END { printf "%d %d %d %d\n", count["late"], count["behind"], count["unanswered"], count["other"] }
    ' "$logdir/trace" "$logdir/rejections.log"
}
if [ "$rejected_healthy" != 0 ]; then
    read -r after_late behind unanswered other < <(classify_healthy)
    echo "soak: healthy stations' exchanges rejected: $rejected_healthy; of them $after_late with a faulty" \
        "station's late answer in the exchange, $behind with the simulator behind, $unanswered with nothing" \
        "read within 200 ms, $other other (build/logs/soak/healthy-rejections.log)"
    [ $((unanswered + other)) = 0 ] ||
        fail "$((unanswered + other)) answers of healthy stations rejected (nothing read within 200 ms: $unanswered)"
fi
# The faults make the master reject answers: none seen means this script
# does not see them.
[ "$rejected" -gt 0 ] || fail "no rejected answer seen, although stations ${faulty[*]} had faults"
[ "$unseen" = 0 ] || echo "soak: note: $unseen rejections left the error log between two reads (station unknown)"
read -r ok bad < <(client_counts)
[ "$bad" = 0 ] || fail "$bad client runs failed or read a wrong input: $(cat "$logdir"/clients-*.log | grep -v '^ok$' | head -n 3 | tr '\n' ' ')"
[ "$ok" -gt 0 ] || fail "no client run completed"

read -r bok bbad < <(client_counts bare)
[ "$bbad" = 0 ] || fail "$bbad client runs against the bare server failed: $(cat "$logdir"/bare-*.log | grep -v '^ok$' | head -n 3 | tr '\n' ' ')"

judge_growth "$samples" >"$work/growth"
growth_rc=$?
grep -v '^fail: ' "$work/growth"
while read -r why; do fail "$why"; done < <(sed -n 's/^fail: //p' "$work/growth")
case $growth_rc in
    0 | 1 | 3) ;;
    *) fail "growth check failed to run" ;;
esac

if [ -n "$tarnock_pid" ]; then
    stop_tarnock
    [ "$tarnock_exit" = 0 ] || fail "Tarnock.exe ended with exit code $tarnock_exit on closing"
fi

echo "soak: ${#stations[@]} stations (${faulty[*]} with faults), $minutes minutes, $ok client runs" \
    "(and $bok against the bare server)"
if [ "$failures" != 0 ]; then
    echo "soak: FAIL ($failures)"
    exit 1
fi
if [ $growth_rc = 3 ]; then
    echo "soak: too short to judge growth; nothing else failed"
    exit 0
fi
echo "soak: PASS"
exit 0
