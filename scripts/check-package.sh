#!/usr/bin/env bash
# Builds the Debian package (scripts/build-deb.sh), checks it with lintian, removes the build
# packages again, installs the package with dpkg on
# the system that is left, checks the installed program, removes the package and checks that
# nothing of it is left. Meant for a new machine (run as root): it installs and purges packages.
# Usage: scripts/check-package.sh [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/deb}
[[ $(id -u) -eq 0 ]] || { echo "check-package: run it as root on a machine of its own" >&2; exit 2; }
export DEBIAN_FRONTEND=noninteractive

before=$(mktemp); after=$(mktemp); files=$(mktemp)
trap 'rm -f "$before" "$after" "$files"' EXIT
apt-get update -qq
dpkg-query -W -f='${Package}\n' | sort >"$before"

scripts/deps.sh
start=$(date +%s)
deb=$(scripts/build-deb.sh "$out" | tail -n 1)
echo "check-package: $deb, $(stat -c %s "$deb") bytes, dpkg-buildpackage in $(($(date +%s) - start)) s"
dpkg-deb -f "$deb" Package Version Depends
command -v lintian >/dev/null || apt-get install -y -qq --no-install-recommends lintian >/dev/null
echo "check-package: lintian"
lintian --fail-on error,warning "$deb"
echo "check-package: lintian --pedantic --info"
lintian --pedantic --info "$deb"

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
  # A folder stays when it holds files of other packages or another package owns it too.
  if [[ -d $f && ! -L $f ]]; then
    [[ -n $(ls -A "$f") ]] && continue
    dpkg-query -S "$f" >/dev/null 2>&1 && continue
  fi
  [[ -e $f || -L $f ]] && left+=("$f")
done <"$files"
status=$(dpkg-query -W -f='${db:Status-Abbrev}' fellumbra 2>/dev/null || true)
if ((${#left[@]})) || [[ $status == ii* || $status == rc* ]] || ls /var/lib/dpkg/info/fellumbra.* >/dev/null 2>&1; then
  echo "check-package: left behind: ${left[*]} (status '$status')" >&2
  exit 1
fi
echo "check-package: installed, ran and removed cleanly; nothing left"
