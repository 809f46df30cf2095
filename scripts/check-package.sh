#!/usr/bin/env bash
# Builds the Debian package, removes the build packages again, installs the package with dpkg on
# the system that is left, checks the installed program, removes the package and checks that
# nothing of it is left. Meant for a new machine (run as root): it installs and purges packages.
# Usage: scripts/check-package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/pkg}
[[ $(id -u) -eq 0 ]] || { echo "check-package: run it as root on a machine of its own" >&2; exit 2; }
export DEBIAN_FRONTEND=noninteractive

before=$(mktemp); after=$(mktemp); files=$(mktemp)
trap 'rm -f "$before" "$after" "$files"' EXIT
apt-get update -qq
dpkg-query -W -f='${Package}\n' | sort >"$before"

scripts/deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFELLUMBRA_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" --parallel "$(nproc)"
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/fellumbra_*.deb)
echo "check-package: $deb, $(stat -c %s "$deb") bytes"
dpkg-deb -f "$deb" Package Version Depends

# Back to the packages the machine had before the build.
dpkg-query -W -f='${Package}\n' | sort >"$after"
mapfile -t added < <(comm -13 "$before" "$after")
echo "check-package: purging the ${#added[@]} packages the build installed"
apt-get purge -y -qq --autoremove "${added[@]}" >/dev/null

echo "check-package: dpkg -i"
if ! dpkg -i "$deb"; then
  echo "check-package: dpkg -i lacks the dependencies; apt-get -f install brings them"
  apt-get install -y -qq -f --no-install-recommends >/dev/null
fi
[[ $(dpkg-query -W -f='${db:Status-Abbrev}' fellumbra) == "ii " ]] || { echo "check-package: not installed" >&2; exit 1; }
missing=$(ldd /usr/libexec/xscreensaver/fellumbra | grep 'not found' || true)
[[ -z $missing ]] || { echo "check-package: libraries missing: $missing" >&2; exit 1; }
help=$(fellumbra --help)
echo "$help"
for option in --root --window-id --delay --rain --no-rain --leaves --no-leaves --no-reflection --clock --no-clock \
              --12h --fps --sound --volume; do
  grep -q -- "$option" <<<"$help" || { echo "check-package: --help does not name $option" >&2; exit 1; }
done
fellumbra --version

dpkg -L fellumbra >"$files"
echo "check-package: dpkg -r"
dpkg -r fellumbra
left=()
while read -r f; do
  [[ $f == /. || $f == /usr || $f == /usr/bin || $f == /usr/libexec || $f == /usr/share || $f == /usr/share/man ||
     $f == /usr/share/man/man6 || $f == /usr/share/applications || $f == /usr/share/icons ]] && continue
  [[ -e $f || -L $f ]] && left+=("$f")
done <"$files"
status=$(dpkg-query -W -f='${db:Status-Abbrev}' fellumbra 2>/dev/null || true)
if ((${#left[@]})) || [[ $status == ii* || $status == rc* ]] || ls /var/lib/dpkg/info/fellumbra.* >/dev/null 2>&1; then
  echo "check-package: left behind: ${left[*]} (status '$status')" >&2
  exit 1
fi
echo "check-package: installed, ran and removed cleanly; nothing left"
