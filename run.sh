#!/usr/bin/env bash
# Installs what is missing, builds a release build into build/ and starts the screensaver with the
# given switches (default /s). Without a display it runs the saver on a virtual one for a few
# seconds, saves a screenshot to build/fellumbra.png and ends the saver with a key press.
set -euo pipefail
cd "$(dirname "$0")"

scripts/deps.sh --tests

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DFELLUMBRA_TESTS=OFF >/dev/null
cmake --build build --parallel "$(nproc)" --target fellumbra

args=("$@")
((${#args[@]})) || args=(/s)

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  case "${args[0],,}" in
    --* | -root | -window*) echo "Starting the saver as a hosted screensaver: end it with Ctrl+C." ;;
    [/-]c* | [/-]p* | [/-]a*) ;;
    [/-]t*) echo "Starting the test mode full screen: close its window (e.g. Alt+F4) to end it." ;;
    *) echo "Starting the saver full screen: press a key or a mouse button to end it." ;;
  esac
  exec build/fellumbra "${args[@]}"
fi

echo "No display: running the screensaver on a virtual one."
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash -c '
  build/fellumbra "$@" &
  pid=$!
  sleep 8
  import -window root build/fellumbra.png
  xdotool key space
  for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill $pid 2>/dev/null || true
  wait $pid || true
' bash "${args[@]}"
echo "Screenshot: $(pwd)/build/fellumbra.png"
