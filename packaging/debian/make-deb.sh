#!/bin/bash
# Makes the Debian package vorlan-tools_<version>_amd64.deb from a built host
# tree: vorlan-sim and vorlan-monitor; vorlan-gateway with its systemd unit
# when the tree has built it; the Wireshark dissector when the source tree
# has it; a man page for each program.
#   packaging/debian/make-deb.sh BUILD-TREE OUT-DIR
# Prints the package's path. The version is the tree's (top CMakeLists.txt).
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: make-deb.sh BUILD-TREE OUT-DIR" >&2
    exit 2
fi
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
tree="$(cd "$1" && pwd)"
mkdir -p "$2"
out="$(cd "$2" && pwd)"
here="$ROOT/packaging/debian"

version="$(sed -n 's/^#define TARNOCK_VERSION "\(.*\)"$/\1/p' "$tree/generated/tarnock_version.h")"
[ -n "$version" ] || { echo "make-deb.sh: no version in $tree/generated/tarnock_version.h" >&2; exit 1; }
arch="$(dpkg --print-architecture)"
pkg=vorlan-tools

work="$(mktemp -d "${TMPDIR:-/tmp}/make-deb.XXXXXX")"
trap 'rm -rf "$work"' EXIT
stage="$work/$pkg"
umask 022
mkdir -p "$stage/DEBIAN" "$stage/usr/bin" "$stage/usr/share/man/man1" "$stage/usr/share/doc/$pkg"

# The programs, and what comes with each when it is there.
programs=(vorlan-sim vorlan-monitor)
gateway="$(find "$tree/tools" -name vorlan-gateway -type f -perm -u+x 2>/dev/null | head -n 1)"
[ -n "$gateway" ] && programs+=(vorlan-gateway)
for p in "${programs[@]}"; do
    if [ "$p" = vorlan-gateway ]; then src="$gateway"; else src="$tree/tools/$p"; fi
    [ -x "$src" ] || { echo "make-deb.sh: $src is not built" >&2; exit 1; }
    install -m 0755 "$src" "$stage/usr/bin/$p"
    # As dh_strip does: no symbols, no compiler notes.
    strip --strip-unneeded --remove-section=.comment --remove-section=.note "$stage/usr/bin/$p"
    gzip -9n <"$ROOT/packaging/man/$p.1" >"$stage/usr/share/man/man1/$p.1.gz"
done
if [ -n "$gateway" ]; then
    # Installed, not enabled: the administrator enables it after writing the
    # line's configuration (systemctl enable reloads systemd itself).
    install -D -m 0644 "$ROOT/packaging/vorlan-gateway.service" "$stage/lib/systemd/system/vorlan-gateway.service"
fi
if [ -f "$ROOT/tools/wireshark/vorlan.lua" ]; then
    # Wireshark's global Lua plugin folder: every user's Wireshark and tshark
    # load it.
    install -D -m 0644 "$ROOT/tools/wireshark/vorlan.lua" \
        "$stage/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/wireshark/plugins/vorlan.lua"
fi

install -m 0644 "$here/copyright" "$stage/usr/share/doc/$pkg/copyright"
# A native package's changelog: this release's entry.
sed "s/@VERSION@/$version/" "$here/changelog.in" | gzip -9n >"$stage/usr/share/doc/$pkg/changelog.gz"

# Dependencies as the binaries' libraries say.
mkdir -p "$work/src/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$pkg" "$pkg" >"$work/src/debian/control"
depends="$(cd "$work/src" && dpkg-shlibdeps -O "${programs[@]/#/$stage/usr/bin/}" 2>"$work/shlibdeps.err" |
           sed -n 's/^shlibs:Depends=//p')" || { cat "$work/shlibdeps.err" >&2; exit 1; }

size="$(du -k -s --exclude=DEBIAN "$stage" | cut -f1)"
suggests="wireshark | tshark"
{
    sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@DEPENDS@/$depends/" \
        -e "s/@SIZE@/$size/" -e "s/@SUGGESTS@/$suggests/" "$here/control.in"
    [ -n "$gateway" ] && printf '%s\n' " ." " vorlan-gateway serves a line's stations over Modbus TCP and MQTT;" \
        " its systemd unit is installed but not enabled."
    [ -f "$ROOT/tools/wireshark/vorlan.lua" ] && printf '%s\n' " ." \
        " The Wireshark dissector lets Wireshark and tshark decode the" \
        " monitor's pcapng captures."
    true
} >"$stage/DEBIAN/control"
(cd "$stage" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum) \
    >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

deb="$out/${pkg}_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
