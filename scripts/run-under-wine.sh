#!/usr/bin/env bash
# Runs a Windows test program under Wine, in a private prefix, quietly.
set -euo pipefail
export WINEPREFIX="${KALAMORA_WINEPREFIX:-${TMPDIR:-/tmp}/kalamora-wine-$(id -u)}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"  # no Mono or Gecko prompts
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
exec "$wine" "$@"
