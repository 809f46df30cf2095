#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under a fresh virtual display.
set -euo pipefail
cd "$(dirname "$0")"

scripts/deps.sh --tests

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFELLUMBRA_TESTS=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)"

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
