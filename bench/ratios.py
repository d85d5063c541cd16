#!/usr/bin/env python3
"""Prints the suite's speed targets as ratios, met or not, from cfx_bench's JSON output.

    cfx_bench --benchmark_out=bench.json --benchmark_out_format=json ...
    bench/ratios.py bench.json [--statistic min|median] [--markdown] [--times] [--strict]

Times are CPU times per iteration. With --benchmark_repetitions, each benchmark's
fastest repetition ("min", the default) or its median decides; without repetitions,
the mean of the runs. Every ratio compares two benchmarks that did the same work on
the same data, so it is a ratio of times; the other statistic's ratio is shown beside
it. --markdown prints the table for bench/README.md, --times adds the time per cell,
value and row of every run; --strict exits with status 1 when a target is not met or
could not be measured.
"""

import argparse
import json
import statistics
import sys
from collections import defaultdict

STATISTICS = ("min", "median")

TAG_ROWS = 1000000
ALLOCATION_ROWS = (1000, 100000, 1000000)

# (what, numerator benchmark, denominator benchmark, comparison, limit)
# "<=": numerator time / denominator time must not exceed the limit;
# ">=": it must reach it (here: how many times faster ParseCellValue is than strtod).
TARGETS = [
    ("ParseCellValue / fast_float, prices", "Parse/prices/ParseCellValue", "Parse/prices/fast_float", "<=", 1.0),
    ("ParseCellValue / fast_float, counts", "Parse/counts/ParseCellValue", "Parse/counts/fast_float", "<=", 1.0),
    ("ParseCellValue / fast_float, mixed", "Parse/mixed/ParseCellValue", "Parse/mixed/fast_float", "<=", 1.5),
] + [
    ("strtod / ParseCellValue, %s" % corpus, "Parse/%s/strtod" % corpus, "Parse/%s/ParseCellValue" % corpus, ">=", 4.0)
    for corpus in ("prices", "counts", "scientific", "long", "mixed")
] + [
    ("ParseCellValue portable word / native word, %s" % corpus, "Parse/%s/ParseCellValue_portable_word" % corpus, "Parse/%s/ParseCellValue" % corpus, "<=", 1.25)
    for corpus in ("prices", "counts", "scientific", "long", "mixed")
] + [
    ("FormatResultNumber / snprintf, %s" % values, "Format/%s/FormatResultNumber" % values, "Format/%s/snprintf" % values, "<=", 1.0)
    for values in ("typical", "random")
] + [
    ("%s / fast_float baseline, per row, 1M rows" % tag, "Tag/%s/%d" % (tag, TAG_ROWS), "Tag/fast_float_baseline/%d" % TAG_ROWS, "<=", 1.2)
    for tag in ("CFX_Moments", "CFX_Spread")
]

# Ratios shown for information, without a target.
INFORMATION = [
    ("strtod / fast_float, %s" % corpus, "Parse/%s/strtod" % corpus, "Parse/%s/fast_float" % corpus)
    for corpus in ("prices", "counts", "scientific", "long", "mixed")
] + [
    ("ParseCellValue / fast_float, scientific", "Parse/scientific/ParseCellValue", "Parse/scientific/fast_float"),
    ("ParseCellValue / fast_float, long", "Parse/long/ParseCellValue", "Parse/long/fast_float"),
] + [
    ("ParseCellValue / std::from_chars, %s" % corpus, "Parse/%s/ParseCellValue" % corpus, "Parse/%s/from_chars" % corpus)
    for corpus in ("prices", "counts", "scientific", "long", "mixed")
] + [
    ("FormatResultNumber / std::to_chars, %s" % values, "Format/%s/FormatResultNumber" % values, "Format/%s/to_chars" % values)
    for values in ("typical", "random")
] + [
    ("stand-in reads alone / fast_float baseline, 1M rows", "Tag/standin_reads/%d" % TAG_ROWS, "Tag/fast_float_baseline/%d" % TAG_ROWS),
    ("ParseCellValue baseline / fast_float baseline, 1M rows", "Tag/ParseCellValue_baseline/%d" % TAG_ROWS, "Tag/fast_float_baseline/%d" % TAG_ROWS),
    ("CFX_Moments / ParseCellValue baseline, 1M rows", "Tag/CFX_Moments/%d" % TAG_ROWS, "Tag/ParseCellValue_baseline/%d" % TAG_ROWS),
]


def load_times(path, statistic):
    """Benchmark name -> (cpu time per iteration, counters of the run); failed runs left out."""
    with open(path) as f:
        report = json.load(f)
    runs = defaultdict(list)
    aggregates = {}
    for entry in report.get("benchmarks", []):
        if entry.get("error_occurred"):
            continue
        name = entry.get("run_name", entry["name"])
        if entry.get("run_type") == "aggregate":
            if entry.get("aggregate_name") == statistic:
                aggregates[name] = entry
        else:
            runs[name].append(entry)
    results = {name: (entry["cpu_time"], entry) for name, entry in aggregates.items()}
    for name, entries in runs.items():
        if name not in results:
            times = [e["cpu_time"] for e in entries]
            summary = {"min": min, "median": statistics.median}[statistic] if len(times) > 1 else statistics.mean
            results[name] = (summary(times), entries[-1])
    return report.get("context", {}), results


def ratio(results, numerator, denominator):
    if numerator not in results or denominator not in results:
        return None
    return results[numerator][0] / results[denominator][0]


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
    for what, shown, target, status in allocation_rows(results):
        rows.append((what, shown, "", target, status))
    for what, numerator, denominator in INFORMATION:
        rows.append((what, shown_ratio(ratio(results, numerator, denominator)),
                     shown_ratio(ratio(other, numerator, denominator)), "", "info"))
    return rows


# (family, rows of the table, runs, counter with the time per item, unit)
TIME_TABLES = [
    ("Parse", ("prices", "counts", "scientific", "long", "mixed"),
     ("ParseCellValue", "ParseCellValue_portable_word", "fast_float", "from_chars", "strtod", "strlen_floor"),
     "cell_time", "ns per cell"),
    ("Format", ("typical", "random"), ("FormatResultNumber", "snprintf", "to_chars"), "value_time", "ns per value"),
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
    return tables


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
    parser.add_argument("json", help="cfx_bench output written with --benchmark_out_format=json")
    parser.add_argument("--statistic", choices=STATISTICS, default="min",
                        help="which aggregate of the repetitions decides (default: min)")
    parser.add_argument("--markdown", action="store_true", help="print a Markdown table")
    parser.add_argument("--times", action="store_true", help="print the time per item of every run too")
    parser.add_argument("--strict", action="store_true", help="exit 1 unless every target is met")
    args = parser.parse_args()

    other_statistic = [s for s in STATISTICS if s != args.statistic][0]
    context, results = load_times(args.json, args.statistic)
    _, other = load_times(args.json, other_statistic)
    rows = build_rows(results, other)
    header = ("ratio", "value (%s)" % args.statistic, "(%s)" % other_statistic, "target", "status")
    if args.markdown:
        print_markdown(header, rows)
    else:
        print("%s CPUs at %s MHz, run %s" % (context.get("num_cpus", "?"), context.get("mhz_per_cpu", "?"),
                                           context.get("date", "?")))
        print_plain(header, rows)
    if args.times:
        for table_header, table_rows in time_tables(results):
            print()
            (print_markdown if args.markdown else print_plain)(table_header, table_rows)
    failed = [row for row in rows if row[-1] in ("NOT MET", "not measured")]
    return 1 if args.strict and failed else 0


if __name__ == "__main__":
    sys.exit(main())
