#!/bin/bash
# Replays generated captures of a saturated line (115200 baud 8N1: 11,520
# bytes/s, each 44-byte request followed at once by its answer, stations 0 to
# 63 in turn, one silent station, one answering with a wrong address, a
# garbage run now and then) through the host's vorlan-monitor at full speed,
# trace and CSV written to /dev/null, and prints for each length the time
# taken (wall clock, and processor time of the monitor: on a shared, loaded
# machine the wall clock mostly measures the wait for a core), the replay
# rate as a multiple of real time by each, the share of one core that a live
# line of that rate needs, and the monitor's peak memory (which must not
# grow with the length).
#   scripts/bench-monitor.sh [HOURS...]   (default: 1 24)
# The monitor is built optimised in build/bench (the host tree is a debug
# build). TMPDIR picks where the captures go (about 2.6 GB for 24 hours);
# each is removed after its run.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
monitor="$ROOT/build/bench/tools/vorlan-monitor"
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

printf '%-6s %-10s %-9s %-8s %-8s %-11s %-11s %-11s %s\n' hours capture_MB line_MB wall_s cpu_s x_real_wall \
    x_real_cpu core_share peak_RSS_MB
for h in "${hours[@]}"; do
    cap="$work/line-${h}h.cap"
    "$work/gen" "$h" >"$cap" || exit 1
    start=$(date +%s.%N)
    "$monitor" --replay "$cap" --trace /dev/null --csv /dev/null >"$work/stats" 2>&1 &
    pid=$!
    # The high-water mark of the resident set and the processor time (user
    # and system, in clock ticks), read every 50 ms until the end.
    peak=0
    ticks=0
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
    cpu=$(awk -v t="$ticks" -v hz="$(getconf CLK_TCK)" 'BEGIN { print t / hz }')
    [ "$rc" = 0 ] || { echo "the monitor exited $rc:"; tail -n 5 "$work/stats"; exit 1; }
    bytes=$(sed -n 's/^line: \([0-9]*\) bytes.*/\1/p' "$work/stats")
    awk -v h="$h" -v s0="$start" -v s1="$end" -v c="$cpu" -v size="$(stat -c %s "$cap")" -v bytes="$bytes" \
        -v peak="$peak" 'BEGIN { s = s1 - s0; if (c <= 0) c = 0.001
            printf "%-6s %-10.0f %-9.0f %-8.1f %-8.1f %-11.0f %-11.0f %-11.5f %.1f\n",
                   h, size / 1e6, bytes / 1e6, s, c, h * 3600 / s, h * 3600 / c, c / (h * 3600), peak / 1024 }'
    rm -f "$cap"
done
echo "statistics of the last run:"
tail -n 4 "$work/stats"
