#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under a fresh virtual display.
# With --only FOLDER (repeatable: a folder of tests/, e.g. core or platform_d3d9) it builds and runs
# only that folder's tests, on the same virtual display, without the package and the fuzzing.
set -euo pipefail
cd "$(dirname "$0")"

only=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --only) only+=("${2:?test.sh: --only needs a folder of tests/}"); shift 2 ;;
    *) echo "usage: test.sh [--only FOLDER]..." >&2; exit 2 ;;
  esac
done
for f in "${only[@]}"; do
  [[ -f tests/$f/CMakeLists.txt ]] || { echo "test.sh: tests/$f is not a folder of tests" >&2; exit 2; }
done

scripts/deps.sh --tests

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFELLUMBRA_TESTS=ON >/dev/null
if [[ ${#only[@]} -gt 0 ]]; then
  cmake --build "$build" --parallel "$(nproc)" --target "${only[@]/#/tests_}"
  [[ " ${only[*]} " == *" packaging "* ]] && scripts/build-deb.sh build/deb >/dev/null
else
  cmake --build "$build" --parallel "$(nproc)"
  # The Debian package, built from the tree with Debian's tools and flags; the packaging tests check it.
  scripts/build-deb.sh build/deb >/dev/null
fi

# Tests run on Mesa's software renderer under their own X server, and keep the user's settings
# and temporary folders out of reach.
export LIBGL_ALWAYS_SOFTWARE=1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME="$scratch/config"
export HOME="$scratch/home"
mkdir -p "$HOME" "$XDG_CONFIG_HOME"

jobs=$(nproc)
labels=()
if [[ ${#only[@]} -gt 0 ]]; then
  pattern=$(IFS='|'; echo "${only[*]}")
  labels=(-L "^($pattern)\$")
fi
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" --timeout 600 "${labels[@]}"
[[ ${#only[@]} -gt 0 ]] && exit 0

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
