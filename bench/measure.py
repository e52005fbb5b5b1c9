#!/usr/bin/env python3
"""Times the assembler on the benchmark programs and prints the results.

usage: measure.py MORVIK FLOOR RUNS LINES100K LINES1M LABELS_ASC LABELS_RAND MACROS
       measure.py --pair MORVIK OTHER PEAK RUNS SOURCE

Each program is assembled RUNS times with a listing and an object file beside
it; the best wall time and the peak resident size (from wait4) are reported.
The lines of the macro program are its source lines and its expansion lines
(those the listing marks with "+"), all of which are assembled.
A run must end with status 0 and "No Errors", or the benchmark stops.

With --pair, MORVIK and OTHER assemble SOURCE in turn (one run of each not
counted first, then RUNS of each, alternating), each with its own outputs;
the medians of their wall times and the median of the pairwise ratios
MORVIK / OTHER are printed. A pair's two runs share the machine's state of
the moment, so the ratio holds when the machine's speed drifts.
"""
import os
import statistics
import subprocess
import sys
import time

PEAK = None  # the morvik_peak tool, beside morvik_floor
LONG_RUN = 30.0  # seconds; a program this slow is not run again


def run_once(cmd, log):
    """Runs cmd with its output in log; returns (wall seconds, max RSS KiB, status).

    The command runs under morvik_peak, a small process that forks it, so the
    peak resident size is the command's own (a fork from Python would count
    the interpreter's memory as well)."""
    out = subprocess.run([PEAK, log] + cmd, capture_output=True, text=True, check=True)
    wall, rss, status = out.stdout.split()
    return float(wall), int(rss), int(status)


def best_of(cmd, log, runs, check):
    best, peak = None, 0
    for _ in range(runs):
        wall, rss, status = run_once(cmd, log)
        check(status, log)
        best = wall if best is None else min(best, wall)
        peak = max(peak, rss)
        if wall > LONG_RUN:
            break
    return best, peak


def check_clean(status, log):
    with open(log, errors="replace") as f:
        lines = f.read().splitlines()
    last = lines[-1] if lines else ""
    if status != 0 or last != "No Errors":
        sys.exit(f"measure: {log}: status {status}, last line {last!r}")


def check_status(status, log):
    if status != 0:
        sys.exit(f"measure: {log}: status {status}")


def pair(morvik, other, runs, source):
    stem = os.path.splitext(source)[0]
    cmds = [[exe, "-l", f"{stem}-{k}.lst", "-o", f"{stem}-{k}.hex", source]
            for k, exe in enumerate((morvik, other))]
    times = ([], [])
    for i in range(runs + 1):
        for k, cmd in enumerate(cmds):
            wall, _ = best_of(cmd, f"{stem}-{k}.out", 1, check_clean)
            if i > 0:
                times[k].append(wall)
    ratios = [a / b for a, b in zip(*times)]
    med = statistics.median
    print(f"{os.path.basename(source)}: {runs} runs of each, alternating")
    for label, exe, t in (("this", morvik, times[0]), ("other", other, times[1])):
        print(f"  {label:<6}{med(t):8.3f} s median  ({min(t):.3f} to {max(t):.3f})  {exe}")
    print(f"  this / other: {med(ratios):.3f} median of the pairs"
          f"  ({min(ratios):.3f} to {max(ratios):.3f})")


def main():
    global PEAK
    if len(sys.argv) == 7 and sys.argv[1] == "--pair":
        PEAK = sys.argv[4]
        pair(sys.argv[2], sys.argv[3], int(sys.argv[5]), sys.argv[6])
        return
    if len(sys.argv) != 9:
        sys.exit(__doc__)
    morvik, floor, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    PEAK = os.path.join(os.path.dirname(floor), "morvik_peak")
    cases = [("100k lines", sys.argv[4]), ("1M lines", sys.argv[5]),
             ("200k labels ascending", sys.argv[6]), ("200k labels random", sys.argv[7]),
             ("macros, expanded", sys.argv[8])]

    results = {}
    print(f"{'program':<24}{'lines':>10}{'source MB':>11}{'best s':>9}"
          f"{'lines/s':>12}{'MB/s':>8}{'peak RSS MiB':>14}")
    for name, source in cases:
        stem = os.path.splitext(source)[0]
        with open(source, "rb") as f:
            data = f.read()
        lines, mb = data.count(b"\n"), len(data) / 1e6
        cmd = [morvik, "-l", stem + ".lst", "-o", stem + ".hex", source]
        wall, rss = best_of(cmd, stem + ".out", runs, check_clean)
        if name.startswith("macros"):
            with open(stem + ".lst", "rb") as f:
                lines += sum(1 for l in f if l[23:24] == b"+")
        results[name] = (wall, stem, lines)
        print(f"{name:<24}{lines:>10,}{mb:>11.2f}{wall:>9.3f}"
              f"{lines / wall:>12,.0f}{mb / wall:>8.1f}{rss / 1024:>14.1f}")

    small, large = results["100k lines"][0], results["1M lines"][0]
    asc, rnd = results["200k labels ascending"][0], results["200k labels random"][0]
    m = results["macros, expanded"]
    macro_rate = (m[0] / m[2]) / (large / results["1M lines"][2])
    print()
    print(f"time(1M) / time(100k)                     {large / small:6.2f}   (10 is linear)")
    print(f"time(200k ascending) / time(200k random)  {asc / rnd:6.2f}   (1 is no penalty)")
    print(f"time per line, macros / 1M lines          {macro_rate:6.2f}   (1 is an expansion line"
          " costs a plain one)")

    # The floor: the same reads and writes as the 1M run, and nothing else.
    stem = results["1M lines"][1]
    lst, hexf = os.path.getsize(stem + ".lst"), os.path.getsize(stem + ".hex")
    out = os.path.dirname(stem)
    cmd = [floor, stem + ".asm", os.path.join(out, "floor.lst"), str(lst),
           os.path.join(out, "floor.hex"), str(hexf)]
    wall, _ = best_of(cmd, os.path.join(out, "floor.out"), runs, check_status)
    print(f"floor: read the 1M source twice, write {lst / 1e6:.1f} MB listing"
          f" + {hexf / 1e6:.1f} MB object   {wall:.3f} s")
    print(f"1M lines assemble in {large / wall:.1f} x the floor")


if __name__ == "__main__":
    main()
