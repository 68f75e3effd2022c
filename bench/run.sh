#!/bin/sh
# Runs every benchmark executable of a build tree (BUILD_DIR/bench/bench_*) and prints, for
# each operation timed as "<operation>/ours" and "<operation>/reference", the ratio of the
# two times (below 1: ours is faster).
# Usage: bench/run.sh BUILD_DIR [extra Google Benchmark options]
set -eu

if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [benchmark options]" >&2
    exit 2
fi
build=$1
shift
command -v jq >/dev/null || { echo "$0: jq is needed to compare the results" >&2; exit 2; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

found=0
for exe in "$build"/bench/bench_*; do
    [ -f "$exe" ] && [ -x "$exe" ] || continue
    found=1
    name=$(basename "$exe")
    echo "== $name"
    "$exe" --benchmark_out="$out/$name.json" --benchmark_out_format=json "$@"
    echo
    echo "== $name: ours / reference"
    # Times in nanoseconds whatever unit each benchmark reports in.
    jq -r '
      def ns: .real_time * ({"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[.time_unit]);
      [.benchmarks[] | select(.run_type == "iteration")
         | {op: (.name | split("/")[0]), side: (.name | split("/")[1]), t: ns}]
      | group_by(.op)[]
      | (map(select(.side == "ours"))[0]) as $o
      | (map(select(.side == "reference"))[0]) as $r
      | select($o != null and $r != null)
      | "\($o.op): ours \($o.t / 1e6 * 1000 | round / 1000) ms, reference \($r.t / 1e6 * 1000 | round / 1000) ms, ratio \($o.t / $r.t | . * 1e6 | round / 1e6), speed-up \($r.t / $o.t | . * 10 | round / 10)x"
    ' "$out/$name.json"
    echo
done

if [ "$found" = 0 ]; then
    echo "$0: no bench_* executables in $build/bench (configure with -DLUMACAST_BUILD_BENCH=ON)" >&2
    exit 1
fi
