#!/usr/bin/env bash
# Times the start of the real full-screen saver: tools/capture/startup.sh BUILD...
# Each BUILD is a build folder holding the fellumbra executable. Every run starts "fellumbra /s"
# with fresh settings, with the present probe preloaded, waits for its first scene frame (the
# first present after the loading picture), ends it with a key and reads the probe's times: the
# milliseconds from exec to the loading picture and to the first scene frame. A cold run has an
# empty shader cache of the renderer, the warm run after it the cache the cold run filled. The
# builds alternate, one cold and one warm run each per round.
# Settings (environment):
#   STARTUP_ROUNDS 5       rounds                  STARTUP_SIZE 1024x768   screen size
#   STARTUP_PREFIX ""      command put before each run, e.g. "taskset -c 2,3"
#   STARTUP_PROBE          the probe library (default: the first BUILD's tools/capture/libpresent_probe.so)
# The saver runs with the dummy audio driver, so its sounds are loaded as on a machine with sound.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"

(($# >= 1)) || { echo "usage: tools/capture/startup.sh BUILD..." >&2; exit 2; }
rounds=${STARTUP_ROUNDS:-5}
size=${STARTUP_SIZE:-1024x768}
read -r -a prefix <<<"${STARTUP_PREFIX:-}"

if [[ -z "${DISPLAY:-}" ]]; then
  export LIBGL_ALWAYS_SOFTWARE="${LIBGL_ALWAYS_SOFTWARE:-1}"
  exec xvfb-run -a -s "-screen 0 ${size}x24 -nolisten tcp" "$0" "$@"
fi

builds=()
for b in "$@"; do
  [[ -x "$b/fellumbra" ]] || { echo "startup.sh: $b has no fellumbra executable" >&2; exit 2; }
  builds+=("$(realpath "$b")")
done
probe=${STARTUP_PROBE:-${builds[0]}/tools/capture/libpresent_probe.so}
[[ -f $probe ]] || { echo "startup.sh: no probe library at $probe (build the present_probe target)" >&2; exit 2; }
probe=$(realpath "$probe")

scratch=$(mktemp -d)
pid=
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

run() {  # build cache-folder -> "LOADING FIRST" in ms since exec, or "- -" when no scene frame came
  local build=$1 cache=$2 home
  home=$(mktemp -d "$scratch/run.XXXX")
  mkdir -p "$home/config" "$home/tmp"
  local out=$home/probe.txt
  env HOME="$home" XDG_CONFIG_HOME="$home/config" TMPDIR="$home/tmp" SDL_AUDIODRIVER=dummy \
    MESA_SHADER_CACHE_DIR="$cache" "${prefix[@]}" \
    env LD_PRELOAD="$probe" PRESENT_PROBE_OUT="$out" "$build/fellumbra" /s >/dev/null 2>&1 &
  pid=$!
  local waited=0
  while ((waited < 600)) && ! grep -qs '^present 2 ' "$out" && kill -0 "$pid" 2>/dev/null; do
    sleep 0.1
    waited=$((waited + 1))
  done
  xdotool mousemove 500 380 key space >/dev/null 2>&1 || true
  for ((i = 0; i < 100; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
  local loading first
  loading=$(awk '$2 == 1 {print $3}' "$out" 2>/dev/null)
  first=$(awk '$2 == 2 {print $3}' "$out" 2>/dev/null)
  echo "${loading:--} ${first:--}"
  rm -rf "$home"
}

median() { grep -v '^-$' | sort -g | awk '{v[NR]=$1} END {if (NR == 0) print "-"; else if (NR % 2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }

echo "${size}, ${rounds} rounds${STARTUP_PREFIX:+, prefix '$STARTUP_PREFIX'}${LP_NUM_THREADS:+, LP_NUM_THREADS=$LP_NUM_THREADS}"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
declare -A results
for ((r = 0; r < rounds; r++)); do
  for i in "${!builds[@]}"; do
    cache=$(mktemp -d "$scratch/cache.XXXX")
    results[$i,cold]+="$(run "${builds[i]}" "$cache")"$'\n'
    results[$i,warm]+="$(run "${builds[i]}" "$cache")"$'\n'
    rm -rf "$cache"
  done
done
for i in "${!builds[@]}"; do
  echo "${builds[i]}"
  for kind in cold warm; do
    runs=${results[$i,$kind]%$'\n'}
    printf '  %s: first scene frame median %s ms (loading picture %s ms); runs: %s\n' "$kind" \
      "$(cut -d' ' -f2 <<<"$runs" | median)" "$(cut -d' ' -f1 <<<"$runs" | median)" \
      "$(cut -d' ' -f2 <<<"$runs" | paste -sd' ')"
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
