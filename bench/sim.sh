#!/usr/bin/env bash
# Benchmark of the simulator's CPU core.
#
#   bench/sim.sh               build a Release tree; run the sieve (bench/sieve.asm,
#                              assembled by morvik) and, when ../shared/cpu-tests is
#                              there, 8080EXM; trace off and on; print the figures
#   bench/sim.sh --exerciser   build, run 8080EXM on the 8080 model once; fail
#                              unless all 25 groups print PASS! and it completes
#
# Environment: BUILD (build directory, default build-release).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build-release}
out=$root/bench/out
tests=$root/../shared/cpu-tests

case ${1-} in
  "") mode=full ;;
  --exerciser) mode=exerciser ;;
  *) echo "usage: bench/sim.sh [--exerciser]" >&2; exit 2 ;;
esac

mkdir -p "$out"
log=$out/sim-build.log
echo "building Release in $build"
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMORVIK_TESTS=OFF &&
       cmake --build "$build" -j "${JOBS:-8}" --target morvik morvik_simbench; } >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "sim.sh: build failed, see $log" >&2
  exit 1
fi
bench=$build/bench/morvik_simbench

# Runs 8080EXM on the 8080 model; fails unless every group passes.
exerciser() {
  local text
  text=$("$bench" --cpu 8080 --expect "Tests complete" "$tests/8080EXM.COM") || { echo "$text"; exit 1; }
  if [[ $(grep -c 'PASS!' <<<"$text") -ne 25 ]] || grep -q 'ERROR' <<<"$text"; then
    echo "$text"
    echo "sim.sh: 8080EXM did not pass all 25 groups" >&2
    exit 1
  fi
  echo "8080EXM: 25 groups PASS!"
  tail -n 1 <<<"$text"
}

if [[ $mode == exerciser ]]; then
  if [[ ! -f $tests/8080EXM.COM ]]; then
    echo "skipped: $tests/8080EXM.COM is absent"
    exit 0
  fi
  exerciser
  exit 0
fi

"$build/morvik" -l "$out/sieve.lst" -b "$out/sieve.com" "$root/bench/sieve.asm" >"$out/sieve.out"
"$bench" --expect "076B primes" "$out/sieve.com" | tail -n 1
# Traced: a slice of the same run, so that it takes seconds, not minutes.
("$bench" --trace --max-cycles 400000000 "$out/sieve.com" || true) | tail -n 1
if [[ -f $tests/8080EXM.COM ]]; then
  exerciser
  ("$bench" --cpu 8080 --trace --max-cycles 1000000000 "$tests/8080EXM.COM" || true) | tail -n 1
else
  echo "8080EXM skipped: $tests is absent"
fi
