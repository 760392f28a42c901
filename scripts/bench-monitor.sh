#!/bin/bash
# Replays generated captures of a saturated line (115200 baud 8N1: 11,520
# bytes/s, each 44-byte request followed at once by its answer, stations 0 to
# 63 in turn, one silent station, one answering with a wrong address, a
# garbage run now and then) through the host's vorlan-monitor at full speed,
# three ways: with trace and CSV to /dev/null, alone (statistics only), and
# converting to pcapng. For each length it prints the rate of each in MB of
# capture per second of the monitor's processor time (on a shared, loaded
# machine the wall clock mostly measures the wait for a core), the rate of
# `cat FILE >/dev/null` on the same file and the replay's share of it, the
# share of one core that writing pcapng beside the decoding costs on a live
# saturated line, and the monitor's peak memory (which must not grow with
# the length).
#   scripts/bench-monitor.sh [HOURS...]   (default: 1 24)
# The monitor is built optimised in build/bench (the host tree is a debug
# build). TMPDIR picks where the captures go (about 2.6 GB for 24 hours);
# each is removed after its run.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
monitor="$ROOT/build/bench/bin/vorlan-monitor"
{ cmake -S "$ROOT" -B "$ROOT/build/bench" -DCMAKE_BUILD_TYPE=Release &&
    cmake --build "$ROOT/build/bench" -j "${TARNOCK_JOBS:-2}" --target vorlan-monitor; } >/dev/null ||
    { echo "bench-monitor: cannot build the monitor in build/bench" >&2; exit 2; }
hours=("$@")
[ ${#hours[@]} -gt 0 ] || hours=(1 24)

work="$(mktemp -d "${TMPDIR:-/tmp}/bench-monitor.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# The generator: one capture record per read, as a listener would write it.
cat >"$work/gen.cpp" <<'EOF'
#include <cstdio>
#include <cstdlib>
#include <cstring>
int main(int argc, char** argv)
{
    const double seconds = std::atof(argv[1]) * 3600.0;
    const double usPerByte = 1e6 / 11520.0;
    static const char hex[] = "0123456789ABCDEF";
    static char buf[1 << 16];
    std::setvbuf(stdout, buf, _IOFBF, sizeof buf);
    std::printf("VORLAN capture 1 1700000000000\n");
    double us = 0;
    unsigned long n = 0;
    unsigned char bytes[64];
    auto record = [&](const unsigned char* b, int len) {
        char line[160];
        int k = std::snprintf(line, sizeof line, "%lu ", static_cast<unsigned long>(us / 1000));
        for (int i = 0; i < len; ++i) {
            line[k++] = hex[b[i] >> 4];
            line[k++] = hex[b[i] & 15];
        }
        line[k++] = '\n';
        std::fwrite(line, 1, static_cast<size_t>(k), stdout);
        us += len * usPerByte;
    };
    while (us < seconds * 1e6) {
        const int station = static_cast<int>(n % 64);
        const unsigned char a = static_cast<unsigned char>(32 + station);
        bytes[0] = bytes[1] = 0x0A;
        bytes[2] = a;
        bytes[3] = static_cast<unsigned char>(n);
        std::memset(bytes + 4, ' ', 40);
        std::memcpy(bytes + 4, "Bench line one", 14);
        record(bytes, 44);
        if (station != 13) {
            unsigned char answer[3] = {station == 7 ? static_cast<unsigned char>(a + 1) : a,
                                       static_cast<unsigned char>(n * 7), a};
            record(answer, 3);
        }
        if (n % 1000 == 999) {
            const unsigned char junk[5] = {0xFF, 0x00, 0x55, 0x13, 0x37};
            record(junk, 5);
        }
        ++n;
    }
    return 0;
}
EOF
g++ -O2 -o "$work/gen" "$work/gen.cpp" || exit 2

# measure ARGS...: runs the monitor with ARGS; sets wall, cpu (seconds)
# and peak (kB of resident memory, read every 50 ms until the end).
measure()
{
    local start end t v pid rc ticks=0
    peak=0
    start=$(date +%s.%N)
    "$monitor" "$@" >"$work/stats" 2>&1 &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        v=$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$pid/status" 2>/dev/null)
        [ -n "$v" ] && [ "$v" -gt "$peak" ] && peak=$v
        t=$(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null)
        [ -n "$t" ] && ticks=$t
        sleep 0.05
    done
    wait "$pid"
    rc=$?
    end=$(date +%s.%N)
    wall=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
    cpu=$(awk -v t="$ticks" -v hz="$(getconf CLK_TCK)" 'BEGIN { c = t / hz; if (c <= 0) c = 0.001; print c }')
    [ "$rc" = 0 ] || { echo "the monitor exited $rc:"; tail -n 5 "$work/stats"; exit 1; }
}

# For each length: replay with trace and CSV, replay alone (statistics
# only), and conversion to pcapng; each rate in MB of capture per second of
# processor time, and as a share of the rate of `cat FILE >/dev/null` on the
# same file. pcapng_core is the share of a core that writing pcapng beside
# the decoding costs on a live saturated line.
printf '%-6s %-10s %-9s %-10s %-10s %-10s %-10s %-12s %-12s %s\n' hours capture_MB line_MB cat_MB_s \
    trace_MB_s replay_MB_s pcapng_MB_s replay/cat pcapng_core peak_RSS_MB
for h in "${hours[@]}"; do
    cap="$work/line-${h}h.cap"
    "$work/gen" "$h" >"$cap" || exit 1
    size=$(stat -c %s "$cap")
    # cat's processor time too (user and system), the best of three.
    catCpu=
    for _ in 1 2 3; do
        c=$( { TIMEFORMAT='%U %S'; time cat "$cap" >/dev/null; } 2>&1 | awk '{ print $1 + $2 }')
        [ -z "$catCpu" ] || awk -v a="$c" -v b="$catCpu" 'BEGIN { exit !(a < b) }' && catCpu=$c
    done
    catRate=$(awk -v c="$catCpu" -v s="$size" 'BEGIN { if (c <= 0) c = 0.001; print s / 1e6 / c }')
    measure --replay "$cap" --trace /dev/null --csv /dev/null
    traceCpu=$cpu
    peakAll=$peak
    bytes=$(sed -n 's/^line: \([0-9]*\) bytes.*/\1/p' "$work/stats")
    measure --replay "$cap" --trace ''
    replayCpu=$cpu
    measure --replay "$cap" --pcapng "$work/out.pcapng"
    pcapngCpu=$cpu
    [ "$peak" -gt "$peakAll" ] && peakAll=$peak
    rm -f "$work/out.pcapng"
    awk -v h="$h" -v size="$size" -v bytes="$bytes" -v cat="$catRate" -v tc="$traceCpu" -v rc="$replayCpu" \
        -v pc="$pcapngCpu" -v peak="$peakAll" 'BEGIN {
            printf "%-6s %-10.0f %-9.0f %-10.0f %-10.1f %-10.1f %-10.1f %-12.4f %-12.5f %.1f\n",
                   h, size / 1e6, bytes / 1e6, cat, size / 1e6 / tc, size / 1e6 / rc, size / 1e6 / pc,
                   size / 1e6 / rc / cat, (pc - rc > 0 ? pc - rc : 0) / (h * 3600), peak / 1024 }'
    rm -f "$cap"
done
echo "statistics of the last run:"
tail -n 4 "$work/stats"
