#!/usr/bin/env bash
# Runs every fuzz target of a LUMACAST_FUZZ build for a set time and reports what each did.
#   tools/fuzz.sh BUILD_DIR [SECONDS] [TARGET...]
# Each target starts from its seeds in fuzz/corpus/NAME and grows a working corpus in
# BUILD_DIR/fuzz-corpus/NAME (kept between runs). An input that crashes a target or breaks
# one of its checks is saved in BUILD_DIR/fuzz-findings/ and the run fails; copy it into
# fuzz/corpus/NAME once the fault is fixed, so that the test build replays it for good.
# FUZZ_JOBS targets run at once (default: the number of processors).
set -euo pipefail

build=${1:?usage: tools/fuzz.sh BUILD_DIR [SECONDS] [TARGET...]}
seconds=${2:-600}
shift $(($# < 2 ? $# : 2))
source_dir=$(cd "$(dirname "$0")/.." && pwd)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for seeds in "$source_dir"/fuzz/corpus/*/; do
    targets+=("$(basename "$seeds")")
  done
fi
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 1)}
findings="$build/fuzz-findings"
mkdir -p "$findings"

run_one() {
  local name=$1
  local binary="$build/fuzz/fuzz_$name"
  local work="$build/fuzz-corpus/$name"
  local log="$build/fuzz-$name.log"
  if [ ! -x "$binary" ]; then
    echo "$name: no fuzz target $binary (build the target 'fuzzers' with LUMACAST_FUZZ=ON)" >"$log"
    return 1
  fi
  mkdir -p "$work"
  "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/$name-" "$work" "$source_dir/fuzz/corpus/$name" >"$log" 2>&1
}

echo "Fuzzing ${targets[*]} for $seconds s each, $jobs at a time"
pids=()
names=()
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  run_one "$name" &
  pids+=($!)
  names+=("$name")
done

failed=0
for i in "${!pids[@]}"; do
  name=${names[$i]}
  log="$build/fuzz-$name.log"
  if wait "${pids[$i]}"; then
    result="no findings"
  else
    result="FINDING (see $log and $findings)"
    failed=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  corpus=$(find "$build/fuzz-corpus/$name" -type f 2>/dev/null | wc -l)
  printf '%-14s %12s executions  %6s inputs in corpus  %s\n' "$name" "${runs:-?}" "$corpus" "$result"
done
exit $failed
