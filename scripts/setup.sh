#!/bin/bash
# Makes a Debian 12 machine (as root) ready for this project and builds it.
# Idempotent: installed packages and a finished Wine prefix are left alone.
#   scripts/setup.sh [--no-build] [--win64] [--for-run]
# Builds build/host, build/tsan, build/asan (AddressSanitizer and
# UndefinedBehaviorSanitizer under clang, with the fuzz targets) and build/win
# (32-bit Windows). Where this machine cannot run 32-bit programs (or with
# --win64) it also builds build/win64, the same Windows tree as 64-bit, whose
# tests run under Wine here. --for-run builds only what scripts/run.sh needs:
# the simulator and the programs of the Windows tree that runs here.
# TARNOCK_WINEPREFIX overrides the prefix (default: <repo>/build/wine).
# Each long step prints a line as it starts and one with its time as it ends,
# also to file descriptor TARNOCK_PROGRESS_FD when that is set.
set -euo pipefail

build=1
win64=0
for_run=0
for arg in "$@"; do
    case "$arg" in
        --no-build) build=0 ;;
        --win64) win64=1 ;;
        --for-run) for_run=1 ;;
        -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
        *) echo "setup.sh: unknown option $arg" >&2; exit 2 ;;
    esac
done

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${TARNOCK_JOBS:-2}"

# step WHAT: announces a long step; step_done: says it ended and how long it took.
say()
{
    echo "$*"
    if [ -n "${TARNOCK_PROGRESS_FD:-}" ]; then
        echo "$*" >&"$TARNOCK_PROGRESS_FD"
    fi
}
step()
{
    step_what="$1"
    step_start=$SECONDS
    say "setup: $step_what ..."
}
step_done()
{
    say "setup: $step_what: done in $((SECONDS - step_start)) s"
}

# 1. Packages.
packages=(wine wine32:i386 wine64 mingw-w64 mingw-w64-tools libwine-dev fonts-wine xvfb xauth
          googletest libgtest-dev cmake g++ imagemagick clang-14 libclang-rt-14-dev llvm-14
          libmodbus-dev libmosquitto-dev mosquitto mosquitto-clients mbpoll openssl iproute2 tshark
          nsis dpkg-dev lintian man-db build-essential debhelper pkgconf mmdebstrap)
missing=()
for p in "${packages[@]}"; do
    if ! dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed'; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    step "installing ${#missing[@]} packages (${missing[*]})"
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
    step_done
fi

# 2. The project's Wine prefix.
. "$ROOT/scripts/wine-env.sh"
if [ ! -f "$WINEPREFIX/.tarnock-prefix-ready" ]; then
    step "making the Wine prefix $WINEPREFIX"
    tarnock_make_prefix
    step_done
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
# tree NAME TARGETS CMAKE-ARGS...: configures build/NAME and builds TARGETS
# ("all" for everything).
tree()
{
    local name="$1" targets="$2"
    shift 2
    step "building build/$name"
    cmake -S "$ROOT" -B "$ROOT/build/$name" -DTARNOCK_WERROR=ON "$@"
    # shellcheck disable=SC2086
    cmake --build "$ROOT/build/$name" -j "$JOBS" --target $targets
    step_done
}
host_args=(-DCMAKE_BUILD_TYPE=Debug -DTARNOCK_PRODUCT_EXE="$ROOT/build/win/bin/Tarnock.exe")
win_args=(-DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release)
win64_args=(-DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release)
[ "$TARNOCK_WINE32_RUNS" = 1 ] || echo "setup: this machine runs no 32-bit programs: Windows programs run from build/win64"

if [ "$for_run" -eq 1 ]; then
    tree host vorlan-sim "${host_args[@]}"
    if [ "$TARNOCK_WINE32_RUNS" = 1 ]; then
        tree win "Tarnock uidriver" "${win_args[@]}"
    else
        tree win64 "Tarnock uidriver" "${win64_args[@]}"
    fi
    exit 0
fi

tree host all "${host_args[@]}"
tsan=-fsanitize=thread
tree tsan all -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="$tsan" -DCMAKE_C_FLAGS="$tsan" \
    -DCMAKE_EXE_LINKER_FLAGS="$tsan"
# clang, for libFuzzer; the library code carries the fuzzers' coverage hooks.
asan="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
tree asan all -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DTARNOCK_FUZZ=ON -DCMAKE_CXX_FLAGS="$asan -fsanitize=fuzzer-no-link" \
    -DCMAKE_C_FLAGS="$asan -fsanitize=fuzzer-no-link" -DCMAKE_EXE_LINKER_FLAGS="$asan"
tree win all "${win_args[@]}"
if [ "$win64" -eq 1 ] || [ "$TARNOCK_WINE32_RUNS" != 1 ]; then
    tree win64 all "${win64_args[@]}"
fi
echo "setup: build done"
