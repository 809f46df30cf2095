#!/usr/bin/env bash
# The world soak under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer: assembly,
# then FRAMES frames (100,000 unless given) with every effect on, on the recording device. Builds
# the sanitizer build (the fuzz build folder) when needed; prints the heap figures and the time.
# Usage: tools/fuzz/soak.sh [FRAMES]   (FUZZ_BUILD sets the build folder)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
frames=${1:-100000}
build=${FUZZ_BUILD:-$root/build/fuzz}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DFELLUMBRA_FUZZ=ON >/dev/null
fi
cmake --build "$build" --target soak_test --parallel "$(nproc)" >/dev/null
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
start=$(date +%s)
FELLUMBRA_SOAK_FRAMES=$frames "$build/tests/fuzz/soak_test"
echo "soak.sh: $frames frames passed in $(( $(date +%s) - start )) s"
