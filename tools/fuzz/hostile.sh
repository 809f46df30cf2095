#!/usr/bin/env bash
# The hostile end-to-end cases that concern how the process ends (a killed X server under /s and
# /t, the saver's window and the about box destroyed by another client) and the hostile settings
# files, run with the saver built with AddressSanitizer and UndefinedBehaviorSanitizer (the fuzz
# build folder), under a fresh virtual display. A sanitizer report fails the case. Leak checking
# is off for these runs: the display and audio libraries keep allocations until exit.
# Usage: tools/fuzz/hostile.sh   (FUZZ_BUILD sets the build folder, FUZZ_NO_BUILD=1 uses it as built)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${FUZZ_BUILD:-$root/build/fuzz}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None \
    "-DCMAKE_CXX_FLAGS=-O1 -gline-tables-only" "-DCMAKE_C_FLAGS=-O1 -gline-tables-only" \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DFELLUMBRA_FUZZ=ON >/dev/null
fi
if [ "${FUZZ_NO_BUILD:-0}" != 1 ]; then
  cmake --build "$build" --target hostile_test --parallel "$(nproc)" >"$build/hostile_build.log" 2>&1 || {
    tail -30 "$build/hostile_build.log" >&2
    echo "hostile.sh: the sanitizer build failed" >&2
    exit 2
  }
fi
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LIBGL_ALWAYS_SOFTWARE=1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/config"
start=$(date +%s)
HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  "$build/tests/hostile/hostile_test" \
  --gtest_filter='Hostile.LostDisplayOrWindowEndsTheRunCleanly:Hostile.AboutBoxDestroyedByAnotherClientEndsTheDialogs:Hostile.HostileSettingsFilesAreRefusedAndLeftAlone'
echo "hostile.sh: passed in $(( $(date +%s) - start )) s"
