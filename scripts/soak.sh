#!/bin/bash
# Leaves Tarnock.exe polling for a while under load and faults, and prints
# what it did and what it held, as a plant that leaves it running would see.
#
#   scripts/soak.sh MINUTES [--tree DIR]
#     --tree DIR  the Windows build tree with Tarnock.exe, uidriver.exe and
#                 early_bound.exe (default build/win, or build/win64 where
#                 32-bit programs cannot run); it must be built already
#
# Tarnock.exe runs in its window, worked into server mode with stations 1 to 8
# on the simulated bus (COM2). Stations 3 and 6 get a random fault (none,
# silent, late, garbled, wrong address, short) every 2 to 5 seconds through
# the simulator's control channel; VBScript and C++ clients call the
# automation object throughout, each checking what InputGet gives back.
#
# At the start and every minute it prints: exchanges on the line, answers
# accepted and rejected by the master, rejected answers of the six healthy
# stations, the process's VmRSS, threads and open files, client runs
# (good/bad) and the machine's load average. Exit code 1 when any of these
# happened, 0 otherwise:
#   - Tarnock.exe ended, or showed a box of its own, or the bus stopped;
#   - a healthy station's answer was rejected (exchanges that a faulty
#     station's late answer or the simulator's own delay disturbed are
#     counted apart: see classify_healthy);
#   - a client failed or read a wrong input;
#   - memory, threads or open files grew in the second half of the run
#     beyond the first half's highest value (plus a small allowance for
#     memory, and Wine's own share per client connection): growth that does
#     not level off.
# The run has a Wine prefix of its own, build/wine-soak (TARNOCK_WINEPREFIX
# overrides), so tests may run meanwhile. Details of the run stay in
# build/logs/soak/: the master's rejections as read, the faults given, the
# clients' results and the line's trace.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export TARNOCK_WINEPREFIX="${TARNOCK_WINEPREFIX:-$ROOT/build/wine-soak}"

usage() { sed -n '5,8p' "$0" | cut -c3- >&2; exit 2; }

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
. "$ROOT/tests/win/e2e_lib.sh"
minutes="$2"
tree="$3"
exe="$tree/bin/Tarnock.exe"
uidriver="$tree/tools/win/uidriver.exe"
early="$tree/examples/early_bound.exe"
for f in "$exe" "$uidriver" "$early"; do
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

cleanup()
{
    touch "$work/stop"
    local p
    for p in "${helper_pids[@]}"; do
        wait "$p" 2>/dev/null
    done
    stop_tarnock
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
# Station n answers input byte n, so InputGet(n) gives n once an answer of
# n was accepted, 0 before.
client_loop()
{
    local kind="$1" n=0 s v in out rc got
    while [ ! -e "$work/stop" ]; do
        n=$((n + 1))
        s="${stations[RANDOM % ${#stations[@]}]}"
        in="${stations[RANDOM % ${#stations[@]}]}"
        v=$((RANDOM % 256))
        out="$work/client.$kind"
        case "$kind" in
            cpp) timeout 300 "$loader" "$early" "$s" "$v" "$in" "soak $kind $n" --repeat 50 ;;
            vbs) cscript 300 "$ROOT/examples/drive_station.vbs" "$s" "$v" "$in" "soak $kind $n" ;;
        esac >"$out" 2>>"$TARNOCK_WINE_LOG" </dev/null
        rc=$?
        got="$(tr -d '\r' <"$out" | sed -n "s/^InputGet($in): //p")"
        if [ $rc != 0 ] || ! tr -d '\r' <"$out" | grep -q -x END || tr -d '\r' <"$out" | grep -q ' failed: '; then
            echo "failed $kind run $n (exit $rc): $(tr -d '\r' <"$out" | tr '\n' '|')"
        elif [ "$got" != "$in" ] && [ "$got" != 0 ]; then
            echo "wrong $kind run $n: InputGet($in) gave $got"
        else
            echo "ok"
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

client_counts()
{
    local ok bad
    ok="$(cat "$logdir"/clients-*.log 2>/dev/null | grep -c '^ok$')"
    bad="$(cat "$logdir"/clients-*.log 2>/dev/null | grep -c -v '^ok$')"
    echo "$ok $bad"
}

samples="$logdir/samples"
: >"$samples"
printf '%-6s %-8s %10s %9s %9s %16s %10s %8s %6s %8s %6s\n' minute time exchanges accepted rejected \
    "rejected-healthy" "VmRSS-kB" threads files clients load | tee "$logdir/figures"
report()
{
    local minute="$1" ex rss threads files ok bad
    ex="$(exchanges)"
    read -r rss threads files < <(proc_figures "$tarnock_pid")
    read -r ok bad < <(client_counts)
    printf '%-6s %-8s %10s %9s %9s %16s %10s %8s %6s %8s %6s\n' "$minute" "$(date +%T)" "$ex" "$((ex - rejected))" \
        "$rejected" "$rejected_healthy" "$rss" "$threads" "$files" "$ok/$bad" "$(cut -d' ' -f1 /proc/loadavg)" |
        tee -a "$logdir/figures"
    echo "$minute $ex $rss $threads $files $((ok + bad))" >>"$samples"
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

# Growth: the second half's highest value against the first half's, after
# the first minute (start-up). Memory may move by 2 MB or 5 %, whichever is
# more, plus what Wine's COM keeps in any server process for each client
# connection it served (about 2 KB; a bare COM server keeps as much:
# scripts/client-memory.sh measures both) for the second half's client runs.
awk -v minutes="$minutes" -v per_client="${TARNOCK_SOAK_KB_PER_CLIENT:-2.5}" '
    $1 >= 1 { n++; rss[n] = $3; thr[n] = $4; fil[n] = $5; runs[n] = $6 }
    function maxof(a, from, to,   i, m) { m = a[from]; for (i = from; i <= to; i++) if (a[i] > m) m = a[i]; return m }
    END {
        if (n < 4) { print "soak: growth: too few minutes to judge (" n " samples after the first minute)"; exit 0 }
        h = int(n / 2)
        r1 = maxof(rss, 1, h); r2 = maxof(rss, h + 1, n)
        t1 = maxof(thr, 1, h); t2 = maxof(thr, h + 1, n)
        f1 = maxof(fil, 1, h); f2 = maxof(fil, h + 1, n)
        allow = r1 * 0.05; if (allow < 2048) allow = 2048
        clients = runs[n] - runs[h]
        allow += clients * per_client
        printf "soak: highest VmRSS %d kB then %d kB (allowed %d kB more, %d kB of it for %d client runs), threads %d then %d, open files %d then %d\n", r1, r2, allow, clients * per_client, clients, t1, t2, f1, f2
        bad = 0
        if (r2 > r1 + allow) { print "growth: VmRSS"; bad = 1 }
        if (t2 > t1) { print "growth: threads"; bad = 1 }
        if (f2 > f1) { print "growth: open files"; bad = 1 }
        exit bad
    }' "$samples" >"$work/growth"
growth_rc=$?
grep -v '^growth:' "$work/growth"
while read -r what; do fail "$what grew in the second half of the run"; done < <(sed -n 's/^growth: //p' "$work/growth")
[ $growth_rc -le 1 ] || fail "growth check failed to run"

if [ -n "$tarnock_pid" ]; then
    stop_tarnock
    [ "$tarnock_exit" = 0 ] || fail "Tarnock.exe ended with exit code $tarnock_exit on closing"
fi

echo "soak: ${#stations[@]} stations (${faulty[*]} with faults), $minutes minutes, $ok client runs"
if [ "$failures" = 0 ]; then
    echo "soak: PASS"
    exit 0
fi
echo "soak: FAIL ($failures)"
exit 1
