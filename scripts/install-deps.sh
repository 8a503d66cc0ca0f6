#!/usr/bin/env bash
# Installs every Debian package that building, testing, benchmarking and running Corvane needs.
# Safe to run again: packages already present are left as they are.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # Qt 6 (Core, Gui, Widgets, DBus), its xcb and offscreen platforms, image and SVG plugins
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-image-formats-plugins libqt6svg6
  # storage, cryptography, property lists, Secret Service
  libsqlite3-dev libssl-dev libplist-dev libsecret-1-dev libglib2.0-dev
  # X11: selections, synthetic input, key symbols, keymaps
  libxcb1-dev libxcb-xfixes0-dev libxcb-xtest0-dev libxcb-keysyms1-dev libxcb-xkb-dev
  libxkbcommon-dev libxkbcommon-x11-dev xkb-data
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # servers and peers the tests start themselves
  xvfb xauth openbox xdotool xclip x11-utils x11-xkb-utils dbus dbus-bin gnome-keyring libsecret-tools trayer
  # icons, MIME database and fonts the program draws with
  adwaita-icon-theme hicolor-icon-theme shared-mime-info fonts-dejavu-core
  # Unicode properties, case folding and code pages for the text converters
  libicu-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
