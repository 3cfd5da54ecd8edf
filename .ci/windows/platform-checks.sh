#!/usr/bin/env bash
# The Windows program's own behaviour, beyond agreeing with Linux: the runtime's expansion of
# wildcard arguments, the help page's argument count, CR LF in the console text, the number
# format of the Windows C library, names outside ASCII on a console and in a file, and the
# console as the data file. Prints "N passed, N failed"; exits non-zero on a failure.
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
# "0" on standard input; the console text stays in NAME/console. Names reach Wine through its
# locale's character set, UTF-8 here.
run_windows() {
  local name=$1 files=$2
  shift 2
  mkdir -p "$work/$name"
  for f in $files; do cp example/audio.wav "$work/$name/$f"; done
  (cd "$work/$name" && printf '0\n' | LC_ALL=C.UTF-8 wine "$win_exe" "$@" >console 2>&1) || true
}
# Runs COMMAND (which names the program "$KORVAL_EXE") as run_windows does, but on a terminal,
# so that Wine gives it a console; what the terminal got stays in NAME/console without its
# control sequences (Wine moves the cursor over blanks: they are gone too), the exit status
# in NAME/status.
run_on_console() {
  local name=$1 files=$2 command=$3
  mkdir -p "$work/$name"
  for f in $files; do cp example/audio.wav "$work/$name/$f"; done
  (cd "$work/$name" && KORVAL_EXE=$win_exe LC_ALL=C.UTF-8 timeout 120 \
    script -eqc "$command" /dev/null </dev/null >terminal 2>&1; echo $? >status) || true
  sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$work/$name/terminal" | tr -d '\r' >"$work/$name/console"
}
run_windows wildcard "loud.wav example.wav" '*.wav' 2 0 0
run_windows wide-wildcard "loud.wav Яблоко.wav 日本語.wav" '*.wav' 2 0 0
run_windows help ""
run_windows failed "" 1 2 0 0
run_windows code-page "" '--input=café Яблоко.wav' 1 2 0 0
run_on_console wide-console "Яблоко.wav" \
  'wine "$KORVAL_EXE" --input=Яблоко.wav --output=日本語.rtf 1 2 0 0'
run_on_console con-output "audio.wav" 'wine "$KORVAL_EXE" --output=CON 1 2 0 0'

check "wildcard: *.wav with two matching files counts five arguments" \
  'tr -d "\r" <"$work/wildcard/console" | grep -q "run with 5 Arguments"'
check "wildcard: *.wav with three matching files, two outside ASCII, counts six arguments" \
  'tr -d "\r" <"$work/wide-wildcard/console" | grep -q "run with 6 Arguments"'
check "help page without arguments reports 0" \
  'tr -d "\r" <"$work/help/console" | grep -q "run with 0 Arguments"'
check "a failed run has CR LF in its console text" \
  'grep -q $'"'"'\r$'"'"' "$work/failed/console"'
# Names in the console's code page in a file (Wine's ANSI code page, 1252, as there is no
# console), one '?' for each character the page lacks; whole on a console.
check "a file gets names in the code page: café Яблоко.wav as caf\\xE9 ??????.wav" \
  'LC_ALL=C grep -aqF $'"'"'Error: cannot open the input file caf\xe9 ??????.wav: there is no such file.\r'"'"' \
    "$work/code-page/console"'
check "a console shows names outside the code page: Яблоко.wav, 日本語.rtf" \
  '[ "$(cat "$work/wide-console/status")" = 0 ] &&
    grep -q "Input  = Яблоко.wav" "$work/wide-console/console" &&
    grep -q "Output = 日本語.rtf" "$work/wide-console/console" &&
    [ -s "$work/wide-console/日本語.rtf" ]'
check "--output=CON writes the data file to the console: its last record, 250" \
  '[ "$(cat "$work/con-output/status")" = 0 ] &&
    grep -q "WroteCON:250frames" "$work/con-output/console" &&
    grep -Eq "^250 +[0-9]+ " "$work/con-output/console" &&
    [ "$(ls "$work/con-output")" = "$(printf "audio.wav\nconsole\nstatus\nterminal")" ]'
# The number format on the Windows C library, from the program's own formatter.
probe_win=$win_build/tools/korval_number_probe.exe
probe_linux=$host_build/tools/korval_number_probe
check "numbers keep three exponent digits (1e+006) and match Linux" \
  '[ "$(wine "$probe_win" | tr -d "\r")" = "$("$probe_linux")" ] &&
    "$probe_linux" | grep -qx "1e+006"'

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
