# Sourced by the Windows scripts: the build folders, the programs in them, and Wine's settings.
#
# Environment: KORVAL_WIN_BUILD, KORVAL_HOST_BUILD (build folders), KORVAL_WINEPREFIX (the
# Wine prefix, kept between runs), KORVAL_WIN_JOBS (parallel comparison runs).
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
win_build=${KORVAL_WIN_BUILD:-$root/build-win32}
host_build=${KORVAL_HOST_BUILD:-$root/build-win32-host}
jobs=${KORVAL_WIN_JOBS:-$(nproc)}
linux_exe=$host_build/src/korval
win_exe=$win_build/src/KORVAL.exe
e2e=$host_build/tests/korval_e2e_tests
export WINEPREFIX=${KORVAL_WINEPREFIX:-${TMPDIR:-/tmp}/korval-wine-$(id -u)}
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
