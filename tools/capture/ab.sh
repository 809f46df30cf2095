#!/usr/bin/env bash
# Compares the frame time of two builds fairly: tools/capture/ab.sh OLD NEW [-- CAPTURE-ARGS...]
# OLD and NEW are build folders (holding tools/capture/capture) or commits; a commit is checked out
# into a worktree under build/ab/ and its capture tool built there (release).
# Both builds render the same frames (the clock steps a fixed amount per frame) on the same
# settings, alternating A B A B, once per camera path and round; the script prints the median frame
# time of each build per camera and over all runs, and the ratio NEW / OLD.
# Settings (environment):
#   AB_CAMERAS "0 3 4 7"  camera paths        AB_FRAMES 150   frames per run (after 5 warm-up frames)
#   AB_ROUNDS 2           runs per camera     AB_STEP 33      clock step per frame, ms
#   AB_SIZE 1024x768      back-buffer size    AB_PREFIX ""    command put before each run, e.g. "taskset -c 0,1"
#   AB_ENV_A, AB_ENV_B ""  NAME=VALUE settings for A's or B's runs alone, e.g. AB_ENV_B="FELLUMBRA_GL=3.3"
#                         to compare the device's OpenGL paths with one build given twice
# The capture arguments default to the full load: rain and leaves 100, reflections on.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"

usage() { echo "usage: tools/capture/ab.sh OLD NEW [-- capture arguments]" >&2; exit 2; }
(($# >= 2)) || usage
old=$1 new=$2
shift 2
if (($#)); then
  [[ $1 == "--" ]] || usage
  shift
fi
extra=("$@")
((${#extra[@]})) || extra=(--set RainEnable=1 --set RainStrenght=100 --set LeafeEnable=1 --set LeafeStrenght=100
  --set WaterReflection=1)

cameras=${AB_CAMERAS:-0 3 4 7}
frames=${AB_FRAMES:-150}
rounds=${AB_ROUNDS:-2}
step=${AB_STEP:-33}
size=${AB_SIZE:-1024x768}
read -r -a prefix <<<"${AB_PREFIX:-}"
read -r -a env_a <<<"${AB_ENV_A:-}"
read -r -a env_b <<<"${AB_ENV_B:-}"

# Without a display the whole comparison runs on one virtual display of the capture size.
if [[ -z "${DISPLAY:-}" ]]; then
  export LIBGL_ALWAYS_SOFTWARE="${LIBGL_ALWAYS_SOFTWARE:-1}"
  exec xvfb-run -a -s "-screen 0 ${size}x24 -nolisten tcp" "$0" "$old" "$new" -- "${extra[@]}"
fi

# The capture tool of a build folder or of a commit (built on demand).
tool_of() {
  local what=$1
  if [[ -x "$what/tools/capture/capture" ]]; then
    echo "$(realpath "$what")/tools/capture/capture"
    return
  fi
  local commit
  commit=$(git rev-parse --verify --quiet "$what^{commit}") || {
    echo "ab.sh: '$what' is neither a build folder with a capture tool nor a commit" >&2
    return 1
  }
  local tree="$root/build/ab/${commit:0:12}"
  if [[ ! -d "$tree/src" ]]; then
    mkdir -p "$tree"
    git worktree add --detach "$tree/src" "$commit" >/dev/null 2>&1
  fi
  cmake -S "$tree/src" -B "$tree/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFELLUMBRA_TESTS=OFF >/dev/null
  cmake --build "$tree/build" --parallel "${AB_JOBS:-6}" --target capture >/dev/null
  echo "$tree/build/tools/capture/capture"
}

tool_a=$(tool_of "$old")
tool_b=$(tool_of "$new")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME="$scratch/config"
export SDL_AUDIODRIVER=dummy

# Arguments that make the clock step; an older tool without --fixed-step runs on the real clock.
clock_args() {
  if "$1" --help 2>&1 | grep -q -- --fixed-step; then
    echo "--fixed-step $step"
  else
    echo "ab.sh: $1 has no --fixed-step; it runs on the real clock" >&2
  fi
}
read -r -a clock_a <<<"$(clock_args "$tool_a")"
read -r -a clock_b <<<"$(clock_args "$tool_b")"

run() {  # tool camera env-array-name clock-args... -> median frame time of the run in ms
  local tool=$1 camera=$2
  local -n envs=$3
  shift 3
  local out
  out=$(env "${envs[@]}" "${prefix[@]}" "$tool" --size "$size" --bench "$frames" --camera "$camera" "$@" "${extra[@]}" 2>&1) || {
    echo "ab.sh: run failed: $tool" >&2
    echo "$out" >&2
    return 1
  }
  local median
  median=$(sed -n 's/^frame time: median \([0-9.]*\) ms.*/\1/p' <<<"$out")
  if [[ -z $median ]]; then
    # A tool that prints no median gives its mean.
    median=$(sed -n 's/.* fps, \([0-9.]*\) ms per frame.*/\1/p' <<<"$out")
  fi
  echo "$median"
}

median() { sort -g | awk '{v[NR]=$1} END {if (NR % 2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }

echo "A: $old ($tool_a)${AB_ENV_A:+ with $AB_ENV_A}"
echo "B: $new ($tool_b)${AB_ENV_B:+ with $AB_ENV_B}"
echo "${size}, ${frames} frames per run, step ${step} ms, ${rounds} rounds, cameras ${cameras}${AB_PREFIX:+, prefix '$AB_PREFIX'}${LP_NUM_THREADS:+, LP_NUM_THREADS=$LP_NUM_THREADS}"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; capture arguments: ${extra[*]}"
all_a=() all_b=()
for camera in $cameras; do
  ca=() cb=()
  for ((r = 0; r < rounds; r++)); do
    ca+=("$(run "$tool_a" "$camera" env_a "${clock_a[@]}")")
    cb+=("$(run "$tool_b" "$camera" env_b "${clock_b[@]}")")
  done
  ma=$(printf '%s\n' "${ca[@]}" | median)
  mb=$(printf '%s\n' "${cb[@]}" | median)
  printf 'camera %-2s  A %8.2f ms  B %8.2f ms  ratio %.3f   (runs A: %s; B: %s)\n' "$camera" "$ma" "$mb" \
    "$(awk -v a="$ma" -v b="$mb" 'BEGIN{print b/a}')" "${ca[*]}" "${cb[*]}"
  all_a+=("${ca[@]}")
  all_b+=("${cb[@]}")
done
ma=$(printf '%s\n' "${all_a[@]}" | median)
mb=$(printf '%s\n' "${all_b[@]}" | median)
printf 'median     A %8.2f ms  B %8.2f ms  ratio B/A %.3f\n' "$ma" "$mb" "$(awk -v a="$ma" -v b="$mb" 'BEGIN{print b/a}')"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
