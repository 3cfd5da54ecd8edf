#!/usr/bin/env bash
# Runs the end-to-end tests against KORVAL.exe under Wine, its text output with CR LF.
set -euo pipefail
source "$(dirname "$0")/env.sh"

KORVAL_BINARY=$win_exe KORVAL_RUNNER=wine KORVAL_CRLF=1 "$e2e" --gtest_brief=1
