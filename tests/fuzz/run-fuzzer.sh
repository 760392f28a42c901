#!/bin/bash
# Runs one fuzz target for a bounded time, as a test.
#   run-fuzzer.sh FUZZER WORKDIR SECONDS SEEDDIR [SEEDDIR...]
# TARNOCK_FUZZ_SECONDS in the environment overrides SECONDS.
# New inputs go to WORKDIR/corpus (the seed folders in the tree stay as they
# are); an input that breaks a property is kept as WORKDIR/crash-* and
# printed. Exit 0 when the run found nothing.
set -uo pipefail
fuzzer="$1" work="$2" seconds="${TARNOCK_FUZZ_SECONDS:-$3}"
shift 3
for seeds in "$@"; do
    [ -d "$seeds" ] || { echo "run-fuzzer: no seed folder $seeds" >&2; exit 1; }
done
mkdir -p "$work/corpus"
# Up to 10 s for one input: slower than that counts as a hang.
"$fuzzer" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$work/" "$work/corpus" "$@" >"$work/last-run.log" 2>&1
rc=$?
# The summary: what ran, for how long, what it covered.
grep -E '^(#[0-9]+[[:space:]]+(INITED|DONE)|Done [0-9]+ runs|stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb))' \
    "$work/last-run.log"
if [ $rc -ne 0 ]; then
    echo "run-fuzzer: $(basename "$fuzzer") failed (exit $rc); the end of its log:"
    tail -n 40 "$work/last-run.log"
fi
exit $rc
