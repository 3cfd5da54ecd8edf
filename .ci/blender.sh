#!/usr/bin/env bash
# Installs what the Blender add-on test and the preview tool need: Blender,
# matplotlib for Debian's python3, and sox.  Safe to run again: installs only
# what is missing.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

need=()
for pkg in blender python3-matplotlib sox; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "blender.sh: installing ${need[*]}"
  apt-get update -qq
  apt-get install -y -qq -o Dpkg::Options::=--force-confold "${need[@]}" >/dev/null
fi
blender --version 2>/dev/null | head -n 1
