#!/usr/bin/env bash
# Regenerates the reference pictures of the park at 1024 x 768 under build/captures/:
#   plain.png      camera path 7 alone, 6 s in (the stone bowl on the paving)
#   crossfade.png  camera path 1 in the middle of its cross-fade to the next path (15.6 s)
#   river.png      camera path 3, 9 s in: the bridge over the river
#   puddles.png    camera path 4, 9 s in: a puddle on the paving reflecting the trees
# Each picture starts on a chosen path, so they do not move when the scene's random draws change.
# The settings are the defaults (the user's settings file is kept out of it), the clock shows 10:00:00
# at the start and the frames step by 50 ms, so every run gives the same pictures.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
out="$(realpath -m "${FELLUMBRA_BUILD:-build}")/captures"
mkdir -p "$out"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME="$scratch/config"
export CAPTURE_VIRTUAL=1

# Built once, then the four pictures in parallel, each on a virtual display of its own.
tools/capture/run.sh --help >/dev/null 2>&1
export CAPTURE_NO_BUILD=1
shot() {
  local name=$1 camera=$2 at=$3
  tools/capture/run.sh --size 1024x768 --step 50 --clock 10:00:00 --camera "$camera" --at "$at" \
    --out "$out/$name.png" >"$scratch/$name.log" 2>&1 || { cat "$scratch/$name.log"; return 1; }
}
shot plain 7 6000 &
shot crossfade 1 15600 &
shot river 3 9000 &
shot puddles 4 9000 &
status=0
for _ in 1 2 3 4; do wait -n || status=1; done
((status == 0)) || exit 1
echo "Captures in $out: plain.png crossfade.png river.png puddles.png"
