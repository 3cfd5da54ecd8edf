#!/usr/bin/env bash
# Prepares the Wine prefix once (kept between runs) and starts one persistent wineserver, so
# that each later start of KORVAL.exe stays cheap; the caller ends it (wineserver -k).
set -euo pipefail
source "$(dirname "$0")/env.sh"

if [ ! -f "$WINEPREFIX/.korval-ready" ]; then
  rm -rf "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.korval-ready"
  echo "prepared $WINEPREFIX"
fi
wineserver -p
wine cmd /c exit >/dev/null 2>&1
echo "$(wine --version) ready"
