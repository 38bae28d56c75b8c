#!/usr/bin/env bash
# The smoke run of the benchmarks: every benchmark of a build tree (as listed
# in <build folder>/benchmarks.txt) once, with TALVO_BENCH_SMOKE=1 (the
# day-long simulated sets cut to ten minutes, fixed iteration and repetition
# counts to one) and --benchmark_min_time=0 (one iteration of the others).
# No time is judged: the run shows that each program still starts, runs and
# ends well. Exit status 1 when a benchmark exits non-zero or reports an
# error; its output is printed then. The whole-engine benchmark
# (talvo_engine_bench, a program of its own) runs its --quick sets.
#
#   tools/run_benchmarks.sh [build folder]          (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
list="$build/benchmarks.txt"
if [ ! -f "$list" ]; then
  echo "run_benchmarks: no $list: the tree builds no benchmarks (TALVO_BENCH is off:" \
    "no Google Benchmark, or a sanitizer or fuzz tree)" >&2
  exit 1
fi

log=$(mktemp "${TMPDIR:-/tmp}/talvo_bench_run.XXXXXX")
trap 'rm -f "$log"' EXIT
failed=0
count=0
began=$(date +%s.%N)
while IFS= read -r program; do
  [ -n "$program" ] || continue
  count=$((count + 1))
  name=$(basename "$program")
  start=$(date +%s.%N)
  status=0
  if [ "$name" = talvo_engine_bench ]; then
    # The whole-engine table on its two 10-minute sets.
    "$program" --quick >"$log" 2>&1 || status=$?
  else
    TALVO_BENCH_SMOKE=1 "$program" --benchmark_min_time=0 >"$log" 2>&1 || status=$?
  fi
  seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
  # A benchmark that skips with an error still exits 0.
  if [ "$status" -ne 0 ] || grep -q 'ERROR OCCURRED' "$log"; then
    echo "FAILED $name (exit $status, $seconds s)"
    cat "$log"
    failed=1
  else
    echo "ok     $name ($seconds s)"
  fi
done < <(cat "$list"; [ -x "$build/bin/talvo_engine_bench" ] && echo "$build/bin/talvo_engine_bench")
total=$(awk -v a="$began" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
echo "$count benchmarks in $total s"
exit "$failed"
