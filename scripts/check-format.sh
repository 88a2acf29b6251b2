#!/usr/bin/env bash
# Fails when a C or C++ file differs from what clang-format (.clang-format)
# makes of it. Hand-aligned tables sit between "clang-format off" and "on".
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
  echo "clang-format is missing (Debian: clang-format; scripts/setup.sh installs it)" >&2
  exit 1
fi
find system engine settings keyboard platform ui main tools tests bench -name '*.cpp' -o -name '*.h' -o -name '*.c' |
  sort | xargs clang-format --dry-run -Werror
