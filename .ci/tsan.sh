#!/usr/bin/env bash
# The threaded parts under ThreadSanitizer, in a build folder of its own: the pipeline, the
# analysis and music loops on worker threads, and the whole program on several threads
# (end-to-end Threads.*). Any data race or lock misuse fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${TSAN_BUILD_DIR:-build-tsan}
flags="-fsanitize=thread -fno-omit-frame-pointer -g"
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

# The programs run several times slower under the sanitizer: the time limits are raised.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVAL_WERROR=ON \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  -DKORVAL_TEST_TIMEOUT_SCALE=4 >/dev/null
cmake --build "$build" -j "$(nproc)" --target korval korval_unit_tests korval_e2e_tests
tests='^(RecordPipeline|AnalysisTest|ChooseThreads|Threads)\.'
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -R "$tests" | tee "$build/tsan.log"
# A filter that matches nothing must not pass for a clean run.
grep -q '^100% tests passed, 0 tests failed out of [1-9]' "$build/tsan.log"
