#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer) in
# their own build folder when needed, runs every target for SECONDS each from the seed corpora,
# and prints per target the executions and the result. Exits non-zero when any target failed.
# Usage: tools/fuzz/run.sh SECONDS [TARGET...]
#   FUZZ_BUILD     build folder (build/fuzz)
#   FUZZ_JOBS      targets run side by side (1)
#   FUZZ_ARTWORK   an artwork folder another build made, to take the seeds from
#   FUZZ_NO_BUILD  1: use the targets as built
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:?usage: tools/fuzz/run.sh SECONDS [TARGET...]}
shift
build=${FUZZ_BUILD:-$root/build/fuzz}
jobs=${FUZZ_JOBS:-1}

if ! command -v clang++ >/dev/null 2>&1; then
  echo "run.sh: clang++ is missing (Debian packages clang and libclang-rt-14-dev)" >&2
  exit 2
fi
if [ ! -f "$build/build.ninja" ]; then
  # Light optimisation and line tables only: the build is most of a short run's time.
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None \
    "-DCMAKE_CXX_FLAGS=-O1 -gline-tables-only" "-DCMAKE_C_FLAGS=-O1 -gline-tables-only" \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DFELLUMBRA_FUZZ=ON \
    "-DFELLUMBRA_FUZZ_ARTWORK_DIR=${FUZZ_ARTWORK:-}" >/dev/null || exit 2
fi
if [ "${FUZZ_NO_BUILD:-0}" != 1 ]; then
  cmake --build "$build" --target fuzz_all --parallel "$(nproc)" >"$build/fuzz_build.log" 2>&1 || {
    tail -30 "$build/fuzz_build.log" >&2
    echo "run.sh: the fuzz build failed" >&2
    exit 2
  }
fi

if [ $# -gt 0 ]; then targets=("$@"); else read -r -a targets < <(tr ';' ' ' <"$build/fuzz_targets.txt"); fi
logs="$build/fuzz_logs"
mkdir -p "$logs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# A hang is an input that takes 20 s of processor time (the targets measure it themselves, so
# the verdict does not depend on how many targets share the cores). libFuzzer's wall-clock
# timeout only catches an input that waits without working: it allows each target's share of
# the cores for a minute of processor time.
cores=$(nproc)
share=$(( (jobs < ${#targets[@]} ? jobs : ${#targets[@]}) ))
share=$(( (share + cores - 1) / cores ))
wall_timeout=$(( 60 * (share > 1 ? share : 1) ))

# One target: new inputs go to the working corpus, the seeds stay as generated. Writes the
# target's result line.
run_one() {
  local t=$1 corpus="$build/fuzz_corpus/$1" rc execs what result
  mkdir -p "$corpus"
  "$build/tests/fuzz/$t" -max_total_time="$seconds" -timeout="$wall_timeout" -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$logs/$t-" "$corpus" "$build/fuzz_seeds/$t" >"$logs/$t.log" 2>&1
  rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$t.log" | tail -1)
  if [ "$rc" -eq 0 ]; then
    result="ok"
  else
    what=$(grep -m1 -E "ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error|of processor time|SUMMARY" "$logs/$t.log" || true)
    result="FAILED (exit $rc) ${what:-see $logs/$t.log}"
  fi
  printf '%-26s %12s  %s\n' "$t" "${execs:-?}" "$result" >"$logs/$t.result"
}

running=0
for t in "${targets[@]}"; do
  rm -f "$logs/$t.result"
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

failed=0
printf '%-26s %12s  %s\n' target executions result
for t in "${targets[@]}"; do
  if [ -f "$logs/$t.result" ]; then cat "$logs/$t.result"; else printf '%-26s %12s  %s\n' "$t" "?" "FAILED (no result)"; fi
  grep -q " ok$" "$logs/$t.result" 2>/dev/null || failed=1
done
exit $failed
