#!/usr/bin/env bash
# Runs a Windows test program under Wine, in a private prefix, quietly.
set -euo pipefail
export WINEPREFIX="${KALAMORA_WINEPREFIX:-${TMPDIR:-/tmp}/kalamora-wine-$(id -u)}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"  # no Mono or Gecko prompts
exec "$(bash "$(dirname "$0")/wine-path.sh" wine64)" "$@"
