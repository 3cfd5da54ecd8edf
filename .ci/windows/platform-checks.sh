#!/usr/bin/env bash
# The Windows program's own behaviour, beyond agreeing with Linux: the runtime's expansion of
# wildcard arguments, the help page's argument count, CR LF in the console text, and the number
# format of the Windows C library. Prints "N passed, N failed"; exits non-zero on a failure.
set -euo pipefail
source "$(dirname "$0")/env.sh"
cd "$root"

work=$(mktemp -d "${TMPDIR:-/tmp}/korval-windows-checks.XXXXXX")
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
check() {
  if eval "$2"; then
    passed=$((passed + 1))
    echo "ok $1"
  else
    failed=$((failed + 1))
    echo "FAIL $1"
  fi
}

# Runs KORVAL.exe in a fresh folder NAME holding FILES (copies of the example), with ARGS and
# "0" on standard input; the console text stays in NAME/console.
run_windows() {
  local name=$1 files=$2
  shift 2
  mkdir -p "$work/$name"
  for f in $files; do cp example/audio.wav "$work/$name/$f"; done
  (cd "$work/$name" && printf '0\n' | wine "$win_exe" "$@" >console 2>&1) || true
}
run_windows wildcard "loud.wav example.wav" '*.wav' 2 0 0
run_windows help ""
run_windows failed "" 1 2 0 0

check "wildcard: *.wav with two matching files counts five arguments" \
  'tr -d "\r" <"$work/wildcard/console" | grep -q "run with 5 Arguments"'
check "help page without arguments reports 0" \
  'tr -d "\r" <"$work/help/console" | grep -q "run with 0 Arguments"'
check "a failed run has CR LF in its console text" \
  'grep -q $'"'"'\r$'"'"' "$work/failed/console"'
# The number format on the Windows C library, from the program's own formatter.
probe_win=$win_build/tools/korval_number_probe.exe
probe_linux=$host_build/tools/korval_number_probe
check "numbers keep three exponent digits (1e+006) and match Linux" \
  '[ "$(wine "$probe_win" | tr -d "\r")" = "$("$probe_linux")" ] &&
    "$probe_linux" | grep -qx "1e+006"'

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
