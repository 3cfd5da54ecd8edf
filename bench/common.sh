# shellcheck shell=bash disable=SC2034,SC2154  # sourced: the scripts set and use these
# Shared by the bench scripts, sourced after they set $here (this folder).
root=$(cd "$here/.." && pwd)
py=/usr/bin/python3
settings=("1 2 0 0" "2 3 1 9")
status=0

section() { printf '\n== %s\n' "$*"; }
fail() { echo "FAIL: $*"; status=1; }

# The peak resident memory in KiB and the wall-clock time from a `/usr/bin/time -v` report.
peak_rss() { awk -F': ' '/Maximum resident set size/ {print $2}' "$1"; }
wall_time() { awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$1"; }
