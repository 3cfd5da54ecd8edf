#!/usr/bin/env bash
# Builds the Linux program with its end-to-end tests, and KORVAL.exe for 32-bit Windows; checks
# that KORVAL.exe imports only what every Windows installation has.
set -euo pipefail
source "$(dirname "$0")/env.sh"
cd "$root"

cmake -S . -B "$host_build" -DKORVAL_WERROR=ON >/dev/null
cmake --build "$host_build" -j "$(nproc)" >/dev/null
cmake -S . -B "$win_build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DKORVAL_WERROR=ON >/dev/null
cmake --build "$win_build" -j "$(nproc)" >/dev/null
for f in "$linux_exe" "$win_exe" "$e2e"; do
  [ -x "$f" ] || { echo "missing after the build: $f"; exit 1; }
done
# A statically linked program needs only what every Windows installation has.
dlls=$(i686-w64-mingw32-objdump -p "$win_exe" | sed -n 's/^\s*DLL Name: //p' | sort -u |
  tr '\n' ' ')
echo "KORVAL.exe imports: $dlls"
for dll in $dlls; do
  case "${dll,,}" in
    kernel32.dll | msvcrt.dll) ;;
    *) echo "KORVAL.exe needs $dll, which a bare Windows does not have"; exit 1 ;;
  esac
done
