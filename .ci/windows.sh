#!/usr/bin/env bash
# Builds KORVAL.exe for 32-bit Windows and tests it under Wine, one script of .ci/windows/ a
# step, in this order:
#   build.sh           the Linux program with its end-to-end tests, and KORVAL.exe;
#   wine-prefix.sh     the Wine prefix (made once) and one wineserver for all runs;
#   e2e-under-wine.sh  the end-to-end tests against KORVAL.exe;
#   compare.sh         KORVAL.exe against the Linux program on the cases of cases.sh;
#   platform-checks.sh the platform's own behaviour: wildcards, pages, line ends, numbers.
# Installs the cross compiler and Wine (Debian packages) first when they are missing. Exits
# non-zero on the first failing step; ends with "N passed, N failed" over the last two.
#
# Environment: see .ci/windows/env.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh
source .ci/windows/env.sh  # WINEPREFIX, for the wineserver -k at the end
started=$SECONDS
stage() { printf '\n=== %s (%ds)\n' "$*" $((SECONDS - started)); }
steps=.ci/windows

stage "packages"
need_packages --no-recommends g++ cmake make libgtest-dev python3 g++-mingw-w64-i686 wine \
  wine32:i386

stage "builds"
bash "$steps/build.sh"

# The two counting steps' closing lines, added up. At the end the wineserver goes too.
tally=$(mktemp)
trap 'wineserver -k 2>/dev/null || true; rm -f "$tally"' EXIT

stage "wine prefix"
bash "$steps/wine-prefix.sh"

stage "end-to-end tests of KORVAL.exe under Wine"
bash "$steps/e2e-under-wine.sh"

stage "KORVAL.exe against the Linux program"
bash "$steps/compare.sh" | tee -a "$tally"
stage "the platform's own behaviour"
bash "$steps/platform-checks.sh" | tee -a "$tally"

printf '\nKORVAL.exe under Wine (%ds)\n' $((SECONDS - started))
awk '/^[0-9]+ passed, [0-9]+ failed$/ {p += $1; f += $3}
  END {printf "%d passed, %d failed\n", p, f}' "$tally"
