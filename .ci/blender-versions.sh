#!/usr/bin/env bash
# Runs the Blender add-on test (tests/blender/run.sh) in the Blender of Debian 13 (4.3)
# and of Debian unstable (5.x), each in a root of its own made with mmdebstrap. The
# Blender of this Debian 12 machine (3.4) runs it under ctest.
#
# .ci/blender-versions.sh [BUILD_DIR]   (default build/; the program is BUILD_DIR/src/korval)
#   KORVAL_ROOTS     folder that keeps the roots between stages and runs
#                    (default /var/cache/korval-roots)
#   KORVAL_BLENDERS  the suites to test (default "trixie sid")
# Leaves each suite's test folder, logs and rendered frames in BUILD_DIR/blender-SUITE/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build="$(cd "${1:-build}" && pwd)"
roots="${KORVAL_ROOTS:-/var/cache/korval-roots}"
suites="${KORVAL_BLENDERS:-trixie sid}"
korval="$build/src/korval"
[ -x "$korval" ] || { echo "blender-versions.sh: no program at $korval" >&2; exit 1; }

source .ci/lib.sh
need_packages mmdebstrap

# Debian's Blender lacks two dependencies: numpy, without which its audio module does not
# import, and (from 5.x) the extensions add-on's cattr and requests. Xvfb and Mesa give
# the test with a window a screen.
packages=blender,python3-numpy,python3-cattr,python3-requests,sox,libsox-fmt-mp3
packages+=,xvfb,xauth,libgl1-mesa-dri

mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true
  done
}
trap cleanup EXIT
trap "exit 1" INT TERM
bind() {  # bind [--read-only] SOURCE TARGET_IN_ROOT
  local options=bind
  if [ "$1" = --read-only ]; then
    options=bind,ro
    shift
  fi
  mkdir -p "$2"
  mount --bind "$1" "$2"
  mounted+=("$2")
  # A bind mount takes its own read-only flag only when mounted again.
  [ "$options" = bind ] || mount -o remount,"$options" "$2"
}

make_root() {  # a root is kept once complete; a half-made one is made again
  local suite="$1" dir="$roots/$1"
  if [ -x "$dir/usr/bin/blender" ] && [ -f "$dir/.korval-packages" ] &&
     [ "$(cat "$dir/.korval-packages")" = "$packages" ]; then
    return
  fi
  echo "blender-versions.sh: making the $suite root in $dir"
  mkdir -p "$roots"
  rm -rf "$dir"
  local attempt
  for attempt in 1 2 3; do  # unstable's mirrors are at times caught mid-update
    rm -rf "$dir.part"
    mmdebstrap --quiet --variant=apt --include="$packages" \
      --aptopt='Acquire::Check-Valid-Until "false"' "$suite" "$dir.part" && break
    [ "$attempt" -lt 3 ] || { echo "blender-versions.sh: cannot make the $suite root" >&2
                              return 1; }
    sleep 20
  done
  echo "$packages" >"$dir.part/.korval-packages"
  mv "$dir.part" "$dir"
}

status=0
mkdir -p "$roots"
for suite in $suites; do
  started=$SECONDS
  # One run at a time makes or uses a root: another would remove it or mount over it.
  exec 8>"$roots/$suite.lock"
  flock 8
  make_root "$suite" || { status=1; flock -u 8; continue; }
  dir="$roots/$suite"
  out="$build/blender-$suite"
  rm -rf "$out" && mkdir -p "$out"
  bind /proc "$dir/proc"
  bind /dev "$dir/dev"
  bind --read-only "$root" "$dir/korval/source"  # what the test writes goes to out/
  bind "$out" "$dir/korval/out"
  mkdir -p "$dir/korval/bin" && cp "$korval" "$dir/korval/bin/korval"
  echo "blender-versions.sh: $suite: $(chroot "$dir" blender --version 2>/dev/null | head -n 1)"
  if chroot "$dir" env -i PATH=/usr/bin:/bin HOME=/tmp LANG=C.UTF-8 \
       KORVAL_BIN=/korval/bin/korval BLENDER=blender \
       /korval/source/tests/blender/run.sh /korval/out/test; then
    echo "blender-versions.sh: $suite passed in $((SECONDS - started)) s"
  else
    echo "blender-versions.sh: $suite FAILED, logs in $out/test" >&2
    status=1
  fi
  cleanup
  mounted=()
  flock -u 8
done
exit $status
