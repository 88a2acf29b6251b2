#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over the given source files, or over every
# file of ours: native files from build/, the Windows layer from build-win/
# (the mingw-w64 cross build) with mingw's C++ headers. Prints the findings;
# exits 1 when there are any.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="${KALAMORA_BUILD_DIR:-$root/build}"
build_win="${KALAMORA_WIN_BUILD_DIR:-$root/build-win}"

if [ $# -eq 0 ]; then
  set -- system/*.cpp engine/*.cpp settings/*.cpp keyboard/*.cpp platform/*.cpp platform/*/*.cpp ui/*.cpp main/*.cpp
fi

# clang's own intrinsics, mingw's C++ library and Windows headers.
mingw_args=(--extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-nostdinc++)
while read -r dir; do
  case "$dir" in */include|*/include-fixed) [[ "$dir" == *c++* || "$dir" == *mingw32/include ]] || continue ;; esac
  mingw_args+=("--extra-arg=-isystem$dir")
done < <(x86_64-w64-mingw32-g++-posix -E -x c++ - -v </dev/null 2>&1 |
  sed -n '/#include <...> search starts here:/,/End of search list/p' | sed '1d;$d;s/^ *//')

# One file: its findings on standard output, nothing when it has none.
tidy_one() {
  local f="$1" out
  if grep -q "\"file\": \"$root/$f\"" "$build/compile_commands.json"; then
    out="$(clang-tidy -p "$build" --quiet "$f" 2>&1 || true)"
  elif [ -f "$build_win/compile_commands.json" ] && grep -q "\"file\": \"$root/$f\"" "$build_win/compile_commands.json"; then
    out="$(clang-tidy -p "$build_win" --quiet "${mingw_args[@]}" "$f" 2>&1 || true)"
  else
    return 0  # not built here (another platform's file, or a Qt file of the Windows program)
  fi
  grep -v "warnings\? generated\|Suppressed\|Use -header-filter" <<<"$out" || true
}

# The files side by side, one clang-tidy per core.
findings="$(mktemp)"
trap 'rm -f "$findings"' EXIT
running=0
for f in "$@"; do
  tidy_one "$f" >"$findings.$running" &
  running=$((running + 1))
  if [ "$running" -ge "$(nproc)" ]; then
    wait
    for ((i = 0; i < running; i++)); do cat "$findings.$i" >>"$findings"; rm -f "$findings.$i"; done
    running=0
  fi
done
wait
for ((i = 0; i < running; i++)); do cat "$findings.$i" >>"$findings"; rm -f "$findings.$i"; done
if [ -s "$findings" ]; then
  cat "$findings"
  exit 1
fi
