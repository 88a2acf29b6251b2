#!/usr/bin/env bash
# Runs kalamora-translit as a user would: arguments, a pipe, bad input.
set -u
bin="$1"
fails=0
check() {  # name expected actual
  if [ "$2" != "$3" ]; then echo "FAIL $1: expected [$2] got [$3]"; fails=$((fails + 1)); fi
}

check "pipe" "నమస్కారమ్" "$(echo namaskAram | "$bin")"
check "arguments" "తెలుగు అమ్మ" "$("$bin" telugu amma)"
check "lines" "$(printf 'మీరు ఎల ఉన్నరు?\nకవి')" "$(printf 'meeru ela unnaru?\nkavi\n' | "$bin")"
check "no final newline kept" "$(printf 'అమ్మ' | od -An -tx1)" "$(printf 'amma' | "$bin" | od -An -tx1)"

err=$(printf 'ka\n\377\n' | "$bin" 2>&1 >/dev/null); rc=$?
check "bad input exit" "1" "$rc"
case "$err" in *"invalid UTF-8 at line 2, byte offset 0"*) ;; *) echo "FAIL unclear error: $err"; fails=$((fails + 1));; esac
err=$("$bin" $'ab\377' 2>&1 >/dev/null); rc=$?
check "bad argument exit" "1" "$rc"

# The lines before a bad byte are written; the bad line is not.
out=$(printf 'amma\nkavi\ntelugu\nka\377\n' | "$bin" 2>/dev/null); rc=$?
check "lines before bad input" "$(printf 'అమ్మ\nకవి\nతెలుగు')" "$out"
check "lines before bad input exit" "1" "$rc"

dir=$(mktemp -d)
err=$("$bin" < "$dir" 2>&1 >/dev/null); rc=$?
rmdir "$dir"
check "directory exit" "1" "$rc"
case "$err" in *"directory"*) ;; *) echo "FAIL directory not named: $err"; fails=$((fails + 1));; esac

# A long word in one line streams through whole.
word=$(head -c 100000 /dev/zero | tr '\0' 'k' | sed 's/kkk/kav/g')
check "long word" "$("$bin" "$word" | od -An -tx1 | md5sum)" "$(printf '%s\n' "$word" | "$bin" | od -An -tx1 | md5sum)"

# Options: help and version say so and convert nothing; an unknown option
# is refused with the usage line; "--" ends the options.
out=$("$bin" --help); rc=$?
check "help exit" "0" "$rc"
case "$out" in *"--suggest N"*) ;; *) echo "FAIL help does not describe --suggest"; fails=$((fails + 1));; esac
case "$out" in *"$(printf '\xe0\xb0')"*) echo "FAIL help was converted"; fails=$((fails + 1));; esac
out=$("$bin" --version); rc=$?
check "version exit" "0" "$rc"
case "$out" in "kalamora-translit "[0-9]*) ;; *) echo "FAIL version: $out"; fails=$((fails + 1));; esac
for bad in --frobnicate -x "--suggest abc" "--suggest 0" "--suggest"; do
  # shellcheck disable=SC2086
  err=$("$bin" $bad 2>&1 >/dev/null </dev/null); rc=$?
  check "refused $bad" "2" "$rc"
  case "$err" in *"usage: kalamora-translit"*) ;; *) echo "FAIL no usage line for $bad: $err"; fails=$((fails + 1));; esac
done
check "double dash" "$(printf '%s' "$("$bin" help)")" "$("$bin" -- help)"
check "double dash before a dash" "-$("$bin" ka)" "$("$bin" -- -ka)"

# Suggestions: one line per input line, tab-separated, the rules' output
# among them, at most N.
out=$(printf 'nenu\n\nnamaskaram\n' | "$bin" --suggest 3); rc=$?
check "suggest exit" "0" "$rc"
check "suggest lines" "3" "$(printf '%s\n' "$out" | wc -l)"
first=$(printf '%s\n' "$out" | sed -n 1p)
check "suggest at most N" "3" "$(printf '%s\n' "$first" | tr '\t' '\n' | wc -l)"
case "$(printf '\t%s\t' "$first")" in *"$(printf '\t%s\t' "$("$bin" nenu)")"*) ;; *) echo "FAIL rules' output missing: $first"; fails=$((fails + 1));; esac
check "suggest dictionary word first" "నేను" "$(printf '%s\n' "$first" | cut -f1)"
check "suggest empty line" "" "$(printf '%s\n' "$out" | sed -n 2p)"
err=$(printf 'ka\377\n' | "$bin" --suggest 2 2>&1 >/dev/null); rc=$?
check "suggest bad input exit" "1" "$rc"

[ "$fails" -eq 0 ] && echo "translit cli: all checks passed"
exit "$fails"
