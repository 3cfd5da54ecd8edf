#!/usr/bin/env bash
# Headless Blender test of the add-on on data files the program writes from a recording.
#
# tests/blender/run.sh [OUT_DIR]
#   KORVAL_BIN  the program to run (default: build it in build-blender/)
#   BLENDER     the Blender binary (default: blender on PATH)
# Leaves the recording, both data files and the rendered frame in OUT_DIR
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

# scale 2 (decibels), 32 bands, PAL, no feedback; scale 1, 16 bands, NTSC, feedback 2.
run_program() {
  local folder="$1"; shift
  cp "$out/song.wav" "$folder/audio.wav"
  (cd "$folder" && "$KORVAL_BIN" "$@" </dev/null >console.txt)
  [ -s "$folder/FFTDATA.rtf" ] || { echo "run.sh: no data file in $folder" >&2; exit 1; }
}
run_program "$out/pal-db" 2 2 0 0
run_program "$out/ntsc-amplitude" 1 1 1 4

# The add-on as a user installs it: a zip holding the folder.
"$python" - "$root/blender" "$out/korval_fftdata.zip" <<'PY'
import os, sys, zipfile
source, target = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as archive:
    for name in sorted(os.listdir(os.path.join(source, "korval_fftdata"))):
        if name.endswith(".py"):
            archive.write(os.path.join(source, "korval_fftdata", name), "korval_fftdata/" + name)
PY

# Keep the user's own Blender settings and add-ons out of the test.
export BLENDER_USER_CONFIG="$out/user/config"
export BLENDER_USER_SCRIPTS="$out/user/scripts"
status=0
"$blender" -b --factory-startup --python-exit-code 1 --python "$here/addon_test.py" -- \
  --zip "$out/korval_fftdata.zip" --render "$out/bars.png" \
  "$out/pal-db/FFTDATA.rtf" "$out/ntsc-amplitude/FFTDATA.rtf" >"$out/blender.log" 2>&1 || status=$?
grep -E "^(FAIL|add-on|rendered|all add-on|test stopped|Error|Traceback|[0-9]+ checks)" "$out/blender.log" || true
[ "$status" -eq 0 ] || { echo "run.sh: Blender test failed (status $status), see $out/blender.log" >&2; exit 1; }
echo "run.sh: passed; rendered frame: $out/bars.png"
