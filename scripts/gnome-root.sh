#!/usr/bin/env bash
# Makes the Debian 12 root in which tests/e2e/e2e_gnome.py runs a headless
# GNOME 43 session: debootstrap (minbase), then GNOME Shell, mutter, IBus
# with its GTK 3/4 modules, Xwayland, D-Bus and a GTK 4 text target.
# About 300 MB are downloaded (1.3 GB on disk), so the root lives outside
# the tree and is made once: a marker file written last says it is
# complete. A root whose debootstrap finished gets only the packages it
# lacks; any other is made again from scratch. Must run as root (debootstrap, chroot).
# Prints the root's path.
#   KALAMORA_GNOME_ROOT   where the root goes (default ~/.cache/kalamora/gnome-root)
#   KALAMORA_DEBIAN_MIRROR  the Debian mirror (default: the host's, else deb.debian.org)
set -euo pipefail
root="${KALAMORA_GNOME_ROOT:-$HOME/.cache/kalamora/gnome-root}"
marker="$root/.kalamora-gnome-root-complete"
base_marker="$root/.kalamora-debootstrap-complete"
# Raise this when the package list changes, so old roots get the new ones.
version=2
if [ -f "$marker" ] && [ "$(cat "$marker")" = "$version" ]; then
  echo "$root"
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "gnome-root: needs root (debootstrap and chroot)" >&2
  exit 1
fi
bash "$(dirname "$0")/setup.sh" --gnome >&2

mirror="${KALAMORA_DEBIAN_MIRROR:-}"
if [ -z "$mirror" ]; then
  mirror="$(grep -rhs '^URIs:.*/debian$\|^deb .*/debian ' /etc/apt/sources.list /etc/apt/sources.list.d/ |
            grep -o 'https\?://[^ ]*/debian' | head -n1 || true)"
fi
mirror="${mirror:-http://deb.debian.org/debian}"
security="${mirror%/debian}/debian-security"

packages=(
  gnome-shell mutter gnome-settings-daemon gsettings-desktop-schemas
  ibus ibus-gtk3 ibus-gtk4 gir1.2-ibus-1.0
  xwayland dbus dbus-daemon dbus-bin libglib2.0-bin
  python3-gi python3-dbus gir1.2-gtk-4.0 gir1.2-glib-2.0
  gjs
  procps psmisc fonts-noto-core ca-certificates
)

# Whatever a failed earlier attempt left mounted.
for m in proc sys dev/pts dev; do umount -l "$root/$m" 2>/dev/null || true; done
t=$(date +%s)
if [ ! -f "$base_marker" ]; then
  rm -rf --one-file-system "$root"
  mkdir -p "$(dirname "$root")"
  debootstrap --variant=minbase bookworm "$root" "$mirror" >&2
  cat >"$root/etc/apt/sources.list" <<SRC
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
SRC
  touch "$base_marker"
fi
rm -f "$marker"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
trap 'umount -l "$root/proc" 2>/dev/null || true' EXIT
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get update -qq >&2
chroot "$root" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${packages[@]}" >&2
chroot "$root" apt-get clean
# The session's user: a desktop session is a user's, not root's.
chroot "$root" useradd -m -u 1000 -s /bin/bash kalamora-e2e 2>/dev/null || true
echo "gnome-root: made in $(( $(date +%s) - t )) s" >&2
echo "$version" >"$marker"
echo "$root"
