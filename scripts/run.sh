#!/usr/bin/env bash
# Builds Kalamora and starts it in the system tray. Installs what it needs first.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/setup.sh

build="${KALAMORA_BUILD_DIR:-$root/build}"
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target kalamora kalamora-translit
exec "$build/kalamora" "$@"
