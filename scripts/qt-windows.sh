#!/usr/bin/env bash
# Prints the folder of a Qt 6.4.2 for Windows (mingw-w64) ready to build
# against, making it first when missing: unpacks the shared prebuilt archive
# when one is found, otherwise cross-builds Debian's qt6-base source once.
# The result is cached outside the tree and reused.
#   KALAMORA_QT_WINDOWS      use this prefix as is
#   KALAMORA_QT_WINDOWS_ARCHIVE   the prebuilt archive to unpack (default: the
#                                 one in ../shared/qt-windows beside the clone)
#   KALAMORA_CACHE           cache root (default ~/.cache/kalamora)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
version=6.4.2
cache="${KALAMORA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kalamora}"
dest="$cache/qt6-windows-$version"
log() { echo "qt-windows: $*" >&2; }

if [ -n "${KALAMORA_QT_WINDOWS:-}" ]; then
  echo "$KALAMORA_QT_WINDOWS"; exit 0
fi
if [ -f "$dest/.complete" ]; then
  echo "$dest/prefix"; exit 0
fi

archive="${KALAMORA_QT_WINDOWS_ARCHIVE:-}"
if [ -z "$archive" ]; then
  # The clone sits beside the shared/ folder.
  candidate="$root/../shared/qt-windows/qt6-windows-$version.tar.xz"
  [ -f "$candidate" ] && archive="$candidate"
fi

rm -rf "$dest.tmp" && mkdir -p "$dest.tmp"
start=$(date +%s)
if [ -n "$archive" ]; then
  log "unpacking $archive"
  tar -xJf "$archive" -C "$dest.tmp"
  [ -x "$dest.tmp/prefix/bin/qt-cmake" ] || { log "archive has no prefix/bin/qt-cmake"; exit 1; }
else
  log "no prebuilt archive: cross-building Qt from Debian's source (about an hour on 2 cores)"
  bash "$root/scripts/setup.sh" --qt-windows-source
  work="$cache/qt6-windows-$version-work"
  bash "$root/packaging/windows/build-qt-windows.sh" "$dest.tmp/prefix" "$work" >&2
  rm -rf "$work"
fi
# The MinGW runtime DLLs that Qt's DLLs load, beside them.
gxx=x86_64-w64-mingw32-g++-posix
for dll in libstdc++-6.dll libgcc_s_seh-1.dll; do
  [ -f "$dest.tmp/prefix/bin/$dll" ] || cp "$($gxx -print-file-name=$dll)" "$dest.tmp/prefix/bin/"
done
[ -f "$dest.tmp/prefix/bin/libwinpthread-1.dll" ] || cp /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$dest.tmp/prefix/bin/"
touch "$dest.tmp/.complete"
rm -rf "$dest" && mv "$dest.tmp" "$dest"
log "ready in $(( $(date +%s) - start )) s, $(du -sh "$dest" | cut -f1)"
echo "$dest/prefix"
