#!/usr/bin/env bash
# Builds the Debian package kalamora_<version>_<arch>.deb with debhelper from
# debian/, in a copy of the source tree (dpkg-buildpackage writes beside the
# tree it builds; the source package is made too, for lintian), then checks
# it: lintian must report no error, and the AppStream metainfo must pass
# appstreamcli validate. Installs what it needs first (scripts/setup.sh
# --deb). Prints the package's path.
#   KALAMORA_DEB_DIR   where the package goes (default build-deb)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
stage() { echo "package-linux: $1 took $(( $(date +%s) - $2 )) s" >&2; }

bash scripts/setup.sh --deb >&2

version="$(sed -n 's/^project(Kalamora VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
deb_version="$(dpkg-parsechangelog -l debian/changelog -S Version)"
if [ "$version" != "$deb_version" ]; then
  echo "package-linux: CMakeLists.txt says $version, debian/changelog $deb_version" >&2
  exit 1
fi
arch="$(dpkg --print-architecture)"
out="${KALAMORA_DEB_DIR:-$root/build-deb}"
work="$out/work"
rm -rf "$work" && mkdir -p "$work/kalamora-$version"

# The tree as it stands: tracked and new files, without what .gitignore
# leaves out (build folders).
t=$(date +%s)
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$root" ls-files -z --cached --others --exclude-standard |
    tar -c --null --ignore-failed-read -T - 2>/dev/null | tar -x -C "$work/kalamora-$version"
else
  tar -c --exclude='./build*' . | tar -x -C "$work/kalamora-$version"
fi
(cd "$work/kalamora-$version" &&
  DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -us -uc >&2)
deb="kalamora_${version}_${arch}.deb"
cp "$work/$deb" "$out/"
stage "dpkg-buildpackage" "$t"

t=$(date +%s)
# The source package and the binary one.
lintian --fail-on error --display-info "$work/kalamora_${version}_${arch}.changes" >&2
extracted="$work/extracted"
dpkg-deb -x "$out/$deb" "$extracted"
appstreamcli validate --no-net "$extracted"/usr/share/metainfo/*.metainfo.xml >&2
stage "lintian and appstreamcli" "$t"
echo "$out/$deb"
