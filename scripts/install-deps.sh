#!/usr/bin/env bash
# Installs the Debian packages Corvane needs. Safe to run again: packages already present are left as
# they are.
#   scripts/install-deps.sh program   what building and running the program needs (scripts/run.sh)
#   scripts/install-deps.sh [all]     that, and what the tests, benchmarks and CI need (scripts/test.sh)
set -euo pipefail

mode=${1:-all}
case "$mode" in
  program|all) ;;
  *) echo "usage: $0 [program|all]" >&2; exit 2 ;;
esac

program_packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # Qt 6 (Core, Gui, Widgets, DBus), its xcb and offscreen platforms, image and SVG plugins
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-image-formats-plugins libqt6svg6
  # storage, cryptography, property lists, Secret Service
  libsqlite3-dev libssl-dev libplist-dev libsecret-1-dev libglib2.0-dev
  # X11: selections, synthetic input, key symbols, keymaps
  libxcb1-dev libxcb-xfixes0-dev libxcb-xtest0-dev libxcb-keysyms1-dev libxcb-xkb-dev
  libxkbcommon-dev libxkbcommon-x11-dev xkb-data
  # icons, MIME database and fonts the program draws with
  adwaita-icon-theme hicolor-icon-theme shared-mime-info fonts-dejavu-core
  # Unicode properties, case folding and code pages for the text converters
  libicu-dev
)

# One group a line.
test_packages=(
  # tests and benchmarks (zlib writes test images)
  libgtest-dev libgmock-dev googletest libbenchmark-dev zlib1g-dev
  # the second compiler the sources must build with
  clang
  # servers and peers the tests start themselves
  xvfb xauth openbox xdotool xclip x11-utils x11-xkb-utils dbus dbus-bin gnome-keyring libsecret-tools trayer
  # real applications the end-to-end tests paste into and read from, and an accessibility client
  xterm lxterminal kitty alacritty thunar caja vim-gtk3 emacs-gtk at-spi2-core python3-pyatspi
  # Neovim's Qt window, where no key pastes
  neovim-qt
  # the desktop entry's validator
  desktop-file-utils
)

packages=("${program_packages[@]}")
if [ "$mode" = all ]; then
  packages+=("${test_packages[@]}")
fi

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
  # Another apt run (an unattended upgrade, a first-boot job) may hold the package locks: wait for
  # them rather than fail at once. apt-get install waits by itself with the lock timeout; apt-get
  # update does not wait for the package lists' lock, so it is tried again while another run holds it.
  lock_wait=(-o DPkg::Lock::Timeout=600)
  deadline=$((SECONDS + 600))
  until update_log=$($SUDO apt-get "${lock_wait[@]}" update -qq 2>&1); do
    if ! grep -q 'Could not get lock' <<<"$update_log" || [ "$SECONDS" -ge "$deadline" ]; then
      printf '%s\n' "$update_log" >&2
      exit 1
    fi
    sleep 3
  done
  [ -z "$update_log" ] || printf '%s\n' "$update_log"
  $SUDO apt-get "${lock_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
