#!/bin/bash
# Builds the Debian package the Debian way: exports the source into
# OUT-DIR/vorlan-tools-VERSION, puts packaging/debian there as debian/ and
# runs dpkg-buildpackage -b -uc -us, which leaves vorlan-tools and
# vorlan-tools-dbgsym (.deb), .buildinfo and .changes in OUT-DIR.
#   scripts/build-deb.sh --head|--worktree OUT-DIR
# --head exports HEAD (git archive), as releases do; --worktree the working
# tree's tracked and unignored files, so that uncommitted work is built.
# Prints the .changes file's path; the build's output goes to
# OUT-DIR/build.log. TARNOCK_JOBS sets the build's jobs (default 2).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${TARNOCK_JOBS:-2}"

if [ $# -ne 2 ] || { [ "$1" != --head ] && [ "$1" != --worktree ]; }; then
    echo "usage: build-deb.sh --head|--worktree OUT-DIR" >&2
    exit 2
fi
mkdir -p "$2"
out="$(cd "$2" && pwd)"
version="$(dpkg-parsechangelog -l "$ROOT/packaging/debian/changelog" -S Version)"
src="$out/vorlan-tools-$version"
rm -rf "$src" "$out"/vorlan-tools*_"$version"_*.{deb,buildinfo,changes}
mkdir -p "$src"

if [ "$1" = --head ]; then
    git -C "$ROOT" archive --format=tar HEAD | tar -x -C "$src"
else
    (
        cd "$ROOT"
        git ls-files -z --cached --others --exclude-standard |
            while IFS= read -r -d '' f; do
                # A tracked file deleted in the working tree is not part of it.
                if [ -e "$f" ] || [ -L "$f" ]; then printf '%s\0' "$f"; fi
            done | tar --null --no-recursion -T - -cf -
    ) | tar -x -C "$src"
fi
cp -a "$src/packaging/debian" "$src/debian"

if ! (cd "$src" && DEB_BUILD_OPTIONS="parallel=$JOBS" dpkg-buildpackage -b -uc -us) >"$out/build.log" 2>&1; then
    tail -n 40 "$out/build.log" >&2
    echo "build-deb.sh: dpkg-buildpackage failed (all of it in $out/build.log)" >&2
    exit 1
fi
changes="$(ls "$out"/vorlan-tools_"$version"_*.changes)"
echo "$changes"
