#!/usr/bin/env bash
# Fuzzing: builds the libFuzzer targets with clang, replays the generated seed corpus and the
# regression fixtures, then fuzzes each target for a bounded time. Any finding fails the run
# and leaves the input under $FUZZ_BUILD_DIR/findings/<target>/.
#
#   FUZZ_SECONDS   fuzzing time per target (default 60; 0 only replays)
#   FUZZ_JOBS      parallel fuzzing processes per target (default 1)
#   FUZZ_BUILD_DIR build folder (default build-fuzz); its corpus/ grows from run to run
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

source .ci/lib.sh
need_packages clang libclang-rt-14-dev cmake make python3 pkg-config libavformat-dev libavcodec-dev

build=${FUZZ_BUILD_DIR:-build-fuzz}
case $build in /*) ;; *) build=$root/$build ;; esac
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-1}

cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++
cmake --build "$build" -j "$(nproc)"

# ASan's quarantine would otherwise count against the memory limit; a single allocation above
# the malloc limit is a finding (memory must follow the bytes present, never a header's claim).
# Inputs may reach 1 MiB from the start (no slow ramp of the length), so slow paths (quadratic
# in the file's size) can be found; the targets flag a run slower than a bound proportional
# to the input, and the timeout catches a hang.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
limits=(-timeout=30 -rss_limit_mb=512 -malloc_limit_mb=64 -max_len=1048576 -len_control=0)
dict=(-dict="$root/fuzz/wave.dict")

failed=0
# Leaks inside FFmpeg's decoding libraries are theirs.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/fuzz/libraries.supp:print_suppressions=0}

for target in wave_reader_fuzz song_reader_fuzz run_fuzz; do
  seed=$build/seed/$target
  corpus=$build/corpus/$target
  findings=$build/findings/$target
  regressions=$root/fuzz/regressions/$target
  rm -rf "$seed" "$findings"
  mkdir -p "$corpus" "$findings" "$regressions"
  corpus_flag=()
  [ "$target" = run_fuzz ] && corpus_flag=(--run)
  /usr/bin/python3 fuzz/make_corpus.py "${corpus_flag[@]}" "$seed"
  target_dict=("${dict[@]}")
  if [ "$target" = song_reader_fuzz ]; then
    fuzz/make_song_seeds.sh "$seed"
    target_dict=(-dict="$root/fuzz/song.dict")
  fi

  echo "== $target: replaying the seed corpus and the regression fixtures"
  if ! "$build/$target" -runs=0 "${limits[@]}" -artifact_prefix="$findings/" \
      "$seed" "$regressions" >"$findings/replay.log" 2>&1; then
    tail -n 40 "$findings/replay.log"
    failed=1
    continue
  fi

  if [ "$seconds" -gt 0 ]; then
    echo "== $target: fuzzing for ${seconds}s with $jobs process(es)"
    rc=0
    (cd "$findings" && "$build/$target" "${limits[@]}" "${target_dict[@]}" -max_total_time="$seconds" \
        -jobs="$jobs" -workers="$jobs" -print_final_stats=1 -artifact_prefix="$findings/" \
        "$corpus" "$seed" "$regressions" >fuzz.log 2>&1) || rc=$?
    found=$(find "$findings" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'timeout-*' \
      -o -name 'oom-*' -o -name 'leak-*' -o -name 'slow-unit-*' \) -printf '%f\n')
    if [ -n "$found" ] || [ "$rc" -ne 0 ]; then
      echo "!! $target failed (exit status $rc); failing inputs in $findings:"
      echo "$found"
      grep -h -A 30 -E '^==[0-9]+==|invariant broken|ERROR: libFuzzer' "$findings"/*.log | head -n 60 || true
      failed=1
    else
      # Each job writes fuzz-N.log; fuzz.log repeats their final statistics.
      cat "$findings"/fuzz-[0-9]*.log | awk -v t="$target" '/^stat::number_of_executed_units/ {n += $2}
        END {print "== " t ": " n + 0 " executions, no finding"}'
    fi
  fi
done
exit "$failed"
