#!/usr/bin/env bash
# Builds the fuzz tree (clang++, libFuzzer, address and undefined-behaviour
# sanitizers) and runs every fuzz target from its seed corpus in fuzz/corpus/
# with a fixed seed and a fixed number of runs (about 30 s each), all targets
# at once. The corpora are copied to a scratch folder first, so the runs
# never write into the repository. Any crash, leak, timeout or memory
# blow-up makes the script exit non-zero; the failing input is kept in
# <build folder>/fuzz-failures/.
#
#   fuzz/run_fuzz.sh [build folder]          (default: build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build-fuzz}
case "$build" in /*) ;; *) build="$root/$build" ;; esac

cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTALVO_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVO_WERROR=ON
cmake --build "$build" --target talvo_fuzz

# target:runs, the runs chosen so that each target takes about 30 s.
targets=(rvx:5500 block_record:26000 datum_file:24000 nadcon_grid:26000 antenna_file:22000
  tropo_file:32000 epp_file:14000 ionex_file:31000
  clock_file:36000 sp3_scan:38000 sp3_file:20000 cfg_parse:33000 legacy_cfg_parse:450000
  host_truth:50000 strip_file:60000)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/talvo_fuzz_run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures="$build/fuzz-failures"
rm -rf "$failures"

declare -A pids
for entry in "${targets[@]}"; do
  name=${entry%%:*}
  runs=${entry##*:}
  mkdir -p "$scratch/$name/tmp"
  cp -r "fuzz/corpus/$name" "$scratch/$name/corpus"
  (
    cd "$scratch/$name"
    # A whole run that outlasts its budget many times over has hung.
    TMPDIR="$scratch/$name/tmp" \
      ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      timeout 600 "$build/bin/fuzz_$name" -seed=1 -runs="$runs" -timeout=10 \
      -rss_limit_mb=2048 -malloc_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$scratch/$name/failure-" corpus >log 2>&1
  ) &
  pids[$name]=$!
done

status=0
for entry in "${targets[@]}"; do
  name=${entry%%:*}
  if wait "${pids[$name]}"; then
    echo "fuzz_$name: ok, $(grep -E '^Done [0-9]+ runs' "$scratch/$name/log" | tail -1 || true)"
  else
    status=1
    echo "fuzz_$name: FAILED, its log:"
    tail -n 60 "$scratch/$name/log"
    mkdir -p "$failures"
    cp "$scratch/$name"/failure-* "$failures/" 2>/dev/null || true
    for f in "$scratch/$name"/failure-*; do
      if [ -e "$f" ]; then
        echo "  input kept: $failures/$(basename "$f") (rerun: $build/bin/fuzz_$name <input>)"
      fi
    done
  fi
done
exit "$status"
