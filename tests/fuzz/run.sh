#!/usr/bin/env bash
# Build the input fuzzer with the sanitizers and run it on the example working directory:
#   tests/fuzz/run.sh [EXECUTIONS] [WORKERS] [FIRST_SEED] [--ranges]
# (--ranges: values drawn within their accepted ranges on examples/invert; a normal run must
# write no NaN or Inf)
# Each worker runs its own range of seeds in its own scratch directory under build-fuzz/.
# A worker that stops early (sanitizer report, crash, a run over 10 s) is named with the seed
# it was running, and that seed is run again alone with its messages shown.
set -euo pipefail
cd "$(dirname "$0")/../.."
total=${1:-100000}
workers=${2:-$(nproc)}
first=${3:-1}
mode=${4:-}
example=examples/basic
[[ "$mode" == --ranges ]] && example=examples/invert

cmake -S . -B build-fuzz -DQV_SANITIZE=ON -DQV_FUZZ=ON -DQV_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target qv_fuzz >/dev/null

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
per=$(((total + workers - 1) / workers))
pids=()
for ((w = 0; w < workers; ++w)); do
  dir=build-fuzz/work$w
  rm -rf "$dir"
  mkdir -p "$dir"
  ./build-fuzz/qv_fuzz "$example" "$dir" $((first + w * per)) "$per" $mode >"$dir.log" 2>&1 &
  pids+=($!)
done
failed=0
for ((w = 0; w < workers; ++w)); do
  if ! wait "${pids[$w]}"; then
    failed=1
    seed=$(cat "build-fuzz/work$w/current")
    echo "worker $w stopped at seed $seed:"
    tail -n 20 "build-fuzz/work$w.log"
    echo "--- seed $seed again, alone:"
    ./build-fuzz/qv_fuzz "$example" "build-fuzz/repeat$w" "$seed" 1 --show $mode || true
  fi
done
cat build-fuzz/work*.log | grep '^qv_fuzz: seeds' || true
exit $failed
