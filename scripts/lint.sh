#!/usr/bin/env bash
# Lints the shell scripts with shellcheck and the Python scripts of the
# tests, benchmarks and tools with flake8's pyflakes checks (unused or
# undefined names, syntax errors); any finding fails. A few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files() { git ls-files --cached --others --exclude-standard; }
else
  files() { find . -path ./build\* -prune -o -type f -print | sed 's|^\./||'; }
fi

shell=()
while read -r f; do
  case "$f" in
    *.sh) shell+=("$f") ;;
    *.py|*.cpp|*.h|*.c|*.md|*.json|*.txt|*.png|*.svg|*.xml) ;;
    *) [ -f "$f" ] && head -n1 "$f" | grep -Eq '^#!.*\b(ba)?sh\b' && shell+=("$f") ;;
  esac
done < <(files)

python=()
while read -r f; do
  case "$f" in
    tests/*.py|bench/*.py|tools/*.py) [ -f "$f" ] && python+=("$f") ;;
  esac
done < <(files)

shellcheck "${shell[@]}"
flake8 --select=E9,F --show-source "${python[@]}"
echo "lint: ${#shell[@]} shell and ${#python[@]} Python files without findings"
