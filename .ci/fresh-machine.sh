#!/usr/bin/env bash
# A newcomer on a fresh Debian 12 machine: a new root with nothing but g++, cmake and make
# (mmdebstrap), the checkout copied in, the README's two commands run there exactly as the
# README writes them. The Debian package is fresh-package.sh's.
#
# Environment: see fresh-root.sh; the log of the commands and their output goes to
# KORVAL_FRESH_OUT/fresh-root-output.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/fresh-root.sh
log=$out/fresh-root-output.txt

# The commands first, so a README without them fails before any work.
build_and_run=$(bash .ci/readme-command.sh build-and-run)
test_suite=$(bash .ci/readme-command.sh test)

step "pristine Debian 12 root"
mkdir -p "$out"
pristine_root
new_root
copy_checkout

# Each README command as a user types it in the checkout; afterwards the shell must still be
# in the checkout.
readme_command() {
  local command=$1
  printf '$ %s\n' "$command"
  in_root "cd /root/korval || exit 1
$command
status=\$?
[ \$status -eq 0 ] || exit \$status
[ \"\$PWD\" = /root/korval ] || { echo \"the command left the shell in \$PWD\"; exit 1; }"
}

: >"$log"
step "README, first command: build and run the example"
start=$SECONDS
readme_command "$build_and_run" 2>&1 | tee -a "$log"
echo "(${build_and_run%% *} ... took $((SECONDS - start)) s)" | tee -a "$log"
in_root "test -s /root/korval/example/FFTDATA.rtf"
in_root "! test -e /root/korval/build/tests" ||
  { echo "tests were configured without GoogleTest"; exit 1; }

step "README, second command: the test suite"
start=$SECONDS
echo | tee -a "$log"
readme_command "$test_suite" 2>&1 | tee -a "$log"
echo "(${test_suite%% *} ... took $((SECONDS - start)) s)" | tee -a "$log"
echo "The Blender add-on test in the root:"
in_root "grep -h '^run.sh: ' /root/korval/build/Testing/Temporary/LastTest*.log" || true

step "done in $((SECONDS - started)) s; the README's commands and their output: $log"
