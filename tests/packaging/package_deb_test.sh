#!/bin/bash
# The Debian package, built as scripts/release.sh builds it (scripts/build-deb.sh:
# dpkg-buildpackage on an export) but from the working tree's tracked and
# unignored files, so that uncommitted work is what is tested. Then, each
# scenario in a fresh copy of a scratch Debian 12 root, with commands run in
# it by chroot:
#   install  apt-get install ./vorlan-tools_*.deb: dpkg -L is the expected
#            list, the conffiles and their modes, each program's --help and
#            --version, the man pages' version and date (the changelog's),
#            the libraries a program loads come from its dependencies, the
#            unit is there and not enabled, the example instance's
#            ExecStartPre command passes; the debug symbols; reinstalling
#            (dpkg's upgrade path) restarts the running instances, apt-get
#            remove stops them, apt-get purge leaves the root as it was;
#   upgrade  from the real 1.1.0 package, without 1.1.0's settings, with them
#            and an enabled vorlan-gateway.service, and with them alone: the
#            old unit is stopped before the upgrade, the settings and login
#            move to the instance "default" (enabled and started where the
#            old unit was enabled), and purge leaves the root as it was.
# lintian -I --pedantic on the packages: no error, no warning.
# systemd does not run in the root: the maintainer scripts are checked with a
# stub systemctl that logs its calls (and /run/systemd/system, so that they
# act as under systemd), and by the files they leave.
# Made once and kept in build/package-cache (delete it to make them anew):
# the root (mmdebstrap, Debian 12 with the package's libraries, so that
# installing needs no download) and the 1.1.0 package (commit d9b0eaf's own
# make-deb.sh on its own build).
#   tests/packaging/package_deb_test.sh WORK-DIR [CHANGES]
# With CHANGES (a .changes file of scripts/build-deb.sh), its packages are
# tested instead: scripts/release.sh tests the ones it ships.
# Exit 77 (skipped) when not run as root, which chroot and the root need.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
mkdir -p "$1"
work="$(cd "$1" && pwd)"
cache="$ROOT/build/package-cache"
JOBS="${TARNOCK_JOBS:-2}"
OLD_COMMIT=d9b0eafba32e37daf2ef546a7ace3490714ba839
OLD_VERSION=1.1.0

if [ "$(id -u)" != 0 ]; then
    echo "SKIP: the package test needs root (chroot, a Debian root)"
    exit 77
fi

failures=0
pass() { echo "PASS: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
step_start=$SECONDS
step() { echo "== $* (at $((SECONDS - step_start)) s)"; }

version="$(dpkg-parsechangelog -l "$ROOT/packaging/debian/changelog" -S Version)"
release_date="$(date -u -d "$(dpkg-parsechangelog -l "$ROOT/packaging/debian/changelog" -S Date)" +%F)"
programs=(vorlan-sim vorlan-monitor vorlan-gateway)
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"

# --- What is made once -------------------------------------------------------

mkdir -p "$cache"
# The root: its recipe is kept beside it, and a changed recipe makes it anew.
base="$cache/bookworm"
recipe="mmdebstrap --variant=apt --mode=root --include=libmodbus5,libmosquitto1 bookworm
deb http://deb.debian.org/debian bookworm main
deb http://deb.debian.org/debian bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main"
if [ ! -d "$base" ] || [ "$(cat "$cache/bookworm.recipe" 2>/dev/null)" != "$recipe" ]; then
    step "making the Debian 12 root $base (once)"
    rm -rf "$base" "$base.new" "$cache/bookworm.recipe"
    mapfile -t r <<<"$recipe"
    # shellcheck disable=SC2086
    if ! ${r[0]} "$base.new" "${r[@]:1}" >"$cache/mmdebstrap.log" 2>&1; then
        tail -n 20 "$cache/mmdebstrap.log"
        echo "FAIL: mmdebstrap (see $cache/mmdebstrap.log)"
        exit 1
    fi
    mv "$base.new" "$base"
    echo "$recipe" >"$cache/bookworm.recipe"
fi

# The 1.1.0 package, as its release made it.
old_deb="$cache/vorlan-tools_${OLD_VERSION}_$(dpkg --print-architecture).deb"
if [ ! -f "$old_deb" ]; then
    step "making the $OLD_VERSION package from $OLD_COMMIT (once)"
    old="$cache/old"
    rm -rf "$old"
    mkdir -p "$old/src"
    git -C "$ROOT" archive "$OLD_COMMIT" | tar -x -C "$old/src"
    if ! (
        export DEB_BUILD_MAINT_OPTIONS=hardening=+all
        cmake -S "$old/src" -B "$old/build" -DTARNOCK_WERROR=ON -DCMAKE_BUILD_TYPE= \
            -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
            -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
            -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" &&
            cmake --build "$old/build" -j "$JOBS" --target "${programs[@]}" &&
            "$old/src/packaging/debian/make-deb.sh" "$old/build" "$cache"
    ) >"$cache/old.log" 2>&1; then
        tail -n 20 "$cache/old.log"
        echo "FAIL: the $OLD_VERSION package could not be made (see $cache/old.log)"
        exit 1
    fi
    rm -rf "$old"
fi

# --- The package ---------------------------------------------------------------

if [ -n "${2:-}" ]; then
    changes="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
else
    step "dpkg-buildpackage from the working tree (scripts/build-deb.sh --worktree)"
    changes="$("$ROOT/scripts/build-deb.sh" --worktree "$work/deb")" || { echo "FAIL: the package build"; exit 1; }
fi
arch="$(dpkg --print-architecture)"
deb="$(dirname "$changes")/vorlan-tools_${version}_$arch.deb"
dbgsym="$(dirname "$changes")/vorlan-tools-dbgsym_${version}_$arch.deb"
[ -f "$deb" ] && [ -f "$dbgsym" ] && pass "packages $(basename "$deb") and $(basename "$dbgsym")" ||
    fail "no such packages beside $changes"

step "lintian -I --pedantic"
lintian -I --pedantic "$changes" 2>&1 | grep -v '^running with root privileges' >"$work/lintian.txt"
sed 's/^/lintian: /' "$work/lintian.txt"
if grep -q -E '^[EW]:' "$work/lintian.txt"; then
    fail "lintian: $(grep -c -E '^[EW]:' "$work/lintian.txt") errors or warnings"
else
    pass "lintian -I --pedantic on $(basename "$changes"): no error, no warning"
fi

# --- The root and what runs in it --------------------------------------------

R="$work/root"
# fresh_root: a new copy of the root, with the systemctl stub.
fresh_root()
{
    rm -rf "$R"
    cp -a "$base" "$R"
    mkdir -p "$R/run/systemd/system" "$R/run/systemctl-stub" "$R/etc/systemd/system/multi-user.target.wants"
    cat >"$R/usr/bin/systemctl" <<'STUB'
#!/bin/sh
# The package test's systemctl: logs each call as its verb and units (the
# options left out); is-enabled looks for the unit's links, is-active in
# /run/systemctl-stub/active.
verb=
units=
for a in "$@"; do
    case "$a" in
        -*) ;;
        *) if [ -z "$verb" ]; then verb="$a"; else units="$units $a"; fi ;;
    esac
done
echo "$verb$units" >>/run/systemctl-stub/calls
units="${units# }"
case "$verb" in
    is-enabled)
        if ls /etc/systemd/system/*.wants/"$units" >/dev/null 2>&1; then echo enabled; exit 0; fi
        echo disabled
        exit 1 ;;
    is-active)
        grep -q -x -F "$units" /run/systemctl-stub/active 2>/dev/null && exit 0
        exit 3 ;;
esac
exit 0
STUB
    chmod 0755 "$R/usr/bin/systemctl"
    : >"$R/run/systemctl-stub/calls"
    : >"$R/run/systemctl-stub/active"
    mkdir -p "$R/tmp/debs"
    cp "$deb" "$old_deb" "$R/tmp/debs/"
}
in_root() { chroot "$R" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
apt_root() { in_root env DEBIAN_FRONTEND=noninteractive apt-get -y -o Dpkg::Use-Pty=0 "$@" >>"$work/apt.log" 2>&1; }
# listing: everything in the root but what apt, dpkg and the stub keep of
# their own, and the packages copied in.
listing()
{
    (cd "$R" && find . \( -path ./var/lib/dpkg -o -path ./var/lib/apt -o -path ./var/cache/apt -o -path ./var/log \
        -o -path ./run/systemctl-stub -o -path ./tmp/debs \) -prune -o -printf '%y %m %u:%g %p\n' | sort)
}
# actions: what the maintainer scripts asked of systemd since the last call,
# its queries left out, one a line.
actions()
{
    grep -v -E '^(is-enabled|is-active) ' "$R/run/systemctl-stub/calls" | tr '\n' ';'
    : >"$R/run/systemctl-stub/calls"
}
# instance_check NAME CREDENTIALS-FILE: the unit's ExecStartPre for instance
# NAME, with its credential where systemd would put it.
instance_check()
{
    local cmd credir="/run/credentials/vorlan-gateway@$1.service"
    cmd="$(sed -n 's/^ExecStartPre=//p' "$R/lib/systemd/system/vorlan-gateway@.service")"
    cmd="${cmd//%i/$1}"
    cmd="${cmd//\$\{CREDENTIALS_DIRECTORY\}/$credir}"
    mkdir -p "$R$credir"
    cp "$R$2" "$R$credir/mqtt"
    # shellcheck disable=SC2086
    in_root $cmd >"$work/instance.out" 2>&1
    local rc=$?
    rm -rf "$R/run/credentials"
    return "$rc"
}
# purged: apt-get purge, then the root is as before.
purged()
{
    apt_root purge vorlan-tools || fail "$1: apt-get purge failed (see $work/apt.log)"
    listing >"$work/after.txt"
    if diff -u "$work/before.txt" "$work/after.txt" >"$work/left.diff"; then
        pass "$1: apt-get purge leaves the root as it was"
    else
        fail "$1: apt-get purge left or took: $(grep '^[-+][a-z]' "$work/left.diff" | tr '\n' ' ')"
    fi
    in_root dpkg -s vorlan-tools >/dev/null 2>&1 && fail "$1: dpkg still knows vorlan-tools after the purge"
}

# --- Install, reinstall, remove, purge ----------------------------------------

step "install"
fresh_root
listing >"$work/before.txt"
apt_root install /tmp/debs/"$(basename "$deb")" && pass "apt-get install ./$(basename "$deb")" ||
    fail "apt-get install: $(tail -n 3 "$work/apt.log")"
[ "$(actions)" = "daemon-reload;" ] && pass "install: systemd reloaded, nothing enabled or started" ||
    fail "install asked systemd for: $(actions)"
for f in $(cd "$R" && find etc/systemd -name 'vorlan-gateway*'); do fail "install enabled $f"; done

# dpkg -L: the files, exactly.
expected="/etc/vorlan-gateway/example.conf
/etc/vorlan-gateway/example.credentials
/lib/systemd/system/vorlan-gateway@.service
/usr/bin/vorlan-gateway
/usr/bin/vorlan-monitor
/usr/bin/vorlan-sim
/usr/lib/$multiarch/wireshark/plugins/vorlan.lua
/usr/share/doc/vorlan-tools/changelog.gz
/usr/share/doc/vorlan-tools/copyright
/usr/share/lintian/overrides/vorlan-tools
/usr/share/man/man1/vorlan-gateway.1.gz
/usr/share/man/man1/vorlan-monitor.1.gz
/usr/share/man/man1/vorlan-sim.1.gz"
listed="$(in_root dpkg -L vorlan-tools | while read -r f; do [ -d "$R$f" ] || echo "$f"; done | sort)"
[ "$listed" = "$expected" ] && pass "dpkg -L: $(wc -l <<<"$listed") files, as expected" ||
    fail "dpkg -L differs: $(diff <(echo "$expected") <(echo "$listed") | grep '^[<>]' | tr '\n' ' ')"
conffiles="$(in_root dpkg-query -W -f='${Conffiles}\n' vorlan-tools | awk 'NF { print $1 }' | sort | tr '\n' ' ')"
[ "$conffiles" = "/etc/vorlan-gateway/example.conf /etc/vorlan-gateway/example.credentials " ] &&
    pass "conffiles: $conffiles" || fail "conffiles: $conffiles"
[ "$(stat -c '%a %U:%G' "$R/etc/vorlan-gateway/example.credentials")" = "600 root:root" ] &&
    pass "example.credentials: 0600 root" ||
    fail "example.credentials: $(stat -c '%a %U:%G' "$R/etc/vorlan-gateway/example.credentials")"
# Where this system's Wireshark looks for every user's Lua plugins.
lua_dir="$(tshark -G folders 2>/dev/null | sed -n 's/^Global Lua Plugins:[[:space:]]*//p')"
[ "$lua_dir" = "/usr/lib/$multiarch/wireshark/plugins" ] && pass "the dissector is in Wireshark's global Lua folder" ||
    fail "Wireshark's global Lua folder is \"$lua_dir\""

for p in "${programs[@]}"; do
    if out="$(in_root "$p" --help 2>&1)" && [[ "$out" == usage:* ]]; then
        pass "$p --help in the root"
    else
        fail "$p --help: $(head -n 2 <<<"$out")"
    fi
    out="$(in_root "$p" --version 2>&1)"
    [ "$out" = "$p $version" ] && pass "$p --version: $out" || fail "$p --version gave \"$out\""
    page="$R/usr/share/man/man1/$p.1.gz"
    th="$(zcat "$page" | head -n 1)"
    [[ "$th" == *"\"$release_date\" \"vorlan-tools $version\""* ]] &&
        pass "$p.1: version $version and the changelog's date $release_date" || fail "$p.1: $th"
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
    for lib in $(in_root ldd "/usr/bin/$p" | awk -v needed="$needed" \
                 'BEGIN { n = split(needed, l, "\n"); for (i = 1; i <= n; i++) want[l[i]] = 1 }
                  $3 ~ /^\// && ($1 in want) { print $3 }'); do
        owner="$({ in_root dpkg -S "$lib" || in_root dpkg -S "$(in_root readlink -f "$lib")"; } 2>/dev/null |
                 head -n 1 | cut -d: -f1)"
        if [ -n "$owner" ] && [[ ", $depends," == *", $owner "* || ", $depends," == *", $owner,"* ]]; then
            pass "$p: $(basename "$lib") from $owner, a dependency"
        else
            fail "$p: $lib (package ${owner:-unknown}) is not among the dependencies"
        fi
    done
done

# The programs ship stripped; their symbols are in the -dbgsym package under
# their build ids.
dpkg-deb -c "$dbgsym" | awk '{ print $NF }' >"$work/dbgsym.txt"
for p in "${programs[@]}"; do
    id="$(readelf -n "$R/usr/bin/$p" | sed -n 's/.*Build ID: *//p')"
    if [ -n "$id" ] && ! readelf -S "$R/usr/bin/$p" | grep -q '\.debug_info' &&
        grep -q -x -F "./usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" "$work/dbgsym.txt"; then
        pass "$p: stripped, its symbols in $(basename "$dbgsym") (build id $id)"
    else
        fail "$p: build id \"$id\", not stripped or no symbols in $(basename "$dbgsym")"
    fi
done

# The unit: the example instance's check, as systemd would run it.
[ -f "$R/lib/systemd/system/vorlan-gateway@.service" ] && pass "the unit vorlan-gateway@.service is installed" ||
    fail "no /lib/systemd/system/vorlan-gateway@.service"
# systemd's own reading of the unit: the root has no systemd (so no targets
# to start it in), and only what it says of the unit's file counts.
if command -v systemd-analyze >/dev/null; then
    systemd-analyze verify --root="$R" --man=no vorlan-gateway@example.service >"$work/verify.txt" 2>&1
    if grep -q 'vorlan-gateway@\.service:[0-9]' "$work/verify.txt"; then
        fail "systemd-analyze verify: $(grep 'vorlan-gateway@\.service:[0-9]' "$work/verify.txt" | tr '\n' ' ')"
    else
        pass "systemd-analyze verify finds nothing wrong in the unit"
    fi
fi
if instance_check example /etc/vorlan-gateway/example.credentials && grep -q "configuration ok" "$work/instance.out" &&
    grep -q "device = /dev/serial/by-id/" "$work/instance.out"; then
    pass "vorlan-gateway@example's ExecStartPre passes on the example conffiles"
else
    fail "vorlan-gateway@example's ExecStartPre: $(tr '\n' ' ' <"$work/instance.out")"
fi

# Reinstalling runs dpkg's upgrade path: running instances are restarted on
# the new program, none stopped first.
echo "vorlan-gateway@line1.service" >"$R/run/systemctl-stub/active"
apt_root install --reinstall /tmp/debs/"$(basename "$deb")" || fail "apt-get install --reinstall failed"
got="$(actions)"
[ "$got" = "daemon-reload;try-restart vorlan-gateway@*.service;" ] &&
    pass "upgrade: systemd reloaded, the running instances restarted ($got)" || fail "upgrade asked systemd for: $got"

apt_root remove vorlan-tools || fail "apt-get remove failed"
got="$(actions)"
[ "$got" = "stop vorlan-gateway@*.service;daemon-reload;" ] &&
    pass "apt-get remove: the instances stopped, systemd reloaded ($got)" || fail "apt-get remove asked systemd for: $got"
[ ! -e "$R/usr/bin/vorlan-gateway" ] && [ ! -e "$R/lib/systemd/system/vorlan-gateway@.service" ] &&
    [ -f "$R/etc/vorlan-gateway/example.conf" ] && pass "apt-get remove: the programs and unit gone, the conffiles kept" ||
    fail "apt-get remove left the wrong files"
purged "install"

# --- Upgrades from 1.1.0 --------------------------------------------------------

# upgrade WHAT SETTINGS ENABLED: 1.1.0 installed; with SETTINGS (yes/no) an
# /etc/vorlan-gateway.conf and a login, ENABLED (yes/no) its unit enabled as
# `systemctl enable` does; then the upgrade.
upgrade()
{
    local what="$1" settings="$2" enabled="$3" got
    step "upgrade from $OLD_VERSION: $what"
    fresh_root
    listing >"$work/before.txt"
    apt_root install /tmp/debs/"$(basename "$old_deb")" || fail "$what: installing $OLD_VERSION failed"
    [ "$(in_root vorlan-gateway --version)" = "vorlan-gateway $OLD_VERSION" ] || fail "$what: $OLD_VERSION is not installed"
    if [ "$settings" = yes ]; then
        printf 'device = /dev/ttyUSB0\nstations = 0-3\nmqtt = 127.0.0.1:1883\ntopic = vorlan/a\n' \
            >"$R/etc/vorlan-gateway.conf"
        if [ "$enabled" = yes ]; then
            (umask 077 && printf 'VORLAN_MQTT_USERNAME=plant\nVORLAN_MQTT_PASSWORD="S3cret word"\n' \
                >"$R/etc/vorlan-gateway.credentials")
        fi
    fi
    if [ "$enabled" = yes ]; then
        ln -s /lib/systemd/system/vorlan-gateway.service "$R/etc/systemd/system/multi-user.target.wants/"
    fi
    cp "$R/etc/vorlan-gateway.conf" "$work/old.conf" 2>/dev/null
    : >"$R/run/systemctl-stub/calls"

    apt_root install /tmp/debs/"$(basename "$deb")" && pass "$what: apt-get install ./$(basename "$deb") over $OLD_VERSION" ||
        fail "$what: the upgrade failed: $(tail -n 3 "$work/apt.log")"
    [ "$(in_root vorlan-gateway --version)" = "vorlan-gateway $version" ] || fail "$what: $version is not installed"
    [ ! -e "$R/lib/systemd/system/vorlan-gateway.service" ] || fail "$what: the old unit is still there"
    got="$(actions)"
    local want="stop vorlan-gateway.service;daemon-reload;try-restart vorlan-gateway@*.service;"
    [ "$enabled" = yes ] && want="${want}start vorlan-gateway@default.service;"
    [ "$got" = "$want" ] && pass "$what: asked systemd for $got" || fail "$what: asked systemd for $got, not $want"

    local conf="$R/etc/vorlan-gateway/default.conf" cred="$R/etc/vorlan-gateway/default.credentials"
    local link="$R/etc/systemd/system/multi-user.target.wants/vorlan-gateway@default.service"
    if [ "$settings" = no ]; then
        [ ! -e "$conf" ] && [ ! -e "$cred" ] && pass "$what: no instance made" || fail "$what: an instance was made"
    else
        if [ -f "$conf" ] && [ ! -e "$R/etc/vorlan-gateway.conf" ] && diff <(tail -n +2 "$conf") "$work/old.conf" >/dev/null; then
            pass "$what: /etc/vorlan-gateway.conf moved to /etc/vorlan-gateway/default.conf"
        else
            fail "$what: default.conf: $(tr '\n' ';' <"$conf" 2>/dev/null); old still there: $(ls "$R/etc/vorlan-gateway.conf" 2>/dev/null)"
        fi
        local login=""
        [ "$enabled" = yes ] && login=$'username=plant\npassword=S3cret word'
        if [ "$(stat -c '%a %U:%G' "$cred" 2>/dev/null)" = "600 root:root" ] &&
            [ "$(grep -v '^#' "$cred")" = "$login" ] && [ ! -e "$R/etc/vorlan-gateway.credentials" ]; then
            pass "$what: the login in default.credentials (0600 root): $(echo "${login:-none}" | tr '\n' ' ')"
        else
            fail "$what: default.credentials $(stat -c '%a %U:%G' "$cred" 2>/dev/null): $(tr '\n' ';' <"$cred" 2>/dev/null)"
        fi
        instance_check default /etc/vorlan-gateway/default.credentials && grep -q "mqtt = 127.0.0.1:1883" "$work/instance.out" &&
            pass "$what: vorlan-gateway@default's ExecStartPre passes" ||
            fail "$what: vorlan-gateway@default's ExecStartPre: $(tr '\n' ' ' <"$work/instance.out")"
    fi
    if [ "$enabled" = yes ]; then
        [ "$(readlink "$link")" = /lib/systemd/system/vorlan-gateway@.service ] &&
            [ ! -e "$R/etc/systemd/system/multi-user.target.wants/vorlan-gateway.service" ] &&
            [ ! -L "$R/etc/systemd/system/multi-user.target.wants/vorlan-gateway.service" ] &&
            pass "$what: vorlan-gateway@default enabled in place of vorlan-gateway" ||
            fail "$what: enabled: $(ls -l "$R/etc/systemd/system/multi-user.target.wants/")"
    else
        [ ! -L "$link" ] && pass "$what: nothing enabled" || fail "$what: vorlan-gateway@default was enabled"
    fi
    purged "$what"
}
upgrade "no settings" no no
upgrade "settings with a login, enabled" yes yes
upgrade "settings alone, not enabled" yes no

rm -rf "$R"
echo "package_deb: $failures failure(s) in $((SECONDS - step_start)) s"
[ "$failures" = 0 ]
