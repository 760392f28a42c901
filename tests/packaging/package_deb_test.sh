#!/bin/bash
# The Debian package of the Linux tools, made from this tree as
# scripts/release.sh makes it: installed into a scratch root with dpkg, each
# program's --help and --version run from there, each man page formatted,
# its dependencies checked against the programs' libraries, removed again
# leaving nothing, and lintian without errors.
#   tests/packaging/package_deb_test.sh BUILD-TREE
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
tree="$(cd "$1" && pwd)"
work="$tree/package-test"
rm -rf "$work"
mkdir -p "$work"

failures=0
pass() { echo "PASS: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

deb="$("$ROOT/packaging/debian/make-deb.sh" "$tree" "$work")" || { echo "FAIL: make-deb.sh"; exit 1; }
version="$(sed -n 's/^#define TARNOCK_VERSION "\(.*\)"$/\1/p' "$tree/generated/tarnock_version.h")"
echo "package: $deb"

# What must be in it: each program with its man page, the gateway's unit and
# example configuration, and the dissector.
programs=(vorlan-sim vorlan-monitor vorlan-gateway)
expected=()
for p in "${programs[@]}"; do
    expected+=("usr/bin/$p" "usr/share/man/man1/$p.1.gz")
done
expected+=(lib/systemd/system/vorlan-gateway.service usr/share/doc/vorlan-tools/examples/vorlan-gateway.conf)
# Where this system's Wireshark looks for every user's Lua plugins.
lua_dir="$(tshark -G folders 2>/dev/null | sed -n 's/^Global Lua Plugins:[[:space:]]*\///p')"
lua_dir="${lua_dir:-usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/wireshark/plugins}"
expected+=("$lua_dir/vorlan.lua")

# A scratch root with an empty package database.
R="$work/root"
mkdir -p "$R/var/lib/dpkg/info" "$R/var/lib/dpkg/updates" "$R/var/lib/dpkg/triggers"
: >"$R/var/lib/dpkg/status"
: >"$R/var/lib/dpkg/available"
listing() { (cd "$R" && find . -path ./var/lib/dpkg -prune -o -print | sort); }
listing >"$work/before.txt"
dpkg_root() { dpkg --root="$R" --log="$work/dpkg.log" "$@"; }

# Its libraries are the host's: the scratch root has no libc6 to satisfy.
if dpkg_root --force-depends -i "$deb" >"$work/install.log" 2>&1; then
    pass "dpkg -i into the scratch root"
else
    fail "dpkg -i: $(tail -n 3 "$work/install.log")"
fi
for f in "${expected[@]}"; do
    [ -e "$R/$f" ] && pass "installed $f" || fail "not installed: $f"
done
# Nothing enables the unit: no link under /etc/systemd.
if [ -d "$R/etc/systemd" ]; then
    fail "the package enables something: $(find "$R/etc/systemd" | tr '\n' ' ')"
fi
# Every program has its page and nothing else is shipped under bin.
shipped="$(cd "$R/usr/bin" 2>/dev/null && ls | tr '\n' ' ')"
[ "$shipped" = "$(printf '%s\n' "${programs[@]}" | sort | tr '\n' ' ')" ] &&
    pass "programs: $shipped" || fail "programs shipped: $shipped, expected ${programs[*]}"

for p in "${programs[@]}"; do
    bin="$R/usr/bin/$p"
    if out="$("$bin" --help 2>&1)" && [[ "$out" == usage:* ]]; then
        pass "$p --help"
    else
        fail "$p --help: $(head -n 2 <<<"$out")"
    fi
    out="$("$bin" --version 2>&1)"
    [ "$out" = "$p $version" ] && pass "$p --version: $out" || fail "$p --version gave \"$out\""
    page="$R/usr/share/man/man1/$p.1.gz"
    if text="$(MANWIDTH=80 man --warnings -l "$page" 2>"$work/man.err")" && [ ! -s "$work/man.err" ] &&
        grep -q "^NAME" <<<"$text" && grep -q "^EXAMPLES" <<<"$text" && grep -q -- "--version" <<<"$text" &&
        grep -q -E "^ *$p +- " <<<"$text"; then
        pass "man -l $p.1.gz: $(wc -l <<<"$text") lines, NAME, EXAMPLES, --version"
    else
        fail "man -l $p.1.gz: $(head -n 3 "$work/man.err") $(head -n 5 <<<"$text")"
    fi
done

# Every library a program links comes from a package it depends on (what
# those libraries need in turn, their own packages bring).
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for p in "${programs[@]}"; do
    needed="$(readelf -d "$R/usr/bin/$p" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
    for lib in $(ldd "$R/usr/bin/$p" | awk -v needed="$needed" \
                 'BEGIN { n = split(needed, l, "\n"); for (i = 1; i <= n; i++) want[l[i]] = 1 }
                  $3 ~ /^\// && ($1 in want) { print $3 }'); do
        owner="$({ dpkg -S "$lib" || dpkg -S "$(readlink -f "$lib")"; } 2>/dev/null | head -n 1 | cut -d: -f1)"
        if [ -n "$owner" ] && [[ ", $depends," == *", $owner "* || ", $depends," == *", $owner,"* ]]; then
            pass "$p: $(basename "$lib") from $owner, a dependency"
        else
            fail "$p: $lib (package ${owner:-unknown}) is not among the dependencies"
        fi
    done
done

if dpkg_root -r vorlan-tools >"$work/remove.log" 2>&1; then
    pass "dpkg -r"
else
    fail "dpkg -r: $(tail -n 3 "$work/remove.log")"
fi
listing >"$work/after.txt"
if diff -u "$work/before.txt" "$work/after.txt" >"$work/left.diff"; then
    pass "nothing left after dpkg -r"
else
    fail "dpkg -r left or took: $(grep '^[-+]\.' "$work/left.diff" | tr '\n' ' ')"
fi

# lintian: no errors; the warnings are printed.
if command -v lintian >/dev/null; then
    lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1
    sed 's/^/lintian: /' "$work/lintian.txt"
    if grep -q '^E:' "$work/lintian.txt"; then
        fail "lintian reports errors"
    else
        pass "lintian: no errors ($(grep -c '^W:' "$work/lintian.txt") warnings)"
    fi
else
    fail "lintian is not installed (scripts/setup.sh installs it)"
fi

echo "package_deb: $failures failure(s)"
[ "$failures" = 0 ]
