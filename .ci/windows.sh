#!/usr/bin/env bash
# Builds KORVAL.exe for 32-bit Windows and tests it under Wine:
#   1. installs the cross compiler and Wine (Debian packages) when they are missing;
#   2. builds the Linux program and its end-to-end tests, and KORVAL.exe;
#   3. prepares a Wine prefix once and keeps one wineserver running for all runs;
#   4. runs the end-to-end tests against KORVAL.exe under Wine;
#   5. compares KORVAL.exe with the Linux program on several recordings and settings:
#      exit status, console text and FFTDATA.rtf, byte for byte after CR LF -> LF,
#      and checks that the Windows data file really has CR LF line ends;
#   6. checks the platform's own behaviour: wildcard arguments, pages, exit statuses.
# Exits non-zero on the first failing stage; prints "N passed, N failed" for the
# comparison stage.
#
# Environment: KORVAL_WIN_BUILD, KORVAL_HOST_BUILD (build folders), KORVAL_WINEPREFIX
# (the Wine prefix, kept between runs), KORVAL_WIN_JOBS (parallel comparison runs).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
win_build=${KORVAL_WIN_BUILD:-$root/build-win32}
host_build=${KORVAL_HOST_BUILD:-$root/build-win32-host}
jobs=${KORVAL_WIN_JOBS:-$(nproc)}
started=$SECONDS

stage() { printf '\n=== %s (%ds)\n' "$*" $((SECONDS - started)); }

# --- 1. packages -----------------------------------------------------------------------
stage "packages"
export DEBIAN_FRONTEND=noninteractive
need=()
for pkg in g++ cmake make libgtest-dev python3 g++-mingw-w64-i686 wine wine32:i386; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

# --- 2. builds -------------------------------------------------------------------------
stage "builds"
cmake -S . -B "$host_build" -DKORVAL_WERROR=ON >/dev/null
cmake --build "$host_build" -j "$(nproc)" >/dev/null
cmake -S . -B "$win_build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DKORVAL_WERROR=ON >/dev/null
cmake --build "$win_build" -j "$(nproc)" >/dev/null
linux_exe=$host_build/src/korval
win_exe=$win_build/src/KORVAL.exe
e2e=$host_build/tests/korval_e2e_tests
for f in "$linux_exe" "$win_exe" "$e2e"; do
  [ -x "$f" ] || { echo "missing after the build: $f"; exit 1; }
done
# A statically linked program needs only what every Windows installation has.
dlls=$(i686-w64-mingw32-objdump -p "$win_exe" | sed -n 's/^\s*DLL Name: //p' | sort -u | tr '\n' ' ')
echo "KORVAL.exe imports: $dlls"
for dll in $dlls; do
  case "${dll,,}" in
    kernel32.dll | msvcrt.dll) ;;
    *) echo "KORVAL.exe needs $dll, which a bare Windows does not have"; exit 1 ;;
  esac
done

# --- 3. Wine ---------------------------------------------------------------------------
stage "wine prefix"
export WINEPREFIX=${KORVAL_WINEPREFIX:-${TMPDIR:-/tmp}/korval-wine-$(id -u)}
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/.korval-ready" ]; then
  rm -rf "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.korval-ready"
  echo "prepared $WINEPREFIX"
fi
# One wineserver for every run of this script: each start of KORVAL.exe stays cheap.
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
wine cmd /c exit >/dev/null 2>&1
echo "$(wine --version) ready"

# --- 4. end-to-end tests ---------------------------------------------------------------
stage "end-to-end tests of KORVAL.exe under Wine"
KORVAL_BINARY=$win_exe KORVAL_RUNNER=wine KORVAL_CRLF=1 "$e2e" --gtest_brief=1

# --- 5. and 6. same results as the Linux program -----------------------------------------
stage "KORVAL.exe against the Linux program"
work=$(mktemp -d "${TMPDIR:-/tmp}/korval-windows.XXXXXX")
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
recordings=$work/recordings
python3 tests/windows/make_recordings.py "$recordings"
cp example/audio.wav "$recordings/example.wav"

# One case: NAME, then "RECORDING|ARGUMENTS|INPUT" (RECORDING may be "-" for none, or
# "a.wav,b.wav" for several files copied under these names).
cases=$work/cases
: >"$cases"
add_case() { printf '%s\n' "$1" >>"$cases"; }
for rec in example loud faint stereo48k24 mono22k8; do
  for scale in 0 1 2; do
    for bands in 0 3; do
      for video in 0 1; do
        for feedback in 0 5; do
          add_case "$rec.wav|$scale $bands $video $feedback|"
        done
      done
    done
  done
done
add_case "example.wav|1 2 0 0|"
add_case "example.wav|1 2 0 1|"
add_case "faint.wav|2 1 0 9|"
add_case "example.wav|7 7 7 7|"
add_case "example.wav||0"
add_case "example.wav|1 2 3 4 5 6 7 8 9 10 11|0"
add_case "-|1 2 0 0|"
add_case "loud.wav,example.wav|*.wav 2 0 0|0"
# Options: music levels on every recording, frame rates, file names, malformed forms.
for rec in example loud faint stereo48k24 mono22k8; do
  for bands in 0 3; do
    add_case "$rec.wav|--levels=music 2 $bands 1 0|"
    add_case "$rec.wav|--levels=music --fps=24 1 $bands 0 5|"
  done
  add_case "$rec.wav|--fps=30000/1001 0 1 0 0|"
  add_case "$rec.wav|--levels=classic --fps=1000 2 0 0 3|"
done
add_case "example.wav|--fps=23.976 --levels=music 1 2 0 0|"
add_case "example.wav|--fps=59.94 --levels=music 1 1 1 9|"
add_case "example.wav|--fps=1 --levels=music 1 2 0 0|"
add_case "example.wav|--input=audio.wav --output=FFTDATA.rtf 1 2 0 0|"
add_case "example.wav|--output=song.rtf --levels=music 1 2 0 0|"
add_case "example.wav|-- 1 2 0 0|"
add_case "example.wav|--help|0"
for bad in --fps=0 --fps=1001 --fps=24. --fps=1/0 --fps=abc --levels=loud --input= --nope; do
  add_case "example.wav|$bad 1 2 0 0|"
done
add_case "example.wav|--fps=24 1 2 0|"
add_case "example.wav|--fps=24 1 2 0 0 --levels=music|"
add_case "-|--input=missing.wav 1 2 0 0|"

# Runs one case with both programs; prints "ok ..." or "FAIL ..." with the reason.
compare_case() {
  local line=$1 rec args input n dir
  IFS='|' read -r rec args input <<<"$line"
  n=$(printf '%s' "$line" | md5sum | cut -c1-12)
  for side in linux windows; do
    dir=$work/run-$n-$side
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
  local largs lrc wrc
  # The Windows runtime expands patterns itself; for Linux the shell's expansion stands in.
  read -r -a largs <<<"$args"
  (cd "$work/run-$n-linux" && shopt -s nullglob && eval "set -- $args" &&
    printf '%s\n' "$input" | "$linux_exe" "$@" >console 2>&1) && lrc=0 || lrc=$?
  (cd "$work/run-$n-windows" && printf '%s\n' "$input" | wine "$win_exe" "${largs[@]}" >console 2>&1) &&
    wrc=0 || wrc=$?
  local l=$work/run-$n-linux w=$work/run-$n-windows what="[$rec] [$args]"
  if [ "$lrc" != "$wrc" ]; then echo "FAIL $what: exit status $wrc, Linux $lrc"; return; fi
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
export -f compare_case
export work recordings linux_exe win_exe

results=$work/results
tr '\n' '\0' <"$cases" | xargs -0 -P "$jobs" -I{} bash -c 'compare_case "$1"' _ {} >"$results"
passed=$(grep -c '^ok ' "$results" || true)
failed=$(grep -vc '^ok ' "$results" || true)
grep -v '^ok ' "$results" || true

# The platform's own behaviour, beyond agreeing with Linux.
check() {
  if eval "$2"; then passed=$((passed + 1)); echo "ok $1"; else failed=$((failed + 1)); echo "FAIL $1"; fi
}
console_of() { tr -d '\r' <"$work/run-$(printf '%s' "$1" | md5sum | cut -c1-12)-windows/console"; }
check "wildcard: *.wav with two matching files counts five arguments" \
  'console_of "loud.wav,example.wav|*.wav 2 0 0|0" | grep -q "run with 5 Arguments"'
check "help page without arguments reports 0" \
  'console_of "example.wav||0" | grep -q "run with 0 Arguments"'
check "a failed run has CR LF in its console text" \
  'grep -q $'"'"'\r$'"'"' "$work/run-$(printf "%s" "-|1 2 0 0|" | md5sum | cut -c1-12)-windows/console"'
# The number format on the Windows C library, from the program's own formatter.
probe_win=$win_build/tools/korval_number_probe.exe
probe_linux=$host_build/tools/korval_number_probe
check "numbers keep three exponent digits (1e+006) and match Linux" \
  '[ "$(wine "$probe_win" | tr -d "\r")" = "$("$probe_linux")" ] && "$probe_linux" | grep -qx "1e+006"'

echo
echo "One run, console text under Wine (CR removed) | Linux:"
sample=$work/run-$(printf '%s' "example.wav|1 2 0 0|" | md5sum | cut -c1-12)
tr -d '\r' <"$sample-windows/console" | expand >"$work/sample-windows"
expand "$sample-linux/console" >"$work/sample-linux"
pr -m -t -w 110 "$work/sample-windows" "$work/sample-linux" | expand | sed 's/ *$//'

printf '\nKORVAL.exe against Linux: %d cases (%ds)\n' "$(wc -l <"$cases")" $((SECONDS - started))
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
