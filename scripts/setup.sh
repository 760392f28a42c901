#!/bin/bash
# Makes a Debian 12 machine (as root) ready for this project and builds it.
# Idempotent: installed packages and a finished Wine prefix are left alone.
#   scripts/setup.sh [--no-build] [--win64]
# Builds build/host, build/tsan and build/win (32-bit Windows). Where this
# machine cannot run 32-bit programs (or with --win64) it also builds
# build/win64, the same Windows tree as 64-bit, whose tests run under Wine here.
# TARNOCK_WINEPREFIX overrides the prefix (default: <repo>/build/wine).
set -euo pipefail

build=1
win64=0
for arg in "$@"; do
    case "$arg" in
        --no-build) build=0 ;;
        --win64) win64=1 ;;
        -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
        *) echo "setup.sh: unknown option $arg" >&2; exit 2 ;;
    esac
done

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${TARNOCK_JOBS:-2}"

# 1. Packages.
packages=(wine wine32:i386 wine64 mingw-w64 mingw-w64-tools libwine-dev fonts-wine xvfb xauth
          googletest libgtest-dev cmake g++ imagemagick)
missing=()
for p in "${packages[@]}"; do
    if ! dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed'; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
        echo "setup: packages are missing and this is not root" >&2
        exit 1
    fi
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y "${packages[@]}"
fi

# 2. The project's Wine prefix.
. "$ROOT/scripts/wine-env.sh"
stamp="$WINEPREFIX/.tarnock-prefix-ready"
if [ ! -f "$stamp" ]; then
    echo "setup: creating the Wine prefix $WINEPREFIX"
    # A prefix left half-made by an earlier run is made again from nothing.
    if [ -d "$WINEPREFIX" ]; then
        "$TARNOCK_WINESERVER" -k >/dev/null 2>&1 || true
        rm -rf "$WINEPREFIX"
    fi
    mkdir -p "$WINEPREFIX"
    "$TARNOCK_WINE" wineboot -i </dev/null >>"$TARNOCK_WINE_LOG" 2>&1
    # Null display driver when there is no X display; a virtual desktop under X
    # (no window manager there: frameless windows, slow hides).
    "$TARNOCK_WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d 'x11,null' /f \
        </dev/null >>"$TARNOCK_WINE_LOG" 2>&1
    "$TARNOCK_WINE" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f \
        </dev/null >>"$TARNOCK_WINE_LOG" 2>&1
    "$TARNOCK_WINE" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d 1024x768 /f \
        </dev/null >>"$TARNOCK_WINE_LOG" 2>&1
    # The registry reaches the disk when the server ends; the driver choice
    # is made when a server starts.
    "$TARNOCK_WINESERVER" -w
    grep -q '"Graphics"="x11,null"' "$WINEPREFIX/user.reg"
    touch "$stamp"
    echo "setup: Wine prefix ready"
fi

# The 64-bit loader does not pick up Wine's own TrueType fonts: without
# Marlett the title-bar buttons show as letters.
fonts="$WINEPREFIX/drive_c/windows/Fonts"
if [ -f /usr/share/wine/fonts/marlett.ttf ] && [ ! -f "$fonts/marlett.ttf" ]; then
    mkdir -p "$fonts"
    cp /usr/share/wine/fonts/marlett.ttf "$fonts/"
fi

[ "$build" -eq 1 ] || exit 0

# 3. The build trees, warnings as errors.
cmake -S "$ROOT" -B "$ROOT/build/host" -DCMAKE_BUILD_TYPE=Debug -DTARNOCK_WERROR=ON
cmake --build "$ROOT/build/host" -j "$JOBS"

cmake -S "$ROOT" -B "$ROOT/build/tsan" -DCMAKE_BUILD_TYPE=Debug -DTARNOCK_WERROR=ON \
    -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_C_FLAGS=-fsanitize=thread \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
cmake --build "$ROOT/build/tsan" -j "$JOBS"

cmake -S "$ROOT" -B "$ROOT/build/win" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DTARNOCK_WERROR=ON
cmake --build "$ROOT/build/win" -j "$JOBS"
if [ "$win64" -eq 1 ] || [ "$TARNOCK_WINE32_RUNS" != 1 ]; then
    [ "$TARNOCK_WINE32_RUNS" = 1 ] || echo "setup: this machine runs no 32-bit programs: Windows tests run in build/win64"
    cmake -S "$ROOT" -B "$ROOT/build/win64" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DTARNOCK_WERROR=ON
    cmake --build "$ROOT/build/win64" -j "$JOBS"
fi
echo "setup: build done"
