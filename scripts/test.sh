#!/usr/bin/env bash
# Builds Kalamora and runs every test: the native build (unit, widget,
# randomized, fuzz and X11 end-to-end tests), then the Windows layer
# cross-built with mingw-w64 and run under Wine. Installs what it needs first.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/setup.sh

# The linters first (seconds): shell scripts and Python scripts without findings.
bash scripts/lint.sh

jobs="$(nproc)"
build="${KALAMORA_BUILD_DIR:-$root/build}"
cmake -S . -B "$build" -DKALAMORA_BUILD_TESTS=ON -DKALAMORA_WERROR=ON >/dev/null
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs"

# The Debian package: built with debhelper in a copy of the tree (lintian
# without errors, appstreamcli validate), then its contents checked; about
# four minutes on two cores.
bash tests/packaging/deb_package_test.sh

# That package in a headless GNOME 43 session (GNOME Shell, mutter, IBus) in
# a Debian 12 root kept outside the tree: made once (about 300 MB and eight
# minutes), about a minute a run afterwards. It needs root for the chroot.
if [ "$(id -u)" -eq 0 ]; then
  debs=("${KALAMORA_DEB_DIR:-$root/build-deb}"/kalamora_*_"$(dpkg --print-architecture)".deb)
  python3 tests/e2e/e2e_gnome.py --deb "${debs[-1]}"
else
  echo "e2e_gnome: skipped, it needs root (chroot and mounts)"
fi

# The core, the X11 and the IBus unit tests and the X11 facility's life
# cycle again under AddressSanitizer with UndefinedBehaviorSanitizer, and
# under ThreadSanitizer; the keymap code, which edits XKB structures for a
# real server, under the first.
for sanitize in address,undefined thread; do
  sbuild="$build-${sanitize%%,*}"
  tests="core_tests x11_units_test x11_lifecycle_test ibus_units_test"
  if [ "$sanitize" = address,undefined ]; then tests="$tests level_keys_test"; fi
  cmake -S . -B "$sbuild" -DKALAMORA_BUILD_TESTS=ON -DKALAMORA_WERROR=ON -DKALAMORA_SANITIZE="$sanitize" \
    >/dev/null
  # shellcheck disable=SC2086
  cmake --build "$sbuild" -j"$jobs" --target $tests
  for t in $tests; do
    echo "== $t under $sanitize"
    TSAN_OPTIONS="halt_on_error=1 suppressions=$root/tests/tsan.supp" UBSAN_OPTIONS="print_stacktrace=1" \
      "$sbuild/tests/$t" --gtest_brief=1
  done
done

# The Windows layer under Wine, on a private X server of its own.
build_win="${KALAMORA_WIN_BUILD_DIR:-$root/build-win}"
cmake -S . -B "$build_win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_win" -j"$jobs"

# clang-tidy (.clang-tidy) over every file of ours, native and Windows; a
# finding that stays is marked NOLINT with its reason.
bash scripts/tidy.sh

display_file="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
KALAMORA_WINEPREFIX="$(mktemp -d)/wine"
export KALAMORA_WINEPREFIX
cleanup() {
  WINEPREFIX="$KALAMORA_WINEPREFIX" "$(bash scripts/wine-path.sh wineserver)" -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$(dirname "$KALAMORA_WINEPREFIX")" "$display_file"
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
DISPLAY=":$(head -n1 "$display_file")"
export DISPLAY
ctest --test-dir "$build_win" --output-on-failure

# The whole Windows program: built against Qt for Windows, packaged as a user
# downloads it, installed and used under Wine's desktop on its own X server.
installer="$(bash scripts/package-windows.sh)"
python3 tests/windows/wine/e2e_wine.py --installer "$installer" --probe "$build_win/wine_probe.exe" \
  --translit "$build/kalamora-translit"
