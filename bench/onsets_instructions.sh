#!/bin/bash
# What --onsets and --beats add to a run, in instructions on one thread (exact, unlike the
# times on a busy machine).
#
#   bench/onsets_instructions.sh KORVAL RECORDING [SETTINGS...]
#
# Runs KORVAL under `valgrind --tool=callgrind` with KORVAL_THREADS=1 on RECORDING, with music
# and with classic levels (SETTINGS, default `--fps=24 1 1 0 0`), without and with
# `--onsets=FILE --beats=FILE`, and prints the instructions and their ratio. Targets from the
# issue: at most 1.25 for music levels, 1.60 for classic ones. Needs Debian's valgrind.
# (valgrind counts a `rep movsb` copy by the byte, so large memcpy calls weigh more here than
# on the processor.)
set -euo pipefail

if [ $# -lt 2 ]; then
    sed -n '2,12p' "$0"
    exit 2
fi
korval=$1
recording=$(realpath "$2")
shift 2
settings=("$@")
[ ${#settings[@]} -eq 0 ] && settings=(--fps=24 1 1 0 0)
work=$(mktemp -d "${TMPDIR:-/tmp}/korval-instructions.XXXXXX")
trap 'rm -rf "$work"' EXIT

count() {  # ARGS...: the instructions of one run
    KORVAL_THREADS=1 valgrind --tool=callgrind --callgrind-out-file="$work/out" "$korval" \
        --input="$recording" --output="$work/FFTDATA.rtf" "$@" 2>&1 >/dev/null |
        awk '/Collected/ {print $4}'
}

for levels in music classic; do
    without=$(count --levels=$levels "${settings[@]}")
    with=$(count --levels=$levels --onsets="$work/o.txt" --beats="$work/b.txt" "${settings[@]}")
    target=$([ $levels = music ] && echo 1.25 || echo 1.60)
    awk -v l=$levels -v a="$without" -v b="$with" -v t="$target" -v s="${settings[*]}" 'BEGIN {
        printf "%-7s %s  without %.1f M, with --onsets --beats %.1f M: %.2f (target <= %s)\n",
               l, s, a / 1e6, b / 1e6, b / a, t }'
done
