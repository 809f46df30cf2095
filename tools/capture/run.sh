#!/usr/bin/env bash
# Builds the capture tool and runs it with the given arguments. Without a display it runs on a
# virtual one whose screen has the capture size (--size, default 1024x768), since the device
# makes its window cover the screen.
# The build folder is build/ (a release build, as ./run.sh makes it) unless FELLUMBRA_BUILD names another;
# CAPTURE_NO_BUILD=1 skips the build, CAPTURE_VIRTUAL=1 uses a virtual display even when there is one.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
build="${FELLUMBRA_BUILD:-build}"

if [[ -z "${CAPTURE_NO_BUILD:-}" ]]; then
  scripts/deps.sh --tests
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFELLUMBRA_TESTS=OFF >/dev/null
  cmake --build "$build" --parallel "$(nproc)" --target capture >/dev/null
fi

size=1024x768
args=("$@")
for ((i = 0; i + 1 < ${#args[@]}; i++)); do
  [[ "${args[i]}" == "--size" ]] && size="${args[i+1]}"
done

if [[ -n "${DISPLAY:-}" && -z "${CAPTURE_VIRTUAL:-}" ]]; then
  exec "$build/tools/capture/capture" "$@"
fi
export LIBGL_ALWAYS_SOFTWARE="${LIBGL_ALWAYS_SOFTWARE:-1}"
exec xvfb-run -a -s "-screen 0 ${size}x24 -nolisten tcp" "$build/tools/capture/capture" "$@"
