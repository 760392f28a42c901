#!/bin/bash
# Sets the machine up if needed, builds every tree and runs every test:
# the host tree, the host tree under ThreadSanitizer, under AddressSanitizer
# with UndefinedBehaviorSanitizer (and the fuzz targets, each for
# TARNOCK_FUZZ_SECONDS) and the Windows tree under Wine. Exit code 0 only
# when all passed.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${TARNOCK_JOBS:-2}"

"$ROOT/scripts/setup.sh" || exit 1
. "$ROOT/scripts/wine-env.sh"
# The prefix's server (kept warm between tests) and whatever a failed test
# left running in it end with the run.
trap '"$TARNOCK_WINESERVER" -k >/dev/null 2>&1' EXIT

status=0
run_tree()
{
    local tree="$1"
    if [ ! -f "$ROOT/build/$tree/CTestTestfile.cmake" ]; then
        echo "== build/$tree was not built"
        status=1
        return
    fi
    echo "== ctest: build/$tree"
    ctest --test-dir "$ROOT/build/$tree" --output-on-failure -j "$JOBS" --timeout 600 || status=1
}
run_tree host
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_tree tsan
ASAN_OPTIONS="halt_on_error=1 detect_leaks=1 strict_string_checks=1" \
    UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" run_tree asan
if [ "${TARNOCK_WINE32_RUNS:-1}" = 1 ]; then
    run_tree win
else
    run_tree win64
fi
[ "$status" -eq 0 ] && echo "== all test trees passed" || echo "== some tests failed"
exit "$status"
