#!/usr/bin/env bash
# Prints a command of the README as written there: the fenced block right after the line
# "<!-- readme-command: NAME -->".
#   .ci/readme-command.sh NAME [README]
set -euo pipefail
name=${1:?usage: readme-command.sh NAME [README]}
readme=${2:-$(dirname "$0")/../README.md}
awk -v marker="<!-- readme-command: $name -->" '
  state == 0 && $0 == marker { state = 1; next }
  state == 1 { if ($0 !~ /^```/) exit 1; state = 2; next }
  state == 2 && /^```/ { state = 3; exit }
  state == 2 { print; lines++ }
  END { if (state != 3 || lines == 0) exit 1 }
' "$readme" || { echo "readme-command.sh: no command \"$name\" in $readme" >&2; exit 1; }
