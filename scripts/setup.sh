#!/usr/bin/env bash
# Installs the Debian packages Kalamora needs to build, run and test.
# Idempotent: only packages that are missing are installed.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-qpa-plugins
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev libicu-dev
  clang libclang-rt-14-dev clang-tidy clang-format
  libx11-dev libxtst-dev libxi-dev libxkbcommon-dev libxkbcommon-x11-dev libgtk-3-dev
  xvfb xdotool xterm x11-utils x11-xserver-utils x11-xkb-utils trayer openbox
  python3-gi gir1.2-gtk-3.0 gir1.2-ibus-1.0 python3-dbus gsettings-desktop-schemas
  fonts-noto-core fonts-dejavu-core
  g++-mingw-w64-x86-64-posix wine64
  ninja-build nsis zip unzip
  shellcheck flake8
  libibus-1.0-dev ibus ibus-gtk3 dbus-daemon xfce4-terminal vim-gtk3 sway wtype qt6-wayland
  libreoffice-writer libreoffice-gtk3 python3-uno chromium
  hunspell-te tesseract-ocr tesseract-ocr-tel
)

# The end-to-end runs made on request only (a Firefox textarea, Emacs
# through XIM): scripts/setup.sh --extra
if [ "${1:-}" = "--extra" ]; then
  packages+=(firefox-esr emacs-gtk)
fi

# The GNOME end-to-end run made on request (scripts/gnome-root.sh makes its
# Debian root): scripts/setup.sh --gnome
if [ "${1:-}" = "--gnome" ]; then
  packages=(debootstrap)
fi

# The Debian package (scripts/package-linux.sh): only what debian/control
# names to build it, and the tools that make and check it.
if [ "${1:-}" = "--deb" ]; then
  control="$(dirname "$0")/../debian/control"
  packages=(dpkg-dev debhelper lintian appstream)
  while read -r dep; do
    [ -n "$dep" ] && packages+=("$dep")
  done < <(sed -n '/^Build-Depends:/,/^[A-Z]/{s/^Build-Depends://;/^[A-Z]/d;p;}' "$control" |
           tr ',' '\n' | sed 's/([^)]*)//; s/[[:space:]]//g; s/^debhelper-compat$/debhelper/')
fi

# Cross-building Qt for Windows from Debian's source (when no prebuilt copy is
# at hand) also needs the source archive enabled and these tools.
if [ "${1:-}" = "--qt-windows-source" ]; then
  packages+=(dpkg-dev perl)
  if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd tee /etc/apt/sources.list.d/kalamora-deb-src.sources >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    $sudo_cmd apt-get update -qq
  fi
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
