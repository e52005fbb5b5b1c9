#!/usr/bin/env bash
# Benchmark of morvik-run's trace: bench/trace.asm (about a million
# instructions) run with the trace off, to /dev/null and to a file.
#
#   bench/trace.sh           build a Release tree, time each run (best of RUNS), print a table
#   bench/trace.sh --smoke   build, trace once, fail unless there is one line per instruction
#
# Environment: RUNS (default 5), BUILD (build directory, default build-release).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build-release}
out=$root/bench/out
runs=${RUNS:-5}
case ${1-} in
  "") mode=full ;;
  --smoke) mode=smoke; runs=1 ;;
  *) echo "usage: bench/trace.sh [--smoke]" >&2; exit 2 ;;
esac

mkdir -p "$out"
log=$out/build-trace.log
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMORVIK_TESTS=OFF &&
       cmake --build "$build" -j 8 --target morvik-run morvik_peak; } >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "trace.sh: build failed, see $log" >&2
  exit 1
fi
run=$build/morvik-run
peak=$build/bench/morvik_peak
prog=$root/bench/trace.asm
trc=$out/trace.trc

instructions=$("$run" --stats "$prog" | cut -d' ' -f1)
if [[ $mode == smoke ]]; then
  "$run" --trace="$trc" "$prog"
  lines=$(wc -l <"$trc")
  [[ $lines -eq $instructions ]] || { echo "trace.sh: $lines trace lines for $instructions instructions" >&2; exit 1; }
  echo "trace.asm: $lines trace lines, one per instruction"
  exit 0
fi

# The best wall time of $runs runs of the command.
best() {
  local b="" t
  for ((i = 0; i < runs; i++)); do
    read -r t _ status < <("$peak" "$out/trace.log" "$@")
    [[ $status -eq 0 ]] || { echo "trace.sh: status $status from $*" >&2; exit 1; }
    if [[ -z $b ]] || awk "BEGIN { exit !($t < $b) }"; then b=$t; fi
  done
  echo "$b"
}

off=$(best "$run" "$prog")
null=$(best "$run" --trace=/dev/null "$prog")
file=$(best "$run" --trace="$trc" "$prog")
bytes=$(stat -c %s "$trc")
echo "bench/trace.asm: $instructions instructions, best of $runs runs"
echo
printf '%-18s %9s %14s %9s\n' "trace" "seconds" "instructions/s" "MB/s"
row() { awk -v n="$instructions" -v t="$2" -v b="$3" -v name="$1" \
  'BEGIN { printf "%-18s %9.3f %14.0f %9s\n", name, t, n / t, b ? sprintf("%.0f", b / t / 1e6) : "-" }'; }
row "off" "$off" 0
row "to /dev/null" "$null" "$bytes"
row "to a file" "$file" "$bytes"
