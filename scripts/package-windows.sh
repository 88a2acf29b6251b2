#!/usr/bin/env bash
# Builds the Windows program against Qt for Windows (mingw-w64) and packages
# what a Windows user downloads: the folder a user runs (exe, the Qt and
# runtime DLLs it loads, plugins, rules file, images), a portable zip of it
# and a per-user NSIS installer. Prints the time of each stage.
#   KALAMORA_WIN_QT_BUILD_DIR   build folder (default build-win-qt)
#   KALAMORA_BUILD_DIR          the native build that makes the suggestions'
#                               dictionary (default build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="${KALAMORA_WIN_QT_BUILD_DIR:-$root/build-win-qt}"
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))
stage() { echo "package-windows: $1 took $(( $(date +%s) - $2 )) s" >&2; }

t=$(date +%s)
qt="$(bash scripts/qt-windows.sh)"
stage "Qt for Windows" "$t"

# Debian's host Qt keeps its CMake packages under the multiarch folder.
host_cmake="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)/cmake"
t=$(date +%s)
"$qt/bin/qt-cmake" -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$host_cmake" \
  -DKALAMORA_STATIC_RUNTIME=OFF -DKALAMORA_BUILD_TESTS=OFF >/dev/null
stage configure "$t"

t=$(date +%s)
nice cmake --build "$build" -j"$jobs" --target kalamora >&2
stage build "$t"

# The suggestions' dictionary: a cross build cannot run the tool that makes
# it, so the native build does.
t=$(date +%s)
native="${KALAMORA_BUILD_DIR:-$root/build}"
[ -f "$native/CMakeCache.txt" ] || cmake -S . -B "$native" >/dev/null
nice cmake --build "$native" -j"$jobs" --target dictionary make_images >&2
dictionary="$native/data/telugu_words.bin"
stage dictionary "$t"

t=$(date +%s)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deploy="$build/deploy/Kalamora"
rm -rf "$build/deploy" && mkdir -p "$deploy/platforms" "$deploy/styles" "$deploy/imageformats" "$deploy/data"
cp "$build/kalamora.exe" "$deploy/"
# The Windows platform; the native widget style Qt picks on Windows; the .ico
# reader for the window icon.
cp "$qt/plugins/platforms/qwindows.dll" "$deploy/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$deploy/styles/"
cp "$qt/plugins/imageformats/qico.dll" "$deploy/imageformats/"
# Every DLL those import that is not part of Windows, found from the import
# tables, until nothing new turns up.
imports() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p'; }
todo=("$deploy/kalamora.exe" "$deploy"/*/*.dll)
while [ ${#todo[@]} -gt 0 ]; do
  file="${todo[0]}"; todo=("${todo[@]:1}")
  for dll in $(imports "$file"); do
    [ -f "$deploy/$dll" ] && continue
    if [ -f "$qt/bin/$dll" ]; then
      cp "$qt/bin/$dll" "$deploy/"
      todo+=("$deploy/$dll")
    fi
  done
done
cp data/telugu_rules.json "$dictionary" "$deploy/data/"
cp data/icon.ico data/icon.png data/kalamora_logo.png "$deploy/"
# Licences: Kalamora's own, the notice of what else is shipped, and the texts
# the notice names (Debian's copyright files of the packages the DLLs and the
# dictionary come from).
mkdir -p "$deploy/licenses"
cp LICENSE "$deploy/LICENSE.txt"
cp docs/THIRD-PARTY.md "$deploy/THIRD-PARTY.txt"
for l in LGPL-3 GPL-3 Apache-2.0; do cp "/usr/share/common-licenses/$l" "$deploy/licenses/$l.txt"; done
cp /usr/share/doc/libqt6core6/copyright "$deploy/licenses/qt6-base-copyright.txt"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$deploy/licenses/gcc-mingw-w64-copyright.txt"
cp /usr/share/doc/mingw-w64-common/copyright "$deploy/licenses/mingw-w64-copyright.txt"
cp /usr/share/doc/nlohmann-json3-dev/copyright "$deploy/licenses/nlohmann-json-copyright.txt"
# The installer's licence page: the MIT licence, then the notice.
{ cat LICENSE; printf '\n\n'; cat docs/THIRD-PARTY.md; } > "$build/license-page.txt"
# Debug information only makes the download bigger.
x86_64-w64-mingw32-strip --strip-unneeded "$deploy/kalamora.exe"
find "$deploy" -name "*.dll" -exec x86_64-w64-mingw32-strip --strip-debug {} +
# The uninstaller removes exactly these files (the dictionary among them),
# then the folders if empty.
(cd "$deploy" && find . -type f | sed 's|^\./||' | sort) > "$build/deploy-files.txt"
# shellcheck disable=SC2016  # $INSTDIR is the installer's, not the shell's
{
  sed 's|/|\\|g; s|^|  Delete "$INSTDIR\\|; s|$|"|' "$build/deploy-files.txt"
  (cd "$deploy" && find . -mindepth 1 -type d | sed 's|^\./||' | sort -r) | sed 's|/|\\|g; s|^|  RMDir "$INSTDIR\\|; s|$|"|'
} > "$build/uninstall-files.nsh"

zip="$build/Kalamora-$version-windows-x64.zip"
rm -f "$zip"
(cd "$build/deploy" && zip -qr9 "$zip" Kalamora)
installer="$build/Kalamora-$version-setup.exe"
# The installer's own pictures, drawn like the program's.
mkdir -p "$build/images"
QT_QPA_PLATFORM=offscreen "$native/make_images" "$build/images" >&2
makensis -V2 -DVERSION="$version" -DSOURCE_DIR="$deploy" -DOUTFILE="$installer" \
  -DICON="$root/data/icon.ico" -DHEADER_BMP="$build/images/installer_header.bmp" \
  -DSIDE_BMP="$build/images/installer_side.bmp" -DFILE_LIST="$build/uninstall-files.nsh" \
  -DLICENSE_FILE="$build/license-page.txt" \
  packaging/windows/kalamora.nsi >&2
stage package "$t"
echo "package-windows: $(du -sh "$deploy" | cut -f1) folder, zip $(du -h "$zip" | cut -f1), installer $(du -h "$installer" | cut -f1)" >&2
echo "$installer"
