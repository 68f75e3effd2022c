#!/bin/sh
# Runs every benchmark executable of a build tree (BUILD_DIR/bench/bench_*) and prints, for
# each operation timed as "<operation>/ours" and "<operation>/reference", the ratio of the
# two times (below 1: ours is faster), then each target a benchmark states and whether it
# was met. A target is a counter named target_lt_<what> (must stay below) or
# target_le_<what> (at most), where <what> is "ms" (the benchmark's own time), "ratio" (its
# time over that of "<operation>/reference") or the name of another of its counters.
# Targets are checked, not enforced: the exit status is 1 only when a benchmark failed.
# A benchmark executable still running after BENCH_TIMEOUT seconds (default 1800) is ended
# and counts as failed, so that one that waits for something that never comes cannot hold up
# the rest.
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

# jq definitions for both reports. Times in nanoseconds whatever unit each benchmark reports
# in. A benchmark run with repetitions counts with its median, any other with its first run.
results='
  def ns: .real_time * ({"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[.time_unit]);
  def results: [.benchmarks[]
      | select(.run_type == "iteration" or .aggregate_name == "median")]
    | group_by(.run_name)
    | map((map(select(.run_type == "aggregate"))[0]) // .[0]);
'

found=0
failed=0
for exe in "$build"/bench/bench_*; do
    [ -f "$exe" ] && [ -x "$exe" ] || continue
    found=1
    name=$(basename "$exe")
    echo "== $name"
    status=0
    timeout -k 10 "${BENCH_TIMEOUT:-1800}" "$exe" --benchmark_out="$out/$name.json" \
        --benchmark_out_format=json "$@" || status=$?
    if [ "$status" = 124 ] || [ "$status" = 137 ]; then
        echo "$name: FAILED: still running after ${BENCH_TIMEOUT:-1800} s" | tee -a "$out/targets.txt"
        failed=1
        continue
    elif [ "$status" != 0 ]; then
        failed=1
    fi
    if [ ! -s "$out/$name.json" ]; then
        echo "$name: FAILED: no results" | tee -a "$out/targets.txt"
        failed=1
        continue
    fi
    jq -e '[.benchmarks[] | select(.error_occurred)] | length == 0' "$out/$name.json" \
        >/dev/null || failed=1
    echo
    echo "== $name: ours / reference"
    jq -r "$results"'
      [results[] | select(.error_occurred | not)
         | {op: (.run_name | split("/")[0]), side: (.run_name | split("/")[1]), t: ns}]
      | group_by(.op)[]
      | (map(select(.side == "ours"))[0]) as $o
      | (map(select(.side == "reference"))[0]) as $r
      | select($o != null and $r != null)
      | "\($o.op): ours \($o.t / 1e6 * 1000 | round / 1000) ms, reference \($r.t / 1e6 * 1000 | round / 1000) ms, ratio \($o.t / $r.t | . * 1e6 | round / 1e6), speed-up \($r.t / $o.t | . * 10 | round / 10)x"
    ' "$out/$name.json"
    echo
    echo "== $name: targets"
    jq -r "$results"'
      def short: . * 1000 | round / 1000;
      # "changes/ours/iterations:1/real_time" -> "changes/ours"
      def short_name: .run_name | split("/")
        | map(select((test(":") or . == "real_time" or . == "manual_time") | not)) | join("/");
      results as $all
      | $all[] | . as $b | short_name as $l
      | if $b.error_occurred then "\($l): FAILED: \($b.error_message)"
        else
          $b | to_entries[] | select(.key | test("^target_(lt|le)_")) | .value as $limit
          | (.key | capture("^target_(?<cmp>lt|le)_(?<what>.+)$")) as $c
          | (if $c.what == "ms" then {v: ($b | ns / 1e6), show: " ms"}
             elif $c.what == "ratio" then
               ($l | split("/")[0] + "/reference") as $ref
               | ([$all[] | select(short_name == $ref and (.error_occurred | not))][0]) as $r
               | if $r == null then null
                 else {v: (($b | ns) / ($r | ns)), show: "", what: "ours/reference"} end
             else {v: $b[$c.what], show: "", what: $c.what} end) as $m
          | ($c.cmp | if . == "lt" then "<" else "<=" end) as $sign
          | if $m == null or $m.v == null then "\($l) \($c.what): no value (target \($sign) \($limit))"
            else
              (if $c.cmp == "lt" then $m.v < $limit else $m.v <= $limit end) as $met
              | "\($l)\(if $m.what then " " + $m.what else "" end) \($m.v | short)\($m.show) (target \($sign) \($limit)\($m.show)): \(if $met then "met" else "NOT met" end)"
            end
        end
    ' "$out/$name.json" | tee -a "$out/targets.txt"
    echo
done

if [ "$found" = 0 ]; then
    echo "$0: no bench_* executables in $build/bench (configure with -DLUMACAST_BUILD_BENCH=ON)" >&2
    exit 1
fi
echo "== all targets"
cat "$out/targets.txt" 2>/dev/null || true
exit "$failed"
