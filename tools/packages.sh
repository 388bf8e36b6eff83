# Installs the Debian packages a command needs, when they are missing.
# Usage: need_packages pkg...   (sourced by tools/play and tools/test)

QUORVIA_BUILD_PACKAGES="cmake ninja-build g++ qt6-base-dev qt6-base-private-dev libwayland-dev libpulse-dev
  qt6-translations-l10n fonts-liberation2 fonts-dejavu-core"
QUORVIA_TEST_PACKAGES="pulseaudio pulseaudio-utils sox xvfb openbox xdotool x11-utils wmctrl imagemagick
  x11-xkb-utils python3 appstream desktop-file-utils dpkg-dev file clang-14 libclang-rt-14-dev
  lintian man-db weston qt6-wayland libxcb1-dev mutter kwin-wayland kwin-style-breeze dbus-daemon
  pipewire pipewire-pulse wireplumber pipewire-bin dbus sway xfwm4 metacity
  x11-xserver-utils"
# The accessibility bus and a client of it, as a screen reader reads the game.
QUORVIA_TEST_PACKAGES="$QUORVIA_TEST_PACKAGES at-spi2-core python3-pyatspi"

need_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null | grep -q 'ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Install them with:"
    echo "  sudo apt-get install -y ${missing[*]}"
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q "${missing[@]}"
}
