#!/usr/bin/env bash
# Installs what the Blender add-on test and the preview tool need: Blender,
# numpy (without it Blender's audio module does not import), matplotlib for
# Debian's python3, sox with MP3 support, Xvfb for the test with a window, and
# mmdebstrap for the roots of newer Blenders.  Safe to run again: installs only
# what is missing.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

need=()
for pkg in blender python3-numpy python3-matplotlib sox libsox-fmt-mp3 mmdebstrap xvfb xauth; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "blender.sh: installing ${need[*]}"
  apt-get update -qq
  apt-get install -y -qq -o Dpkg::Options::=--force-confold "${need[@]}" >/dev/null
fi
blender --version 2>/dev/null | head -n 1
