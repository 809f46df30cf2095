#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# Usage: scripts/deps.sh [--tests]
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config libsdl2-dev libsdl2-mixer-dev libx11-dev libxext-dev libxrender-dev libepoxy-dev
          libgl1-mesa-dri libstb-dev libfltk1.3-dev libvorbis-dev libsystemd-dev libgtest-dev libbenchmark-dev
          dpkg-dev debhelper build-essential file)
if [[ "${1:-}" == "--tests" ]]; then
  # dbus-x11 makes libdbus autolaunch a session bus where none is set, as on most desktops, so
  # the tests see that the saver starts none; mate-screensaver runs on a private session bus.
  packages+=(xvfb xauth xdotool imagemagick x11-utils dbus-daemon dbus-x11 xscreensaver xscreensaver-gl xsecurelock
             mate-screensaver desktop-file-utils appstream libxml2-utils groff-base lintian clang-format-14)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
((${#missing[@]})) || exit 0

if [[ $(id -u) -eq 0 ]]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "These packages are missing. Install them with:"
  echo "  sudo apt-get install ${missing[*]}"
  exit 1
fi
