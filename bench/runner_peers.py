#!/usr/bin/env python3
"""Whole runs of cfx-run beside the command-line tools a user would reach for instead.

On generated price files (ROWS rows, one column or six), each round runs, in a random
order:

  cfx-run --csv      CFX_Moments on the price column of the CSV file
  datamash           count, mean, pvar, pstdev and sum of the same column (GNU datamash)
  mawk               one pass: count, sum and sum of squares of the same column
  cfx-run --sqlite   CFX_Moments on the same numbers from an SQLite database
  sqlite3            the SQLite command line computing count, mean and standard deviation

and records each run's wall time and peak resident memory (the kernel's maxrss of the
tool, through GNU time). The medians over the rounds are printed with the targets:

  cfx-run's peak RSS at most the file size + 12 bytes per cell + 20 MB (every file);
  cfx-run --csv at most half of datamash and of mawk (10M rows, one column);
  cfx-run --sqlite at most 1.5 times sqlite3 (every database).

  bench/runner_peers.py --cfx-run build/bench/standin/cfx-run \\
      --plugin build/bench/moments/CFX_Moments.so --folder build/bench/peers [--markdown]

The files are made once in the folder and kept (a few hundred MB at 10M rows). --strict
exits with status 1 when a target is not met.
"""

import argparse
import os
import random
import shutil
import sqlite3
import statistics
import subprocess
import sys
import time

GNU_TIME = "/usr/bin/time"
MB = 1 << 20
RSS_SLACK_BYTES = 20 * MB
RSS_BYTES_PER_CELL = 12
CSV_TIME_TARGET = 0.5  # of datamash and of mawk
SQLITE_TIME_TARGET = 1.5  # of sqlite3

COLUMNS_SIX = ["id", "price", "quantity", "discount", "weight", "score"]


def price(generator):
    # Shop prices: 1 to 4 integer digits and two decimals. No empty cells: datamash
    # takes none, and a one-column file would have to write them "".
    return "%d.%02d" % (generator.randrange(1, 10 ** generator.randint(1, 4)),
                        generator.randrange(100))


def row_of(generator, index, columns):
    if columns == 1:
        return [price(generator)]
    return [str(index), price(generator), str(generator.randrange(1, 500)),
            "0.%02d" % generator.randrange(100), "%.3f" % (generator.random() * 50),
            str(generator.randrange(-1000, 1000))]


def make_files(folder, rows, columns):
    """The CSV file and the SQLite database of rows rows; made once, then reused."""
    name = "prices-%d-%dcol" % (rows, columns)
    csv_path = os.path.join(folder, name + ".csv")
    db_path = os.path.join(folder, name + ".db")
    if os.path.exists(csv_path) and os.path.exists(db_path):
        return csv_path, db_path
    names = ["price"] if columns == 1 else COLUMNS_SIX
    generator = random.Random(rows * 10 + columns)
    for path in (csv_path + ".tmp", db_path + ".tmp"):
        if os.path.exists(path):
            os.remove(path)
    database = sqlite3.connect(db_path + ".tmp")
    database.execute("CREATE TABLE t (%s)" % ", ".join(
        "%s %s" % (n, "INTEGER" if n in ("id", "quantity", "score") else "REAL") for n in names))
    with open(csv_path + ".tmp", "w", newline="") as out:
        out.write(",".join(names) + "\n")
        batch = []
        for index in range(1, rows + 1):
            cells = row_of(generator, index, columns)
            out.write(",".join(cells) + "\n")
            batch.append([float(c) if "." in c else int(c) for c in cells])
            if len(batch) == 100000:
                database.executemany("INSERT INTO t VALUES (%s)" % ",".join("?" * columns), batch)
                batch = []
        if batch:
            database.executemany("INSERT INTO t VALUES (%s)" % ",".join("?" * columns), batch)
    database.commit()
    database.close()
    os.replace(csv_path + ".tmp", csv_path)
    os.replace(db_path + ".tmp", db_path)
    return csv_path, db_path


def commands(args, csv_path, db_path, columns):
    field = 1 if columns == 1 else 2
    mawk_program = ('NR > 1 && $%d != "" { n++; s += $%d; q += $%d * $%d } '
                    'END { m = s / n; printf "%%d %%.10g %%.10g %%.10g\\n", n, s, m, q / n - m * m }'
                    % (field, field, field, field))
    sqlite_query = ("WITH m AS (SELECT avg(price) a FROM t) SELECT count(price), avg(price), "
                    "sqrt(sum((price - a) * (price - a)) / count(price)) FROM t, m")
    return {
        "cfx-run --csv": ([args.cfx_run, "--quiet", "--csv", csv_path, args.plugin,
                           "VARIABLE=s", "COLUMN=price"], None),
        "datamash": (["datamash", "-t", ",", "--header-in", "count", str(field),
                      "mean", str(field), "pvar", str(field), "pstdev", str(field),
                      "sum", str(field)], csv_path),
        "mawk": (["mawk", "-F", ",", mawk_program, csv_path], None),
        "cfx-run --sqlite": ([args.cfx_run, "--quiet", "--sqlite", db_path, "--sql",
                              "SELECT price FROM t", args.plugin, "VARIABLE=s",
                              "COLUMN=price"], None),
        "sqlite3": (["sqlite3", db_path, sqlite_query], None),
    }


def run_once(command, input_path, rss_file):
    """Wall seconds and peak RSS bytes of one run; raises when it fails.

    The peak comes from GNU time, which forks the tool from its own small process: a
    child forked from this script would count the script's memory as its own, since the
    kernel's maxrss of a process keeps the high-water mark from before its exec.
    """
    stdin = open(input_path, "rb") if input_path else subprocess.DEVNULL
    try:
        start = time.perf_counter()
        result = subprocess.run([GNU_TIME, "-f", "%M", "-o", rss_file] + command, stdin=stdin,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
    finally:
        if input_path:
            stdin.close()
    if result.returncode != 0:
        raise RuntimeError("%s exited with %d: %s" % (
            command[0], result.returncode, result.stderr.decode(errors="replace")))
    with open(rss_file) as report:
        return seconds, int(report.read().split()[-1]) * 1024


def measure(args, files):
    """Median seconds and RSS per (file, tool), from interleaved rounds."""
    runs = {}
    for round_number in range(args.rounds):
        order = [(key, tool) for key in files for tool in files[key]["commands"]]
        random.Random(round_number).shuffle(order)
        for key, tool in order:
            command, input_path = files[key]["commands"][tool]
            runs.setdefault((key, tool), []).append(
                run_once(command, input_path, os.path.join(args.folder, "rss.txt")))
    return {k: (statistics.median(s for s, _ in v), statistics.median(r for _, r in v))
            for k, v in runs.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cfx-run", required=True)
    parser.add_argument("--plugin", required=True, help="the CFX_Moments library")
    parser.add_argument("--folder", required=True, help="where the generated files are kept")
    parser.add_argument("--rows", type=int, nargs="+", default=[1000000, 10000000])
    parser.add_argument("--columns", type=int, nargs="+", default=[1, 6], choices=[1, 6])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--markdown", action="store_true", help="tables for bench/README.md")
    parser.add_argument("--strict", action="store_true", help="status 1 if a target is missed")
    args = parser.parse_args()
    for tool in ("datamash", "mawk", "sqlite3", GNU_TIME):
        if shutil.which(tool) is None:
            sys.exit("runner_peers.py: %s is not installed" % tool)
    os.makedirs(args.folder, exist_ok=True)

    files = {}
    for rows in args.rows:
        for columns in args.columns:
            csv_path, db_path = make_files(args.folder, rows, columns)
            files[(rows, columns)] = {
                "csv": csv_path, "size": os.path.getsize(csv_path), "cells": rows * columns,
                "commands": commands(args, csv_path, db_path, columns)}
    medians = measure(args, files)

    missed = []
    bar = "|" if args.markdown else " "

    def line(cells):
        print((bar + " " if args.markdown else "") + (" %s " % bar).join(cells) +
              (" " + bar if args.markdown else ""))

    def ratio(numerator, denominator, target, what):
        value = numerator / denominator
        met = value <= target
        if not met:
            missed.append(what)
        return "%.2f%s" % (value, "" if met else " (target %.1f: missed)" % target)

    print("CSV: wall time (median s) and peak RSS (median MB), %d rounds\n" % args.rounds)
    line(["rows x columns", "file MB", "cfx-run s", "cfx-run MB", "RSS bound MB",
          "datamash s", "datamash MB", "mawk s", "mawk MB", "cfx-run / datamash",
          "cfx-run / mawk"])
    if args.markdown:
        line(["---"] * 11)
    for (rows, columns), data in sorted(files.items()):
        cfx_s, cfx_rss = medians[((rows, columns), "cfx-run --csv")]
        dm_s, dm_rss = medians[((rows, columns), "datamash")]
        mawk_s, mawk_rss = medians[((rows, columns), "mawk")]
        bound = data["size"] + RSS_BYTES_PER_CELL * data["cells"] + RSS_SLACK_BYTES
        name = "%dM x %d" % (rows // 1000000, columns) if rows >= 1000000 else "%d x %d" % (rows, columns)
        rss_note = "" if cfx_rss <= bound else " (missed)"
        if cfx_rss > bound:
            missed.append("RSS " + name)
        timed = rows >= 10000000 and columns == 1
        line([name, "%.1f" % (data["size"] / MB), "%.2f" % cfx_s,
              "%.0f%s" % (cfx_rss / MB, rss_note), "%.0f" % (bound / MB),
              "%.2f" % dm_s, "%.0f" % (dm_rss / MB), "%.2f" % mawk_s, "%.0f" % (mawk_rss / MB),
              ratio(cfx_s, dm_s, CSV_TIME_TARGET if timed else float("inf"), "datamash " + name),
              ratio(cfx_s, mawk_s, CSV_TIME_TARGET if timed else float("inf"), "mawk " + name)])

    print("\nSQLite: the same numbers from a database\n")
    line(["rows x columns", "cfx-run s", "cfx-run MB", "sqlite3 s", "sqlite3 MB",
          "cfx-run / sqlite3"])
    if args.markdown:
        line(["---"] * 6)
    for (rows, columns), data in sorted(files.items()):
        cfx_s, cfx_rss = medians[((rows, columns), "cfx-run --sqlite")]
        sq_s, sq_rss = medians[((rows, columns), "sqlite3")]
        name = "%dM x %d" % (rows // 1000000, columns) if rows >= 1000000 else "%d x %d" % (rows, columns)
        line([name, "%.2f" % cfx_s, "%.0f" % (cfx_rss / MB), "%.2f" % sq_s,
              "%.0f" % (sq_rss / MB), ratio(cfx_s, sq_s, SQLITE_TIME_TARGET, "sqlite3 " + name)])

    if missed:
        print("\ntargets missed: " + ", ".join(missed))
        if args.strict:
            sys.exit(1)
    else:
        print("\nevery target met")


if __name__ == "__main__":
    main()
