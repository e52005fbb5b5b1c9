#!/usr/bin/env bash
# Benchmark of the assembler.
#
#   bench/run.sh           build a Release tree, generate the programs into
#                          bench/out/, time the assembler on each, print a table
#   bench/run.sh --smoke   build, generate small programs, assemble each once;
#                          fails unless every run reports "No Errors"
#   bench/run.sh --compare OTHER
#                          time this tree's assembler against the executable
#                          OTHER on the 1M-line program, runs alternating
#
# Environment: RUNS (timed runs per program, default 5), SEED (default 1),
# BUILD (build directory, default build-release).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build-release}
out=$root/bench/out
runs=${RUNS:-5}
seed=${SEED:-1}

case ${1-} in
  "") mode=full ;;
  --smoke) mode=smoke ;;
  --compare)
    mode=compare
    other=${2-}
    if [[ -z $other || ! -x $other ]]; then
      echo "run.sh: --compare needs an executable assembler to compare with" >&2
      exit 2
    fi
    other=$(cd "$(dirname "$other")" && pwd)/$(basename "$other")
    ;;
  *) echo "usage: bench/run.sh [--smoke | --compare OTHER]" >&2; exit 2 ;;
esac

mkdir -p "$out"
log=$out/build.log
echo "building Release in $build"
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMORVIK_TESTS=OFF &&
       cmake --build "$build" -j --target morvik morvik_gen morvik_floor morvik_peak; } >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "run.sh: build failed, see $log" >&2
  exit 1
fi
morvik=$build/morvik
gen=$build/bench/morvik_gen
floor=$build/bench/morvik_floor

# Assembles $1.asm once; fails with the console text and the first flagged
# listing lines unless the status is 0 and the last line is "No Errors".
assemble_clean() {
  local stem=$1 status=0
  "$morvik" -l "$stem.lst" -o "$stem.hex" "$stem.asm" >"$stem.out" 2>&1 || status=$?
  if [[ $status -ne 0 || $(tail -n 1 "$stem.out") != "No Errors" ]]; then
    cat "$stem.out"
    grep -n -E '^[^ ]  ' "$stem.lst" 2>/dev/null | head -n 10 || true
    echo "run.sh: $stem.asm: status $status" >&2
    exit 1
  fi
  echo "$(basename "$stem").asm: No Errors"
}

if [[ $mode == smoke ]]; then
  "$gen" --lines 2000 --seed "$seed" >"$out/smoke.asm"
  "$gen" --labels-ascending 2000 --seed "$seed" >"$out/smoke-asc.asm"
  "$gen" --labels-random 2000 --seed "$seed" >"$out/smoke-rand.asm"
  "$gen" --macros 2000 --seed "$seed" >"$out/smoke-macros.asm"
  for stem in smoke smoke-asc smoke-rand smoke-macros; do assemble_clean "$out/$stem"; done
  exit 0
fi

if [[ $mode == compare ]]; then
  "$gen" --lines 1000000 --seed "$seed" >"$out/lines1m.asm"
  python3 "$root/bench/measure.py" --pair "$morvik" "$other" "$build/bench/morvik_peak" \
    "${RUNS:-15}" "$out/lines1m.asm"
  exit 0
fi

echo "generating programs in $out (seed $seed)"
"$gen" --lines 100000 --seed "$seed" >"$out/lines100k.asm"
"$gen" --lines 1000000 --seed "$seed" >"$out/lines1m.asm"
"$gen" --labels-ascending 200000 --seed "$seed" >"$out/labels200k-asc.asm"
"$gen" --labels-random 200000 --seed "$seed" >"$out/labels200k-rand.asm"
"$gen" --macros 100000 --seed "$seed" >"$out/macros100k.asm"

echo "timing, best of $runs runs"
echo
python3 "$root/bench/measure.py" "$morvik" "$floor" "$runs" \
  "$out/lines100k.asm" "$out/lines1m.asm" "$out/labels200k-asc.asm" "$out/labels200k-rand.asm" \
  "$out/macros100k.asm"
