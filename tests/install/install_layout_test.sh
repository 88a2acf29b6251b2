#!/usr/bin/env bash
# Installs into a temporary prefix and checks that an installed program finds
# the rules file and the images from its own location.
set -euo pipefail
build="$1" probe="$2"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
cp "$probe" "$prefix/bin/"
out="$(env -u KALAMORA_RESOURCE_DIR "$prefix/bin/$(basename "$probe")")"
expected="$prefix/share/kalamora"
fails=0
for f in data/telugu_rules.json icon.ico icon.png kalamora_logo.png; do
  line="$(grep -F "$f " <<<"$out" || true)"
  if [ "$line" != "$f $expected/$f yes" ]; then echo "FAIL $f: got [$line]"; fails=$((fails + 1)); fi
done
[ -x "$prefix/bin/kalamora-translit" ] || { echo "FAIL kalamora-translit not installed"; fails=$((fails + 1)); }
[ "$fails" -eq 0 ] && echo "install layout: all checks passed"
exit "$fails"
