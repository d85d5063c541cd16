#!/usr/bin/env python3
"""Prints the suite's speed targets as ratios, met or not, from cfx_bench's runs in rounds.

    bench/ratios.py --run build/bench/bench/cfx_bench --rounds 10 rounds.json \
        [--benchmark_min_time=0.2 --benchmark_filter=... (passed on to cfx_bench)]
    bench/ratios.py rounds.json [--statistic min|median] [--markdown] [--times] [--strict]

With --run, each round is one invocation of cfx_bench that runs every benchmark once
(--benchmark_repetitions=1), in an order the library shuffles anew for each invocation
(--benchmark_enable_random_interleaving), so the rounds follow one another and round r
holds the r-th run of every benchmark; the runs of all rounds are written to the JSON
file, each with its round as its repetition index, and the table is printed. Without
--run the file is read: such a file of rounds, or one report of cfx_bench.

Times are CPU times per iteration. Every ratio compares two benchmarks that did the
same work on the same data. In a file of rounds the two runs of a pair are those of one
round, which shared whatever the machine was doing then: the ratio shown is the median
("median", the default) or the smallest ("min") of the per-round ratios, and the
ratio of the two benchmarks' own medians is shown beside it, unpaired. The repetitions of
one report of cfx_bench are not paired (the library interleaves all repetitions of all
benchmarks together, so the r-th repetitions of two benchmarks ran at different times):
its ratios are those of the two benchmarks' statistics, or of their means without
repetitions. The one-row calls from several threads are compared by calls per second of
all threads together, over real time; a fixed cost is the median of the per-round
differences. --markdown prints the table for bench/README.md, --times adds the time per cell,
value and row of every run (medians); --strict exits with status 1 when a target is not met or
could not be measured.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
from collections import defaultdict

STATISTICS = ("median", "min")

TAG_ROWS = 1000000
ALLOCATION_ROWS = (1000, 100000, 1000000)

# (what, numerator benchmark, denominator benchmark, comparison, limit)
# "<=": numerator time / denominator time must not exceed the limit;
# ">=": it must reach it.
# fast_float is fast_float with strlen, as it has to be used on NUL-terminated texts;
# fast_float_length_given is handed the lengths for free. byte_loop_floor reads each
# text a byte at a time to its NUL; strlen_floor is the vectorised strlen.
TARGETS = [
    ("ParseCellValue / byte-loop floor, counts", "Parse/counts/ParseCellValue", "Parse/counts/byte_loop_floor", "<=", 1.25),
    ("ParseCellValue / byte-loop floor, prices", "Parse/prices/ParseCellValue", "Parse/prices/byte_loop_floor", "<=", 1.5),
    ("ParseCellValue / fast_float with strlen, scientific", "Parse/scientific/ParseCellValue", "Parse/scientific/fast_float", "<=", 1.0),
    ("ParseCellValue / fast_float with strlen, long", "Parse/long/ParseCellValue", "Parse/long/fast_float", "<=", 0.8),
] + [
    ("ParseCellValue portable word / native word, %s" % corpus, "Parse/%s/ParseCellValue_portable_word" % corpus, "Parse/%s/ParseCellValue" % corpus, "<=", 1.25)
    for corpus in ("prices", "counts", "scientific", "long", "mixed")
] + [
    ("FormatResultNumber / to_chars shortest, typical", "Format/typical/FormatResultNumber", "Format/typical/to_chars_shortest", "<=", 0.7),
] + [
    ("%s / fast_float baseline through the host, per row, 1M rows" % tag, "Tag/%s/%d" % (tag, TAG_ROWS), "Tag/fast_float_baseline/%d" % TAG_ROWS, "<=", 0.85)
    for tag in ("CFX_Moments", "CFX_Spread")
]

# The plug-in's own fixed cost of a call, in nanoseconds: the 1-row call's CPU time
# less that of a call that only sets the same variables.
FIXED_COSTS = [
    ("CFX_Moments own fixed cost of a 1-row call, ns", "Call/CFX_Moments/real_time/threads:1", "Call/replay_CFX_Moments/real_time/threads:1", 200.0),
    ("CFX_Spread own fixed cost of a 1-row call, ns", "Call/CFX_Spread/real_time/threads:1", "Call/replay_CFX_Spread/real_time/threads:1", None),
]

# 1-row calls from 8 threads against 8 times those of one thread, calls per second of
# all threads together: at least the limit where the baseline reaches it.
SCALING_THREADS = 8
SCALING = [
    ("CFX_Moments 1-row calls, 8 threads / 8 x 1 thread", "Call/CFX_Moments", 0.9),
    ("CFX_Spread 1-row calls, 8 threads / 8 x 1 thread", "Call/CFX_Spread", 0.9),
    ("fast_float baseline 1-row calls, 8 threads / 8 x 1 thread", "Call/fast_float_baseline", None),
    ("replay of CFX_Moments' variables, 8 threads / 8 x 1 thread", "Call/replay_CFX_Moments", None),
]
SCALING_BASELINE = "Call/fast_float_baseline"

# Ratios shown for information, without a target.
INFORMATION = [
    ("ParseCellValue / fast_float with strlen, %s" % corpus, "Parse/%s/ParseCellValue" % corpus, "Parse/%s/fast_float" % corpus)
    for corpus in ("prices", "counts", "mixed")
] + [
    ("ParseCellValue / fast_float length given, %s" % corpus, "Parse/%s/ParseCellValue" % corpus, "Parse/%s/fast_float_length_given" % corpus)
    for corpus in ("prices", "counts", "scientific", "long", "mixed")
] + [
    ("ParseCellValue / byte-loop floor, %s" % corpus, "Parse/%s/ParseCellValue" % corpus, "Parse/%s/byte_loop_floor" % corpus)
    for corpus in ("scientific", "long", "mixed")
] + [
    ("strtod / ParseCellValue, %s" % corpus, "Parse/%s/strtod" % corpus, "Parse/%s/ParseCellValue" % corpus)
    for corpus in ("prices", "counts", "scientific", "long", "mixed")
] + [
    ("ParseCellValue / std::from_chars with strlen, %s" % corpus, "Parse/%s/ParseCellValue" % corpus, "Parse/%s/from_chars" % corpus)
    for corpus in ("prices", "counts", "scientific", "long", "mixed")
] + [
    ("FormatResultNumber / %s, %s" % (peer, values), "Format/%s/FormatResultNumber" % values, "Format/%s/%s" % (values, run))
    for values in ("typical", "random")
    for peer, run in (("to_chars shortest", "to_chars_shortest"), ("snprintf %.10g", "snprintf_10g"),
                      ("snprintf %.9e", "snprintf_9e"), ("to_chars %.16e", "to_chars"), ("snprintf %.16e", "snprintf"))
    if not (values == "typical" and run == "to_chars_shortest")
] + [
    ("stand-in reads alone / fast_float baseline, 1M rows", "Tag/standin_reads/%d" % TAG_ROWS, "Tag/fast_float_baseline/%d" % TAG_ROWS),
    ("ParseCellValue baseline / fast_float baseline, 1M rows", "Tag/ParseCellValue_baseline/%d" % TAG_ROWS, "Tag/fast_float_baseline/%d" % TAG_ROWS),
    ("CFX_Moments / ParseCellValue baseline, 1M rows", "Tag/CFX_Moments/%d" % TAG_ROWS, "Tag/ParseCellValue_baseline/%d" % TAG_ROWS),
]


SUMMARIES = {"min": min, "median": statistics.median}


def summary_entry(entries, summary):
    """One entry for several repetitions: every number the summary of its values."""
    if len(entries) == 1:
        return entries[0]
    entry = dict(entries[-1])
    for key, value in entry.items():
        if isinstance(value, (int, float)) and not isinstance(value, bool) and key != "repetition_index":
            entry[key] = summary([e.get(key, value) for e in entries])
    return entry


class Results:
    """The runs of one JSON report, summarised by one statistic.

    paired: ratios are the statistic of the per-round ratios of two benchmarks' runs (a
    file of rounds: run r of each ran in round r); otherwise the ratio of their summaries.
    A run's counters are the statistic of its repetitions' counters, unless the report
    holds that aggregate.
    """

    def __init__(self, report, statistic, paired):
        self.summary = SUMMARIES[statistic]
        self.paired = paired
        self.rounds = defaultdict(dict)  # name -> repetition index -> entry
        aggregates = {}
        for entry in report.get("benchmarks", []):
            if entry.get("error_occurred"):
                continue
            name = entry.get("run_name", entry["name"])
            if entry.get("run_type") == "aggregate":
                if entry.get("aggregate_name") == statistic:
                    aggregates[name] = entry
            else:
                self.rounds[name][entry.get("repetition_index", len(self.rounds[name]))] = entry
        self.entries = dict(aggregates)
        for name, entries in self.rounds.items():
            if name not in self.entries:
                self.entries[name] = summary_entry(list(entries.values()), self.summary)
        self.times = {}
        for name, entry in self.entries.items():
            times = [e["cpu_time"] for e in self.rounds.get(name, {}).values()]
            if name in aggregates or not times:
                self.times[name] = entry["cpu_time"]
            else:
                self.times[name] = (self.summary if len(times) > 1 else statistics.mean)(times)

    def __contains__(self, name):
        return name in self.times

    def get(self, name):
        """(summary time, counters) of a run, or None."""
        return (self.times[name], self.entries[name]) if name in self.times else None

    def pairs(self, a, b):
        """The two runs' repetitions of the same rounds, as (entry of a, entry of b)."""
        if not self.paired:
            return []
        ra, rb = self.rounds.get(a, {}), self.rounds.get(b, {})
        common = sorted(set(ra) & set(rb))
        return [(ra[i], rb[i]) for i in common] if len(common) > 1 else []

    def combine(self, a, b, per_round, of_summaries):
        """per_round over paired rounds, summarised; else of_summaries of the two runs."""
        pairs = self.pairs(a, b)
        if pairs:
            values = [per_round(x, y) for x, y in pairs]
            values = [v for v in values if v is not None]
            return self.summary(values) if values else None
        if a not in self or b not in self:
            return None
        return of_summaries(self.get(a), self.get(b))


# The context key that marks a file of rounds written by run_rounds.
ROUNDS_KEY = "cfx_rounds"
# Options of cfx_bench that the rounds set themselves.
ROUND_OPTIONS = ("--benchmark_repetitions", "--benchmark_enable_random_interleaving",
                 "--benchmark_out", "--benchmark_out_format")


def run_rounds(binary, rounds, bench_args, out_path):
    """Runs cfx_bench once per round, every benchmark once in a shuffled order; writes
    the runs of all rounds to out_path, each entry's repetition index its round."""
    for arg in bench_args:
        if arg.split("=")[0] in ROUND_OPTIONS:
            sys.exit("ratios.py: %s is set by the rounds" % arg.split("=")[0])
    merged = {"context": None, "benchmarks": []}
    with tempfile.TemporaryDirectory() as folder:
        round_path = os.path.join(folder, "round.json")
        for r in range(rounds):
            print("round %d of %d" % (r + 1, rounds), file=sys.stderr, flush=True)
            command = [binary, "--benchmark_repetitions=1", "--benchmark_enable_random_interleaving=true",
                       "--benchmark_out=" + round_path, "--benchmark_out_format=json"] + bench_args
            run = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if run.returncode != 0:
                sys.stderr.write(run.stderr.decode(errors="replace"))
                sys.exit("ratios.py: round %d: %s failed" % (r + 1, binary))
            with open(round_path) as f:
                report = json.load(f)
            names = [e.get("run_name", e["name"]) for e in report.get("benchmarks", [])]
            if len(set(names)) != len(names):
                sys.exit("ratios.py: round %d ran a benchmark more than once" % (r + 1))
            if merged["context"] is None:
                merged["context"] = dict(report.get("context", {}))
            for entry in report.get("benchmarks", []):
                entry["repetition_index"] = r
                merged["benchmarks"].append(entry)
    merged["context"][ROUNDS_KEY] = rounds
    with open(out_path, "w") as f:
        json.dump(merged, f, indent=1)


def load_results(path, statistic):
    """The results (paired when the file holds rounds) and, beside them, the unpaired
    ratios of medians; whether the first are paired."""
    with open(path) as f:
        report = json.load(f)
    context = report.get("context", {})
    paired = ROUNDS_KEY in context
    return (context, Results(report, statistic, paired), Results(report, "median", False), paired)


def ratio(results, numerator, denominator):
    return results.combine(numerator, denominator, lambda x, y: x["cpu_time"] / y["cpu_time"],
                           lambda x, y: x[0] / y[0])


NANOSECONDS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def nanoseconds_of(entry, time):
    return time * NANOSECONDS[entry.get("time_unit", "ns")]


def fixed_cost(results, call, replay):
    return results.combine(
        call, replay,
        lambda x, y: nanoseconds_of(x, x["cpu_time"]) - nanoseconds_of(y, y["cpu_time"]),
        lambda x, y: nanoseconds_of(x[1], x[0]) - nanoseconds_of(y[1], y[0]))


def scaling(results, run):
    """Calls per second at SCALING_THREADS threads over SCALING_THREADS times one thread's."""
    one = "%s/real_time/threads:1" % run
    many = "%s/real_time/threads:%d" % (run, SCALING_THREADS)

    def of(x, y):
        rates = [e.get("calls_per_second") for e in (x, y)]
        return None if None in rates else rates[1] / (SCALING_THREADS * rates[0])

    return results.combine(one, many, of, lambda x, y: of(x[1], y[1]))


def shown_ratio(value):
    return "-" if value is None else "%.2f" % value


def allocation_rows(results):
    """One row per plug-in: are its own allocations per call the same for every row count?"""
    rows = []
    for tag in ("CFX_Moments", "CFX_Spread"):
        own, whole = [], []
        for n in ALLOCATION_ROWS:
            entry = results.get("Tag/%s/%d" % (tag, n))
            counters = {} if entry is None else entry[1]
            own.append(counters.get("plugin_allocations"))
            whole.append(counters.get("allocations"))
        shown = ", ".join("%s: %s (%s)" % (format_rows(n), show(o), show(w))
                          for n, o, w in zip(ALLOCATION_ROWS, own, whole))
        if None in own:
            status = "not measured"
        else:
            status = "met" if len(set(own)) == 1 else "NOT MET"
        rows.append(("%s allocations per call, own (whole call)" % tag, shown, "same for all", status))
    return rows


def show(count):
    return "-" if count is None else "%g" % count


def format_rows(n):
    return "%dM" % (n // 1000000) if n >= 1000000 else "%dk" % (n // 1000)


def build_rows(results, other):
    """Rows of (what, ratio, ratio by the other statistic, target, status)."""
    rows = []
    for what, numerator, denominator, comparison, limit in TARGETS:
        value = ratio(results, numerator, denominator)
        target = "%s %s" % (comparison, "%.2f" % limit if limit != round(limit, 1) else "%.1f" % limit)
        if value is None:
            status = "not measured"
        else:
            met = value <= limit if comparison == "<=" else value >= limit
            status = "met" if met else "NOT MET"
        rows.append((what, shown_ratio(value), shown_ratio(ratio(other, numerator, denominator)), target, status))
    for what, call, replay, limit in FIXED_COSTS:
        value = fixed_cost(results, call, replay)
        shown, other_shown = ("-" if v is None else "%.0f" % v for v in (value, fixed_cost(other, call, replay)))
        if limit is None:
            rows.append((what, shown, other_shown, "", "info"))
            continue
        status = "not measured" if value is None else ("met" if value <= limit else "NOT MET")
        rows.append((what, shown, other_shown, "<= %.0f" % limit, status))
    baseline_scaling = scaling(results, SCALING_BASELINE)
    for what, run, limit in SCALING:
        value = scaling(results, run)
        if limit is None:
            rows.append((what, shown_ratio(value), shown_ratio(scaling(other, run)), "", "info"))
            continue
        if value is None:
            status = "not measured"
        elif value >= limit:
            status = "met"
        elif baseline_scaling is not None and baseline_scaling < limit:
            status = "baseline below it"
        else:
            status = "NOT MET"
        rows.append((what, shown_ratio(value), shown_ratio(scaling(other, run)), ">= %.1f" % limit, status))
    for what, shown, target, status in allocation_rows(results):
        rows.append((what, shown, "", target, status))
    for what, numerator, denominator in INFORMATION:
        rows.append((what, shown_ratio(ratio(results, numerator, denominator)),
                     shown_ratio(ratio(other, numerator, denominator)), "", "info"))
    return rows


# (family, rows of the table, runs, counter with the time per item, unit)
TIME_TABLES = [
    ("Parse", ("prices", "counts", "scientific", "long", "mixed"),
     ("ParseCellValue", "ParseCellValue_portable_word", "fast_float", "fast_float_length_given", "from_chars",
      "strtod", "byte_loop_floor", "strlen_floor"),
     "cell_time", "ns per cell"),
    ("Format", ("typical", "random"),
     ("FormatResultNumber", "to_chars_shortest", "snprintf_10g", "snprintf_9e", "to_chars", "snprintf"),
     "value_time", "ns per value"),
    ("Tag", tuple(str(n) for n in ALLOCATION_ROWS),
     ("CFX_Moments", "CFX_Spread", "fast_float_baseline", "ParseCellValue_baseline", "standin_reads"),
     "row_time", "ns per row"),
]


def time_tables(results):
    """(header, rows) per family: the time per item of every run, in nanoseconds."""
    tables = []
    for family, data, runs, counter, unit in TIME_TABLES:
        rows = []
        for datum in data:
            row = [datum]
            for run in runs:
                entry = results.get("%s/%s/%s" % (family, run, datum) if family == "Tag"
                                    else "%s/%s/%s" % (family, datum, run))
                seconds = None if entry is None else entry[1].get(counter)
                row.append("-" if seconds is None else "%.1f" % (seconds * 1e9))
            rows.append(tuple(row))
        tables.append((("%s (%s)" % (family, unit),) + runs, rows))
    header = ("Call (ns per call of one thread)",) + CALL_RUNS
    rows = []
    for threads in (1, 2, 4, 8):
        row = ["%d thread%s" % (threads, "" if threads == 1 else "s")]
        for run in CALL_RUNS:
            entry = results.get("Call/%s/real_time/threads:%d" % (run, threads))
            rate = None if entry is None else entry[1].get("calls_per_second")
            row.append("-" if not rate else "%.0f" % (threads / rate * 1e9))
        rows.append(tuple(row))
    tables.append((header, rows))
    return tables


CALL_RUNS = ("CFX_Moments", "replay_CFX_Moments", "CFX_Spread", "replay_CFX_Spread", "fast_float_baseline")


def print_plain(header, rows):
    widths = [max(len(row[i]) for row in [header] + rows) for i in range(len(header))]
    for row in [header] + rows:
        print("  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip())


def print_markdown(header, rows):
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for row in rows:
        print("| " + " | ".join(row) + " |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("json", help="a file of rounds (written by --run) or one report of "
                        "cfx_bench written with --benchmark_out_format=json")
    parser.add_argument("--run", metavar="CFX_BENCH", help="run cfx_bench in rounds and write json; "
                        "options not known here go to cfx_bench")
    parser.add_argument("--rounds", type=int, default=10, help="rounds of --run (default: 10)")
    parser.add_argument("--statistic", choices=STATISTICS, default="median",
                        help="which statistic of the per-round ratios decides (default: median)")
    parser.add_argument("--markdown", action="store_true", help="print a Markdown table")
    parser.add_argument("--times", action="store_true", help="print the time per item of every run too")
    parser.add_argument("--strict", action="store_true", help="exit 1 unless every target is met")
    args, bench_args = parser.parse_known_args()
    if bench_args and not args.run:
        parser.error("unrecognized arguments: %s" % " ".join(bench_args))
    if args.run:
        if args.rounds < 2:
            parser.error("--rounds must be at least 2 to pair")
        run_rounds(args.run, args.rounds, bench_args, args.json)

    context, results, unpaired, paired = load_results(args.json, args.statistic)
    rows = build_rows(results, unpaired)
    header = ("ratio", "value (%s, %s)" % ("paired" if paired else "unpaired", args.statistic),
              "(unpaired medians)", "target", "status")
    if args.markdown:
        print_markdown(header, rows)
    else:
        print("%s CPUs at %s MHz, run %s, %s" % (
            context.get("num_cpus", "?"), context.get("mhz_per_cpu", "?"), context.get("date", "?"),
            "%d rounds" % context[ROUNDS_KEY] if paired else "one run, unpaired"))
        print_plain(header, rows)
    if args.times:
        for table_header, table_rows in time_tables(unpaired):
            print()
            (print_markdown if args.markdown else print_plain)(table_header, table_rows)
    failed = [row for row in rows if row[-1] in ("NOT MET", "not measured")]
    return 1 if args.strict and failed else 0


if __name__ == "__main__":
    sys.exit(main())
