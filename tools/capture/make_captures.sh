#!/usr/bin/env bash
# Regenerates the reference pictures of the park at 1024 x 768 under build/captures/:
#   plain.png      one camera path alone
#   crossfade.png  the middle of the first cross-fade from one path to the next
#   river.png      a view along the river with the reeds
#   puddles.png    a view with a puddle reflecting the trees
# The settings are the defaults (the user's settings file is kept out of it), the clock shows 10:00:00
# at the start, and the frames step by 50 ms, so every run gives the same pictures.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
out="$(realpath -m "${FELLUMBRA_BUILD:-build}")/captures"
mkdir -p "$out"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME="$scratch/config"
export CAPTURE_VIRTUAL=1

tools/capture/run.sh --size 1024x768 --step 50 --clock 10:00:00 \
  --at 15600 --at 22000 --at 40000 --at 66000 --out "$scratch/park.png"

mv "$scratch/park-66000.png" "$out/plain.png"
mv "$scratch/park-15600.png" "$out/crossfade.png"
mv "$scratch/park-40000.png" "$out/river.png"
mv "$scratch/park-22000.png" "$out/puddles.png"
echo "Captures in $out: plain.png crossfade.png river.png puddles.png"
