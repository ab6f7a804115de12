#!/bin/sh
# Runs the fuzz targets at low priority until each has used CPU_SECONDS of CPU
# time (not wall time: on a busy machine a niced fuzzer gets little of it).
# Usage, from anywhere, after building the fuzz targets in BUILD (default
# build-fuzz at the repository root):
#   fuzz/run_fuzzers.sh [CPU_SECONDS] [reader ...]
# JOBS fuzzers run at once (default 2, one per core). Each reader's new inputs
# go to OUT/fuzz-work/<reader>, crashing inputs to OUT/fuzz-artifacts/<reader>/,
# the log to OUT/fuzz-logs/<reader>.log; one summary line per reader (CPU
# seconds, executions, exit status) is printed and appended to
# OUT/fuzz-logs/summary.txt. OUT defaults to BUILD.
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-fuzz}
case "$BUILD" in /*) ;; *) BUILD=$ROOT/$BUILD ;; esac
OUT=${OUT:-$BUILD}
case "$OUT" in /*) ;; *) OUT=$ROOT/$OUT ;; esac
JOBS=${JOBS:-2}
CPU_SECONDS=${1:-600}
[ $# -gt 0 ] && shift
READERS=${*:-"pdb structure trafl config hist1d hist2d hist3d gridlist ellipsoids conformers matrix sequence dotbracket restraints"}
TICKS=$(getconf CLK_TCK)

# malloc() of an impossible size returns null instead of ending the fuzzer (the
# potential tables are capped under the address sanitizer, see lib/Histogram.cpp).
export ASAN_OPTIONS=allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1

# CPU seconds used so far by process $1 (empty once it is gone).
cpu_of() { awk -v t="$TICKS" '{ print int(($14 + $15) / t) }' "/proc/$1/stat" 2>/dev/null; }

run_one() {
  r=$1
  mkdir -p "$OUT/fuzz-work/$r" "$OUT/fuzz-artifacts/$r" "$OUT/fuzz-logs"
  # Absolute paths: the grid-list target works in its own directory. The wall
  # time limit is only a backstop; SIGINT at the CPU limit ends the run with
  # its final statistics.
  nice -n 10 "$BUILD/fuzz/fuzz_$r" -max_total_time=$((CPU_SECONDS * 30)) -timeout=10 -rss_limit_mb=2048 \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$OUT/fuzz-artifacts/$r/" \
    "$OUT/fuzz-work/$r" "$ROOT/fuzz/corpus/$r" </dev/null >"$OUT/fuzz-logs/$r.log" 2>&1 &
  pid=$!
  used=0
  while kill -0 "$pid" 2>/dev/null; do
    t=$(cpu_of "$pid")
    [ -n "$t" ] && used=$t
    if [ "$used" -ge "$CPU_SECONDS" ]; then
      kill -INT "$pid"
      break
    fi
    sleep 5
  done
  wait "$pid"
  status=$?
  execs=$(awk '/^stat::number_of_executed_units/ { print $2 }' "$OUT/fuzz-logs/$r.log")
  line="$r: cpu_seconds=$used executions=${execs:-?} exit=$status artifacts=$(ls "$OUT/fuzz-artifacts/$r" | wc -l)"
  echo "$line"
  echo "$line" >>"$OUT/fuzz-logs/summary.txt"
}

set -- $READERS
while [ $# -gt 0 ]; do
  n=0
  while [ $# -gt 0 ] && [ $n -lt "$JOBS" ]; do
    run_one "$1" &
    shift
    n=$((n + 1))
  done
  wait
done
