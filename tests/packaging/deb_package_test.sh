#!/usr/bin/env bash
# The Debian package as scripts/package-linux.sh makes it (that script has
# already required lintian without errors and a valid AppStream file): what
# it holds, what it depends on, that apt can install it here, and that the
# installed converter and component are right.
# check() evals its condition, written in single quotes so that it expands
# there; shellcheck cannot follow names used only inside those strings.
# shellcheck disable=SC2016,SC2034,SC2317
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
deb="$(bash "$root/scripts/package-linux.sh")"
fails=0
check() {
  if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; fails=$((fails + 1)); fi
}
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp/root"
contents="$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')"
has() { grep -qx "$1" <<<"$contents"; }

check "the name is kalamora_<version>_<arch>.deb" \
  '[[ "$(basename "$deb")" =~ ^kalamora_[0-9.]+_$(dpkg --print-architecture)\.deb$ ]]'
for f in /usr/bin/kalamora /usr/bin/kalamora-translit \
  /usr/share/ibus/component/kalamora.xml \
  /usr/share/applications/kalamora.desktop /usr/share/applications/ibus-setup-kalamora.desktop \
  /usr/share/icons/hicolor/256x256/apps/kalamora.png \
  /usr/share/metainfo/io.github.kalamora.Kalamora.metainfo.xml \
  /usr/share/man/man1/kalamora-translit.1.gz /usr/share/man/man1/kalamora.1.gz \
  /usr/share/doc/kalamora/copyright /usr/share/doc/kalamora/changelog.gz \
  /usr/share/kalamora/data/telugu_rules.json /usr/share/kalamora/data/telugu_words.bin \
  /usr/share/kalamora/icon.png /usr/share/kalamora/kalamora_logo.png; do
  check "the package holds $f" 'has "$f"'
done
component="$(cat "$tmp/root/usr/share/ibus/component/kalamora.xml")"
check "the IBus component starts /usr/bin/kalamora and names its setup" \
  'grep -q "<exec>/usr/bin/kalamora --ibus</exec>" <<<"$component" && grep -q "<setup>/usr/bin/kalamora --settings</setup>" <<<"$component"'
check "the desktop entries start /usr/bin/kalamora and show the hicolor icon" \
  'grep -qx "Exec=/usr/bin/kalamora" "$tmp/root/usr/share/applications/kalamora.desktop" &&
   grep -qx "Exec=/usr/bin/kalamora --settings" "$tmp/root/usr/share/applications/ibus-setup-kalamora.desktop" &&
   grep -qx "Icon=kalamora" "$tmp/root/usr/share/applications/kalamora.desktop"'
check "debian/copyright is machine-readable" \
  'head -1 "$tmp/root/usr/share/doc/kalamora/copyright" | grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"'
depends="$(dpkg-deb -f "$deb" Depends)"
check "it depends on Qt's widgets and platform plugins and on the IBus library" \
  'grep -q "libqt6widgets6" <<<"$depends" && grep -q "qt6-qpa-plugins" <<<"$depends" && grep -q "libibus-1.0-5" <<<"$depends"'
check "the installed converter converts and suggests" \
  '[ "$(echo namaskAram | "$tmp/root/usr/bin/kalamora-translit")" = "నమస్కారమ్" ] &&
   [ "$(echo nenu | "$tmp/root/usr/bin/kalamora-translit" --suggest 1)" = "నేను" ]'
check "apt can install it with what it declares" \
  'apt-get install --simulate --no-install-recommends "$deb" >"$tmp/apt.log" 2>&1 && grep -q "^Inst kalamora " "$tmp/apt.log"'
[ "$fails" -eq 0 ] && echo "Debian package: all checks passed"
exit "$fails"
