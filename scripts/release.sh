#!/bin/bash
# Makes the release from clean builds of the release trees, in build/release/:
#   Tarnock-<major>.<minor>-setup.exe   the Windows setup (NSIS, 32-bit),
#                                       from build/release-win (i686, Release)
#   vorlan-tools_<version>_<arch>.deb   the Linux tools, from build/release-host
#                                       (built with Debian's hardening flags)
#   SHA256SUMS                          over both
# The version is the one the top CMakeLists.txt sets. The package holds
# vorlan-sim, vorlan-monitor, vorlan-gateway (with its systemd unit) and the
# Wireshark dissector.
# Prints each artefact's size, lintian's verdict on the package and the time
# it took. TARNOCK_JOBS sets the build's jobs (default 2).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${TARNOCK_JOBS:-2}"
start=$SECONDS

for tool in makensis i686-w64-mingw32-g++-posix dpkg-shlibdeps lintian cmake g++; do
    if ! command -v "$tool" >/dev/null; then
        echo "release: $tool is missing: installing the project's packages"
        "$ROOT/scripts/setup.sh" --no-build
        break
    fi
done

out="$ROOT/build/release"
win="$ROOT/build/release-win"
host="$ROOT/build/release-host"
rm -rf "$out" "$win" "$host"
mkdir -p "$out"

echo "release: the Windows setup (build/release-win)"
cmake -S "$ROOT" -B "$win" -DTARNOCK_WERROR=ON -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" >"$out/.win-configure.log"
cmake --build "$win" -j "$JOBS" --target setup
cp "$win"/release/Tarnock-*-setup.exe "$out/"

echo "release: the Linux tools (build/release-host)"
# As Debian builds its packages: optimised, with debugging information
# (stripped into nothing by the packaging), hardened.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cflags="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
cmake -S "$ROOT" -B "$host" -DTARNOCK_WERROR=ON -DCMAKE_BUILD_TYPE= \
    -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
    >"$out/.host-configure.log"
targets=(vorlan-sim vorlan-monitor vorlan-gateway)
echo "release: building ${targets[*]}"
cmake --build "$host" -j "$JOBS" --target "${targets[@]}"
deb="$("$ROOT/packaging/debian/make-deb.sh" "$host" "$out")"
rm -f "$out"/.*-configure.log

echo "release: lintian $(basename "$deb")"
lintian --tag-display-limit 0 "$deb" | tee "$ROOT/build/release-lintian.txt" || true
if grep -q '^E:' "$ROOT/build/release-lintian.txt"; then
    echo "release: lintian reports errors" >&2
    exit 1
fi

(cd "$out" && sha256sum -- *.exe *.deb >SHA256SUMS)
echo "release: in $out:"
(cd "$out" && ls -l -- *.exe *.deb SHA256SUMS | awk '{ printf "  %-40s %9d bytes\n", $9, $5 }')
echo "release: done in $((SECONDS - start)) s"
