#!/usr/bin/env bash
# Runs a test program that leaves wave dumps in DIR, then lets sox read every
# dump it made: each must open (sox --info) and decode to the end (sox ... -n).
# Empty files are the dumps of renderers that received nothing; sox has no
# header to read there, so they are only counted.
# usage: sox_check.sh DIR PROGRAM [ARGUMENTS...]
set -uo pipefail
dir="$1"; shift
command -v sox >/dev/null || { echo "sox is not installed (apt-get install sox)" >&2; exit 1; }
rm -rf "$dir"
mkdir -p "$(dirname "$dir")"
"$@" || exit $?
shopt -s nullglob
files=("$dir"/*.wav)
[ ${#files[@]} -gt 0 ] || { echo "no dumps in $dir" >&2; exit 1; }
passed=0 failed=0 empty=0
for f in "${files[@]}"; do
  if [ ! -s "$f" ]; then empty=$((empty + 1)); continue; fi
  if sox --info "$f" >/dev/null && sox "$f" -n 2>/dev/null; then
    passed=$((passed + 1))
  else
    echo "sox cannot read $f" >&2
    failed=$((failed + 1))
  fi
done
echo "sox read $passed dumps ($empty empty)"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
