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

[ "$fails" -eq 0 ] && echo "translit cli: all checks passed"
exit "$fails"
