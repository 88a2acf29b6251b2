#!/usr/bin/env bash
# Prints the path of one of Wine's programs (wine64, wineserver): Debian keeps
# them in /usr/lib/wine, other installs on the PATH.
#   wine-path.sh wine64|wineserver
set -euo pipefail
name="${1:?usage: wine-path.sh wine64|wineserver}"
if [ -x "/usr/lib/wine/$name" ]; then
  echo "/usr/lib/wine/$name"
elif command -v "$name" >/dev/null; then
  command -v "$name"
elif [ "$name" = wine64 ] && command -v wine >/dev/null; then
  command -v wine
else
  echo "wine-path.sh: no $name" >&2
  exit 1
fi
