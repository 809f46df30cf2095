#!/usr/bin/env bash
# Renders every camera path (0 to 13) at two moments, and a few cross-fades, and lays them out on one
# contact sheet, so the whole park can be looked at side by side.
#
#   tools/capture/gallery.sh [--out DIR] [--size WxH] [--jobs N] [--set Key=Value]... [--sheet-only]
#
#   --out DIR   where the pictures and the sheet go (default: BUILD/gallery)
#   --size WxH  size of each capture (default 640x480); the sheet shows them at half that size
#   --jobs N    captures run at once, each on a virtual display of its own (default 3)
#   --set       passed to every capture (e.g. --set RainStrenght=100)
#   --sheet-only  lays out the pictures already in DIR again, without capturing
#
# Each path is started on its own with the default settings (the user's settings file is kept out),
# the clock shows 10:00:00 and frames step by 50 ms, so every run gives the same pictures.
# Writes DIR/path-NN-MS.png for every shot and DIR/gallery.png, the sheet.
# The build folder is build/ unless FELLUMBRA_BUILD names another; CAPTURE_NO_BUILD=1 skips the build.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
build="${FELLUMBRA_BUILD:-build}"

out=""
size=640x480
jobs=3
sets=()
sheet_only=""
while (($#)); do
  case "$1" in
    --out) out=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --set) sets+=(--set "$2"); shift 2 ;;
    --sheet-only) sheet_only=1; shift ;;
    -h | --help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "gallery: unknown option '$1'" >&2; exit 2 ;;
  esac
done
[[ "$size" =~ ^[0-9]+x[0-9]+$ ]] || { echo "gallery: --size wants WxH, not '$size'" >&2; exit 2; }
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || { echo "gallery: --jobs wants a number, not '$jobs'" >&2; exit 2; }
out="$(realpath -m "${out:-$build/gallery}")"
mkdir -p "$out"

# Two moments of every path: early in its flight and well into it; the cross-fade moment lies in the
# middle of the 2-second blend to the next path.
moments=(3000 9000)
crossfade=15600
crossfade_paths=(1 5 10)

# One run per path writes all its moments (capture names them FILE-MS.png).
shoot() {
  local path=$1 log=$2
  local ats=()
  for m in "${moments[@]}"; do ats+=(--at "$m"); done
  [[ " ${crossfade_paths[*]} " == *" $path "* ]] && ats+=(--at "$crossfade")
  tools/capture/run.sh --size "$size" --step 50 --clock 10:00:00 --camera "$path" "${ats[@]}" \
    ${sets[@]+"${sets[@]}"} --out "$out/$(printf 'path-%02d' "$path").png" >"$log" 2>&1 ||
    { echo "gallery: path $path failed:" >&2; cat "$log" >&2; return 1; }
}

# Every path, --jobs at a time, each on a virtual display of its own.
scratch=""
trap '[[ -z "$scratch" ]] || rm -rf "$scratch"' EXIT
shoot_all() {
  local status=0 running=0
  scratch=$(mktemp -d)
  export XDG_CONFIG_HOME="$scratch/config" CAPTURE_VIRTUAL=1 FELLUMBRA_BUILD="$build"
  [[ -n "${CAPTURE_NO_BUILD:-}" ]] || tools/capture/run.sh --help >/dev/null 2>&1
  export CAPTURE_NO_BUILD=1
  for path in $(seq 0 13); do
    if ((running >= jobs)); then
      wait -n || status=1
      running=$((running - 1))
    fi
    shoot "$path" "$scratch/$path.log" &
    running=$((running + 1))
  done
  while ((running > 0)); do
    wait -n || status=1
    running=$((running - 1))
  done
  return $status
}

[[ -n "$sheet_only" ]] || shoot_all || exit 1

# The sheet: three paths to a row (each at its two moments), then the cross-fades.
tiles=()
for path in $(seq 0 13); do
  for m in "${moments[@]}"; do
    tiles+=(-label "path $path  $((m / 1000)) s" "$out/$(printf 'path-%02d' "$path")-$m.png")
  done
done
for path in "${crossfade_paths[@]}"; do
  tiles+=(-label "path $path  cross-fade $(awk "BEGIN{print $crossfade/1000}") s" \
    "$out/$(printf 'path-%02d' "$path")-$crossfade.png")
done
w=${size%x*}
h=${size#*x}
font=()
f=$(fc-match -f '%{file}' sans 2>/dev/null || true)
[[ -n "$f" && -f "$f" ]] && font=(-font "$f")
montage ${font[@]+"${font[@]}"} "${tiles[@]}" -tile 6x -geometry "$((w / 2))x$((h / 2))+3+3" -background '#202020' -fill '#e0e0e0' \
  -pointsize 13 -define png:exclude-chunks=date,time +set date:create +set date:modify "$out/gallery.png"
echo "Gallery in $out/gallery.png ($(ls "$out"/path-*.png | wc -l) pictures)"
