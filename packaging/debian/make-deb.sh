#!/bin/bash
# Makes the Debian package vorlan-tools_<version>_amd64.deb from a built host
# tree: vorlan-sim, vorlan-monitor and vorlan-gateway with its systemd unit
# and an example configuration; the Wireshark dissector; a man page for each
# program.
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
mkdir -p "$stage/DEBIAN" "$stage/usr/bin" "$stage/usr/share/man/man1" "$stage/usr/share/doc/$pkg/examples"

programs=(vorlan-sim vorlan-monitor vorlan-gateway)
for p in "${programs[@]}"; do
    src="$tree/bin/$p"
    [ -x "$src" ] || { echo "make-deb.sh: $src is not built" >&2; exit 1; }
    install -m 0755 "$src" "$stage/usr/bin/$p"
    # As dh_strip does: no symbols, no compiler notes.
    strip --strip-unneeded --remove-section=.comment --remove-section=.note "$stage/usr/bin/$p"
    gzip -9n <"$ROOT/packaging/man/$p.1" >"$stage/usr/share/man/man1/$p.1.gz"
done
# Installed, not enabled: the administrator enables it after writing the
# line's configuration (systemctl enable reloads systemd itself).
install -D -m 0644 "$ROOT/packaging/systemd/vorlan-gateway.service" "$stage/lib/systemd/system/vorlan-gateway.service"
install -m 0644 "$ROOT/packaging/systemd/vorlan-gateway.conf" "$stage/usr/share/doc/$pkg/examples/vorlan-gateway.conf"
# Wireshark's global Lua plugin folder: every user's Wireshark and tshark
# load it.
install -D -m 0644 "$ROOT/plugins/wireshark/vorlan.lua" \
    "$stage/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/wireshark/plugins/vorlan.lua"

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
} >"$stage/DEBIAN/control"
(cd "$stage" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum) \
    >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

deb="$out/${pkg}_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
