#!/usr/bin/env bash
# Compares KORVAL.exe under Wine with the Linux program on the cases of cases.sh: exit status,
# console text and FFTDATA.rtf, byte for byte after CR LF -> LF, and checks that the Windows
# data file really has CR LF line ends. Prints "N passed, N failed"; exits non-zero on a failure.
set -euo pipefail
source "$(dirname "$0")/env.sh"
cd "$root"

work=$(mktemp -d "${TMPDIR:-/tmp}/korval-windows.XXXXXX")
trap 'rm -rf "$work"' EXIT
recordings=$work/recordings
python3 tests/windows/make_recordings.py "$recordings"
cp example/audio.wav "$recordings/example.wav"

cases=$work/cases
: >"$cases"
add_case() { printf '%s\n' "$1" >>"$cases"; }
source "$root/.ci/windows/cases.sh"

# The folder of one case and side.
run_dir() { printf '%s/run-%s-%s' "$work" "$(printf '%s' "$1" | md5sum | cut -c1-12)" "$2"; }

# Runs one case with both programs; prints "ok ..." or "FAIL ..." with the reason.
compare_case() {
  local line=$1 rec args input dir
  IFS='|' read -r rec args input <<<"$line"
  for side in linux windows; do
    dir=$(run_dir "$line" "$side")
    mkdir -p "$dir"
    if [ "$rec" != "-" ]; then
      if [[ $rec == *,* ]]; then
        IFS=',' read -r -a files <<<"$rec"
        for f in "${files[@]}"; do cp "$recordings/$f" "$dir/$f"; done
      else
        cp "$recordings/$rec" "$dir/audio.wav"
      fi
    fi
  done
  local l w largs lrc wrc what="[$rec] [$args]"
  l=$(run_dir "$line" linux)
  w=$(run_dir "$line" windows)
  # The Windows runtime expands patterns itself; for Linux the shell's expansion stands in.
  read -r -a largs <<<"$args"
  (cd "$l" && shopt -s nullglob && eval "set -- $args" &&
    printf '%s\n' "$input" | "$linux_exe" "$@" >console 2>&1) && lrc=0 || lrc=$?
  (cd "$w" && printf '%s\n' "$input" | wine "$win_exe" "${largs[@]}" >console 2>&1) &&
    wrc=0 || wrc=$?
  if [ "$lrc" != "$wrc" ]; then echo "FAIL $what: exit status $wrc, Linux $lrc"; return; fi
  # --version's Inputs line is the build's own: KORVAL.exe reads WAVE files only, as a Linux
  # build without FFmpeg's libraries does.
  sed -i 's/^Inputs: .*/Inputs: wav/' "$l/console"
  if ! tr -d '\r' <"$w/console" | cmp -s - "$l/console"; then
    echo "FAIL $what: console text differs"
    tr -d '\r' <"$w/console" | diff - "$l/console" | head -5
    return
  fi
  if [ -f "$l/FFTDATA.rtf" ] || [ -f "$w/FFTDATA.rtf" ]; then
    if [ ! -f "$w/FFTDATA.rtf" ] || [ ! -f "$l/FFTDATA.rtf" ]; then
      echo "FAIL $what: FFTDATA.rtf written by only one program"; return
    fi
    local lf cr crlf
    lf=$(tr -cd '\n' <"$w/FFTDATA.rtf" | wc -c)
    cr=$(tr -cd '\r' <"$w/FFTDATA.rtf" | wc -c)
    crlf=$(grep -c $'\r$' "$w/FFTDATA.rtf" || true)
    if [ "$lf" -eq 0 ] || [ "$lf" != "$cr" ] || [ "$lf" != "$crlf" ]; then
      echo "FAIL $what: FFTDATA.rtf line ends are not CR LF ($lf LF, $cr CR, $crlf CR LF)"; return
    fi
    if ! tr -d '\r' <"$w/FFTDATA.rtf" | cmp -s - "$l/FFTDATA.rtf"; then
      echo "FAIL $what: FFTDATA.rtf differs"
      tr -d '\r' <"$w/FFTDATA.rtf" | cmp - "$l/FFTDATA.rtf" | head -2
      return
    fi
    echo "ok $what: exit $lrc, $lf lines"
  else
    echo "ok $what: exit $lrc, no data file"
  fi
}
export -f compare_case run_dir
export work recordings linux_exe win_exe

results=$work/results
tr '\n' '\0' <"$cases" | xargs -0 -P "$jobs" -I{} bash -c 'compare_case "$1"' _ {} >"$results"
passed=$(grep -c '^ok ' "$results" || true)
failed=$(grep -vc '^ok ' "$results" || true)
grep -v '^ok ' "$results" || true

echo
echo "One run, console text under Wine (CR removed) | Linux:"
sample="example.wav|1 2 0 0|"
tr -d '\r' <"$(run_dir "$sample" windows)/console" | expand >"$work/sample-windows"
expand "$(run_dir "$sample" linux)/console" >"$work/sample-linux"
pr -m -t -w 110 "$work/sample-windows" "$work/sample-linux" | expand | sed 's/ *$//'

printf '\nKORVAL.exe against Linux: %d cases\n' "$(wc -l <"$cases")"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
