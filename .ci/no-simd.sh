#!/usr/bin/env bash
# The project built with KORVAL_NO_SIMD in a build folder of its own: only the plain loops of
# the transform, the scale step and the decibel levels, which must give the same results (the
# golden checksums included). The Python and Blender tests do not run this code and are left
# to the main test stage.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${NO_SIMD_BUILD_DIR:-build-no-simd}
cmake -S . -B "$build" -DKORVAL_WERROR=ON -DKORVAL_NO_SIMD=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
if nm -C "$build/src/korval" | grep -E 'fft_kernels::.*(sse2|avx)'; then
  echo "a KORVAL_NO_SIMD build holds SIMD kernels"
  exit 1
fi
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -E '^(python_tests|blender_addon)$'
