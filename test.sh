#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under a fresh virtual display.
set -euo pipefail
cd "$(dirname "$0")"

scripts/deps.sh --tests

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFELLUMBRA_TESTS=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)"
# The Debian package, built from the tree with Debian's tools and flags; the packaging tests check it.
scripts/build-deb.sh build/deb >/dev/null

# Tests run on Mesa's software renderer under their own X server, and keep the user's settings
# and temporary folders out of reach.
export LIBGL_ALWAYS_SOFTWARE=1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME="$scratch/config"
export HOME="$scratch/home"
mkdir -p "$HOME" "$XDG_CONFIG_HOME"

jobs=$(nproc)
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" --timeout 600

# Every reader fuzzed for 15 s in a clang build with the sanitizers, side by side on all cores;
# the seeds come from the artwork the build above made. Installs clang when it is missing.
fuzz_ok=1
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || fuzz_ok=0
done
if [[ $fuzz_ok -eq 0 && $(id -u) -eq 0 ]]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev >/dev/null && fuzz_ok=1
fi
if [[ $fuzz_ok -eq 1 ]]; then
  FUZZ_BUILD=build/fuzz FUZZ_ARTWORK="$PWD/$build/artwork" FUZZ_JOBS="$jobs" tools/fuzz/run.sh 15
  # How the process ends when its display or window goes away, in the same sanitizer build.
  FUZZ_BUILD=build/fuzz tools/fuzz/hostile.sh
else
  echo "test.sh: clang is missing; the fuzz targets did not run" >&2
fi
