#!/usr/bin/env bash
# Builds Kalamora and runs every test. Installs what it needs first.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/setup.sh

build="${KALAMORA_BUILD_DIR:-$root/build}"
cmake -S . -B "$build" -DKALAMORA_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
