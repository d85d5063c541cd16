#!/usr/bin/env python3
"""Compares the tag calls of two sets of plug-ins, run by the same cfx_bench binary.

    bench/compare_plugins.py CFX_BENCH DIR_A DIR_B [--rounds N] [--min-time S]

DIR_A and DIR_B each hold CFX_Moments.so and CFX_Spread.so (an unpacked package, an
install tree). Each round runs the Tag/ benchmarks once with --plugin_dir=DIR_A and once
with --plugin_dir=DIR_B, in alternating order, so that a slow spell of the machine falls
on both sets alike. Per benchmark it prints the median CPU time per row of each set over
the rounds, and the median over the rounds of the ratio B/A, each round's B beside the
same round's A; then the same ratio with each time taken relative to its own run's
fast_float_baseline of the same size, which takes out how fast the machine was during
that run. The baselines, which load no plug-in, show the noise: their ratios differ
from 1 only by what the machine did between the runs.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile


def run(bench, plugin_dir, min_time):
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as out:
        path = out.name
    try:
        subprocess.run(
            [bench, "--benchmark_filter=^Tag/", "--benchmark_min_time=%g" % min_time,
             "--plugin_dir=" + plugin_dir, "--benchmark_out=" + path, "--benchmark_out_format=json"],
            check=True, stdout=subprocess.DEVNULL)
        with open(path) as f:
            results = json.load(f)["benchmarks"]
    finally:
        os.unlink(path)
    # row_time: CPU seconds per row.
    return {r["name"]: r["row_time"] * 1e9 for r in results if r.get("run_type") == "iteration"}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("bench", help="the cfx_bench binary")
    parser.add_argument("dir_a", help="folder of the first set of plug-ins")
    parser.add_argument("dir_b", help="folder of the second set of plug-ins")
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--min-time", type=float, default=0.2, help="--benchmark_min_time of each run")
    args = parser.parse_args()

    times = {"a": [], "b": []}
    for i in range(args.rounds):
        order = ("a", "b") if i % 2 == 0 else ("b", "a")
        for which in order:
            times[which].append(run(args.bench, getattr(args, "dir_" + which), args.min_time))
        print("round %d of %d done" % (i + 1, args.rounds), file=sys.stderr)

    def relative(run, name):
        return run[name] / run["Tag/fast_float_baseline/" + name.rsplit("/", 1)[1]]

    print("| benchmark | A (ns per row) | B (ns per row) | B / A | B / A, against the run's baseline |")
    print("|---|---|---|---|---|")
    for name in times["a"][0]:
        a = [t[name] for t in times["a"]]
        b = [t[name] for t in times["b"]]
        ratio = statistics.median(y / x for x, y in zip(a, b))
        against = statistics.median(relative(y, name) / relative(x, name)
                                    for x, y in zip(times["a"], times["b"]))
        print("| %s | %.1f | %.1f | %.3f | %.3f |"
              % (name, statistics.median(a), statistics.median(b), ratio, against))


if __name__ == "__main__":
    main()
