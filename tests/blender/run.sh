#!/usr/bin/env bash
# Headless Blender test of the add-on on data files the program writes from a recording.
#
# tests/blender/run.sh [OUT_DIR]
#   KORVAL_BIN  the program to run (default: build it in build-blender/)
#   BLENDER     the Blender binary (default: blender on PATH)
# Leaves the recordings, both data files and the rendered frames in OUT_DIR
# (default build-blender/blender-test/); exits non-zero on any failure.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="${1:-$root/build-blender/blender-test}"
blender="${BLENDER:-blender}"
python=/usr/bin/python3
[ -x "$python" ] || python=python3

if [ -z "${KORVAL_BIN:-}" ]; then
  cmake -S "$root" -B "$root/build-blender" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build-blender" --target korval -j >/dev/null
  KORVAL_BIN="$root/build-blender/src/korval"
fi
command -v "$blender" >/dev/null || { echo "run.sh: Blender not found ($blender)" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out/pal-db" "$out/ntsc-amplitude" "$out/user"
"$python" "$here/make_song.py" "$out/song.wav"
# The same song as a user has it: FLAC and MP3, made with sox.
sox -q "$out/song.wav" "$out/song.flac"
sox -q "$out/song.wav" -C 192 "$out/song.mp3"
# The click track of the sync test, and it as FLAC at 48 kHz, Ogg Vorbis and MP3 (LAME
# without a gapless tag).
"$python" "$here/make_click.py" "$out/click.wav"
"$python" "$here/make_click.py" "$out/click-48k.wav" 48000
sox -q "$out/click-48k.wav" "$out/click-48k.flac"
sox -q "$out/click.wav" "$out/click.ogg"
# Vorbis at 22.05 kHz has short blocks of 512 samples, not 256.
"$python" "$here/make_click.py" "$out/click-22k.wav" 22050
sox -q "$out/click-22k.wav" "$out/click-22k.ogg"
sox -q "$out/click.wav" -C 192 "$out/click.mp3"
# AAC in MP4 (M4A), where ffmpeg is installed.
m4a=()
if command -v ffmpeg >/dev/null; then
  ffmpeg -hide_banner -loglevel error -nostdin -y -i "$out/click.wav" -c:a aac -b:a 192k \
    "$out/click.m4a" && m4a=("$out/click.m4a")
fi
# Twelve minutes of song as Ogg for the test of decoding beside a drawing Blender.
for _ in 1 2 3 4 5 6 7 8 9 10; do echo "$out/song.wav"; done >"$out/ten.txt"
sox -q $(cat "$out/ten.txt") "$out/minute.wav" && rm "$out/ten.txt"
sox -q $(for _ in 1 2 3 4 5 6 7 8 9 10 11 12; do echo "$out/minute.wav"; done) "$out/long.ogg"
rm "$out/minute.wav"

# scale 2 (decibels), 32 bands, PAL, no feedback; scale 1, 16 bands, NTSC, feedback 4.
run_program() {
  local folder="$1"; shift
  cp "$out/song.wav" "$folder/audio.wav"
  (cd "$folder" && "$KORVAL_BIN" "$@" </dev/null >console.txt)
  [ -s "$folder/FFTDATA.rtf" ] || { echo "run.sh: no data file in $folder" >&2; exit 1; }
}
run_program "$out/pal-db" 2 2 0 0
run_program "$out/ntsc-amplitude" 1 1 1 4

# Whether this program takes --levels and --fps: the tests of music levels need them.
# One without options shows its help page for five arguments and writes no data file.
mkdir -p "$out/probe" && cp "$out/song.wav" "$out/probe/audio.wav"
options=no
(cd "$out/probe" && "$KORVAL_BIN" --levels=music 1 2 0 0 </dev/null >/dev/null 2>&1) &&
  [ -s "$out/probe/FFTDATA.rtf" ] && options=yes
[ "$options" = yes ] ||
  echo "run.sh: this korval rejects --levels: music-level tests skip (needs --levels/--fps)"

# The add-on as a user installs it: a zip holding the folder (legacy add-on), and a zip
# with the manifest at its top (extension, Blender 4.2 on).
"$python" - "$root/blender/korval_fftdata" "$out" <<'PY'
import os, sys, zipfile
source, out = sys.argv[1], sys.argv[2]
names = sorted(n for n in os.listdir(source) if n.endswith(".py"))
with zipfile.ZipFile(os.path.join(out, "korval_fftdata.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    for name in names:
        z.write(os.path.join(source, name), "korval_fftdata/" + name)
with zipfile.ZipFile(os.path.join(out, "korval_fftdata-extension.zip"), "w",
                     zipfile.ZIP_DEFLATED) as z:
    for name in names + ["blender_manifest.toml"]:
        z.write(os.path.join(source, name), name)
PY

version=$("$blender" --version 2>/dev/null | sed -n 's/^Blender \([0-9]*\)\.\([0-9]*\).*/\1 \2/p')
read -r major minor <<<"$(head -n 1 <<<"$version")"
echo "run.sh: Blender $major.$minor"

# Keep the user's own Blender settings and add-ons out of the test.
summary="FAIL|SKIP|add-on|rendered|one-step|all add-on|[0-9]+ checks"
run_blender() {
  local log="$1"; shift
  rm -rf "$out/user"
  BLENDER_USER_CONFIG="$out/user/config" BLENDER_USER_SCRIPTS="$out/user/scripts" \
  BLENDER_USER_EXTENSIONS="$out/user/extensions" \
    "$blender" -b --factory-startup --python-exit-code 1 --python "$here/addon_test.py" -- \
    --korval "$KORVAL_BIN" --options "$options" --song "$out/song.wav" \
    --flac "$out/song.flac" --mp3 "$out/song.mp3" "$@" \
    "$out/pal-db/FFTDATA.rtf" "$out/ntsc-amplitude/FFTDATA.rtf" >"$log" 2>&1 || {
      grep -E "^($summary|test stopped|Error|Traceback)" "$log" || true
      echo "run.sh: Blender test failed, see $log" >&2; exit 1; }
  grep -E "^($summary)" "$log" || true
}
if [ "$major" -gt 4 ] || { [ "$major" -eq 4 ] && [ "$minor" -ge 2 ]; }; then
  install=(--install extension --addon "$out/korval_fftdata-extension.zip")
  "$blender" --factory-startup --command extension validate "$out/korval_fftdata-extension.zip" \
    >"$out/validate.log" 2>&1 || true
  grep -q "^Success" "$out/validate.log" ||
    { cat "$out/validate.log" >&2; echo "run.sh: the extension's manifest is refused" >&2; exit 1; }
  echo "run.sh: Blender accepts the extension's manifest"
  run_blender "$out/blender.log" "${install[@]}" --render "$out/bars.png" \
    --song-render "$out/song.png"
  run_blender "$out/blender-legacy.log" --install legacy --addon "$out/korval_fftdata.zip" --quick
else
  install=(--install legacy --addon "$out/korval_fftdata.zip")
  run_blender "$out/blender.log" "${install[@]}" --render "$out/bars.png" \
    --song-render "$out/song.png"
fi

# The one-step import from its file browser, in a window on a virtual screen.
if command -v xvfb-run >/dev/null; then
  rm -rf "$out/user"
  BLENDER_USER_CONFIG="$out/user/config" BLENDER_USER_SCRIPTS="$out/user/scripts" \
  BLENDER_USER_EXTENSIONS="$out/user/extensions" \
    timeout 300 xvfb-run -a -s "-screen 0 1600x900x24" "$blender" --factory-startup \
    --python "$here/ui_test.py" -- "${install[@]}" --korval "$KORVAL_BIN" \
    --song "$out/song.mp3" --long-song "$out/long.ogg" --out "$out" >"$out/blender-ui.log" 2>&1 \
    || true
  grep "^ui: FAIL" "$out/blender-ui.log" || true
  if [ "$(cat "$out/ui-result.txt" 2>/dev/null)" != passed ] ||
     grep -q "^Traceback" "$out/blender-ui.log"; then
    echo "run.sh: the test with a window failed, see $out/blender-ui.log" >&2; exit 1
  fi
  echo "run.sh: the one-step import from its file browser works in a window"
  # The sync of songs, in a window as a user has it: the scene's mixdown is what is heard.
  rm -rf "$out/user" && mkdir -p "$out/sync"
  BLENDER_USER_CONFIG="$out/user/config" BLENDER_USER_SCRIPTS="$out/user/scripts" \
  BLENDER_USER_EXTENSIONS="$out/user/extensions" \
    timeout 400 xvfb-run -a -s "-screen 0 1280x720x24" "$blender" --factory-startup \
    --python "$here/sync_test.py" -- "${install[@]}" --korval "$KORVAL_BIN" \
    --click "$out/click.wav" --songs "$out/click-48k.flac" "$out/click.ogg" "$out/click-22k.ogg" \
    "$out/click.mp3" "${m4a[@]}" \
    --out "$out/sync" >"$out/blender-sync.log" 2>&1 || true
  grep "^sync:" "$out/blender-sync.log" || true
  if [ "$(cat "$out/sync/sync-result.txt" 2>/dev/null)" != passed ] ||
     grep -q "^Traceback" "$out/blender-sync.log"; then
    echo "run.sh: the sync test failed, see $out/blender-sync.log" >&2; exit 1
  fi
  echo "run.sh: what the program analyses is what the strip plays, within 1 ms"
else
  echo "run.sh: SKIP: no xvfb-run, so no test with a window"
fi
echo "run.sh: passed in Blender $major.$minor; rendered frames: $out/bars.png $out/song.png"
