#!/bin/bash
# Makes the release from a clean checkout (it refuses a tree with changes or
# untracked files) into build/release/:
#   Tarnock-<major>.<minor>-setup.exe        the Windows setup (NSIS, 32-bit),
#                                            made from build/release-win's
#                                            `cmake --install` staging
#   vorlan-tools_<version>_<arch>.deb        the Linux tools, and their debug
#   vorlan-tools-dbgsym_<version>_<arch>.deb symbols: dpkg-buildpackage on
#                                            `git archive HEAD`
#                                            (scripts/build-deb.sh --head)
#   SHA256SUMS                               over those three
# and tests what it ships first:
#   build/release-win   i686, Release: every test of the tree under Wine; where
#                       this machine runs no 32-bit programs, the same tests of
#                       build/release-win64 (x86_64, Release), as scripts/test.sh
#                       chooses, the 32-bit setup's own test then skipped;
#   build/release-host  Debian's optimised, hardened flags, as the package is
#                       built: every host test but package_deb, which runs on
#                       the packages shipped (install, upgrade from 1.1.0,
#                       remove, purge);
#   lintian -I --pedantic on the packages: any warning or error stops it.
# The Windows tests take the simulator, the host's monitor and the headless
# engine from build/host (the test tree), which it builds those of.
# The version is the one the top CMakeLists.txt sets (and
# packaging/debian/changelog's last entry, which the configure checks).
# Prints each step with its time, lintian's output and the artefacts' sizes.
# TARNOCK_JOBS sets the build's jobs (default 2).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${TARNOCK_JOBS:-2}"
export TARNOCK_JOBS="$JOBS"
start=$SECONDS
step() { echo "release: $* (at $((SECONDS - start)) s)"; }

if [ -n "$(git -C "$ROOT" status --porcelain)" ]; then
    echo "release: the tree has changes or untracked files; a release is made from a clean checkout:" >&2
    git -C "$ROOT" status --short >&2
    exit 1
fi
echo "release: from $(git -C "$ROOT" rev-parse --short HEAD)"

# The project's packages and Wine prefix (setup.sh leaves what is there).
"$ROOT/scripts/setup.sh" --no-build
. "$ROOT/scripts/wine-env.sh"
trap '"$TARNOCK_WINESERVER" -k >/dev/null 2>&1' EXIT

out="$ROOT/build/release"
win="$ROOT/build/release-win"
win64="$ROOT/build/release-win64"
host="$ROOT/build/release-host"
rm -rf "$out" "$win" "$win64" "$host" "$ROOT/build/release-deb"
mkdir -p "$out"

# tree DIR CMAKE-ARGS...: configures and builds everything of a tree.
tree()
{
    local dir="$1"
    shift
    step "building $(basename "$dir")"
    cmake -S "$ROOT" -B "$dir" "$@" >"$dir.configure.log"
    cmake --build "$dir" -j "$JOBS" >"$dir.build.log" 2>&1 ||
        { tail -n 30 "$dir.build.log" >&2; echo "release: $dir does not build" >&2; exit 1; }
    echo "  $(grep -c 'warning:' "$dir.build.log") compiler warnings (build/$(basename "$dir").build.log)"
}
tree "$win" -DTARNOCK_WERROR=ON -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake"
[ "$TARNOCK_WINE32_RUNS" = 1 ] ||
    tree "$win64" -DTARNOCK_WERROR=ON -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-x86_64.cmake"
# As dpkg-buildpackage builds the package: Debian's flags, no build type of
# CMake's own. Warnings stay warnings here: at -O2 g++ 12 warns falsely
# (-Warray-bounds) in a test's vector insert; the package's build, which
# makes the shipped programs, turns them into errors.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
tree "$host" -DTARNOCK_WERROR=OFF -DCMAKE_BUILD_TYPE= -DTARNOCK_PRODUCT_EXE="$win/bin/Tarnock.exe" \
    -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
unset DEB_BUILD_MAINT_OPTIONS

step "the Debian packages (dpkg-buildpackage on git archive HEAD)"
changes="$("$ROOT/scripts/build-deb.sh" --head "$ROOT/build/release-deb")"

step "lintian -I --pedantic"
lintian -I --pedantic "$changes" 2>&1 | grep -v '^running with root privileges' | tee "$ROOT/build/release-lintian.txt" || true
if grep -q -E '^[EW]:' "$ROOT/build/release-lintian.txt"; then
    echo "release: lintian reports warnings or errors" >&2
    exit 1
fi
echo "release: lintian: no warning, no error"

failed=0
step "host tests (build/release-host, all but package_deb)"
ctest --test-dir "$host" --output-on-failure -j "$JOBS" --timeout 600 -E '^package_deb$' >"$out/.host-tests.log" 2>&1 ||
    failed=1
grep -E 'tests passed|did not run|Skipped|Failed' "$out/.host-tests.log" | sed 's/^/  /'
step "the packages shipped: install, upgrade, remove, purge (package_deb)"
bash "$ROOT/tests/packaging/package_deb_test.sh" "$host/package-test" "$changes" >"$out/.package-tests.log" 2>&1 ||
    failed=1
tail -n 1 "$out/.package-tests.log" | sed 's/^/  /'
if [ "$TARNOCK_WINE32_RUNS" = 1 ]; then
    wintests="$win"
else
    wintests="$win64"
    echo "release: this machine runs no 32-bit programs: the Windows tests run in build/release-win64"
fi
# The Windows tests take the simulator, the host's monitor and the headless
# engine from build/host, as scripts/setup.sh --for-run builds them.
step "the host programs the Windows tests use (build/host: vorlan-sim, vorlan-monitor, tarnock-headless)"
if [ ! -f "$ROOT/build/host/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$ROOT/build/host" -DTARNOCK_WERROR=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
fi
cmake --build "$ROOT/build/host" -j "$JOBS" --target vorlan-sim vorlan-monitor tarnock-headless >/dev/null
step "Windows tests ($(basename "$wintests"), under Wine)"
ctest --test-dir "$wintests" --output-on-failure -j "$JOBS" --timeout 600 >"$out/.win-tests.log" 2>&1 || failed=1
grep -E 'tests passed|did not run|Skipped|Failed' "$out/.win-tests.log" | sed 's/^/  /'
if [ "$failed" != 0 ]; then
    grep -h -E 'FAIL|Failed|\*\*\*' "$out"/.*-tests.log | head -n 40 >&2
    echo "release: tests failed (build/release/.*-tests.log); nothing shipped" >&2
    exit 1
fi
rm -f "$out"/.*-tests.log

cp "$win"/release/Tarnock-*-setup.exe "$out/"
cp "$(dirname "$changes")"/*.deb "$out/"
(cd "$out" && sha256sum -- *.exe *.deb >SHA256SUMS)
echo "release: in $out:"
(cd "$out" && ls -l -- *.exe *.deb SHA256SUMS | awk '{ printf "  %-44s %9d bytes\n", $9, $5 }')
echo "release: done in $((SECONDS - start)) s"
