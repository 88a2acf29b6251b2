#!/usr/bin/env bash
# The generated files in the tree must be what their generators write today.
# Usage: generated_files_test.sh <make_rules> <source dir>
set -euo pipefail
make_rules="$1"
src="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
status=0

"$make_rules" > "$tmp/telugu_rules.json"
if ! cmp -s "$tmp/telugu_rules.json" "$src/data/telugu_rules.json"; then
  echo "data/telugu_rules.json is stale: run make_rules > data/telugu_rules.json"
  diff "$src/data/telugu_rules.json" "$tmp/telugu_rules.json" | head -20 || true
  status=1
fi

# The letter tables follow the Unicode version of the Python that made them;
# another version would differ for reasons of its own.
made_with="$(sed -n 's/.*(Unicode \([0-9.]*\)).*/\1/p' "$src/engine/unicode_tables.inc" | head -n1)"
have="$(python3 -c 'import unicodedata; print(unicodedata.unidata_version)')"
if [ "$made_with" = "$have" ]; then
  python3 "$src/tools/gen_unicode_tables.py" > "$tmp/unicode_tables.inc"
  if ! cmp -s "$tmp/unicode_tables.inc" "$src/engine/unicode_tables.inc"; then
    echo "engine/unicode_tables.inc is stale: run python3 tools/gen_unicode_tables.py > engine/unicode_tables.inc"
    status=1
  fi
else
  echo "unicode tables not checked: made with Unicode $made_with, this Python has $have"
fi
exit $status
