#!/usr/bin/env bash
# Installs what the Blender add-on tests and the preview tool need: Blender, numpy (without it
# Blender's audio module does not import), matplotlib for Debian's python3, sox with MP3
# support, Xvfb for the test with a window, and mmdebstrap for the roots of newer Blenders.
# Installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh
need_packages blender python3-numpy python3-matplotlib sox libsox-fmt-mp3 mmdebstrap xvfb xauth
blender --version 2>/dev/null | head -n 1
