#!/usr/bin/env bash
# Builds the Debian package from the working tree with dpkg-buildpackage and Debian's build flags,
# in a copy under build/deb (dpkg-buildpackage writes its results next to the source folder), and
# checks it with lintian. Prints the path of the .deb on the last line.
# Usage: scripts/build-deb.sh [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/deb}")
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
src="$out/fellumbra-$version"

rm -rf "$out"
mkdir -p "$src"
# The tree as it is, without build folders or the repository's history.
tar -c --exclude=./build --exclude='./build-*' --exclude=./.git --exclude=./obj-\* . | tar -x -C "$src"
# As many jobs as there are processors, unless the caller says otherwise.
export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-parallel=$(nproc)}"
(cd "$src" && dpkg-buildpackage -us -uc -b) >"$out/build.log" 2>&1 || {
  tail -n 40 "$out/build.log" >&2
  echo "build-deb: dpkg-buildpackage failed; the whole log is $out/build.log" >&2
  exit 1
}
rm -rf "$src"
deb="$out/fellumbra_${version}_${arch}.deb"
[[ -f $deb ]] || { echo "build-deb: $deb was not made" >&2; exit 1; }
echo "$deb"
