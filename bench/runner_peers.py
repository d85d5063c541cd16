#!/usr/bin/env python3
"""Whole runs of cfx-run beside the command-line tools a user would reach for instead.

On generated price files (ROWS rows, one column or six), each round runs, in a random
order:

  cfx-run --csv      CFX_Moments on the price column of the CSV file
  datamash           count, mean, pvar, pstdev and sum of the same column (GNU datamash)
  mawk               one pass: count, sum and sum of squares of the same column
  duckdb, polars     count, sum, mean, population variance and deviation of the column,
                     each on one thread (bench/peer_moments.js under node; optional:
                     skipped unless --node-modules holds their npm packages)
  cfx-run --sqlite   CFX_Moments on the same numbers from an SQLite database
  sqlite3            the SQLite command line computing count, mean and standard deviation

and records each run's wall time and peak resident memory (the kernel's maxrss of the
tool, through GNU time). The times and memory printed are medians over the rounds; a
ratio of two tools is the median of the per-round ratios, each of two runs of the same
round, so that what the machine did at one time moves both sides of it. Targets:

  cfx-run's peak RSS at most the file size + 8 bytes per cell read + 64 MB (every file);
  cfx-run --csv at most half of datamash and of mawk, at most 0.6 of duckdb and at most
  polars (10M rows, one column); on six columns at most 1.5 times one column (10M rows);
  cfx-run --sqlite at most 1.5 times sqlite3 (every database).

  bench/runner_peers.py --cfx-run build/bench/standin/cfx-run \\
      --plugin build/bench/moments/CFX_Moments.so --folder build/bench/peers \\
      [--node-modules build/peers-npm/node_modules] [--markdown]

The files are made once in the folder and kept (a few hundred MB at 10M rows; --no-sqlite
makes and times no database). --strict exits with status 1 when a target is not met.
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
RSS_SLACK_BYTES = 64 * MB
RSS_BYTES_PER_CELL_READ = 8
# cfx-run --csv / the tool, at most, on 10M rows of one column.
CSV_TIME_TARGETS = {"datamash": 0.5, "mawk": 0.5, "duckdb": 0.6, "polars": 1.0}
WIDE_TIME_TARGET = 1.5  # six columns / one column, 10M rows
SQLITE_TIME_TARGET = 1.5  # of sqlite3
NODE_PEERS = ("duckdb", "polars")
NODE_PACKAGES = {"duckdb": "@duckdb/node-api", "polars": "nodejs-polars"}
PEER_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "peer_moments.js")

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


def make_files(folder, rows, columns, with_sqlite):
    """The CSV file and (with_sqlite) the SQLite database of rows rows; made once, then reused."""
    name = "prices-%d-%dcol" % (rows, columns)
    csv_path = os.path.join(folder, name + ".csv")
    db_path = os.path.join(folder, name + ".db") if with_sqlite else None
    if os.path.exists(csv_path) and (db_path is None or os.path.exists(db_path)):
        return csv_path, db_path
    names = ["price"] if columns == 1 else COLUMNS_SIX
    generator = random.Random(rows * 10 + columns)
    for path in (csv_path + ".tmp", db_path and db_path + ".tmp"):
        if path and os.path.exists(path):
            os.remove(path)
    database = None
    if db_path:
        database = sqlite3.connect(db_path + ".tmp")
        database.execute("CREATE TABLE t (%s)" % ", ".join(
            "%s %s" % (n, "INTEGER" if n in ("id", "quantity", "score") else "REAL") for n in names))
    insert = "INSERT INTO t VALUES (%s)" % ",".join("?" * columns)
    with open(csv_path + ".tmp", "w", newline="") as out:
        out.write(",".join(names) + "\n")
        batch = []
        for index in range(1, rows + 1):
            cells = row_of(generator, index, columns)
            batch.append(cells)
            if len(batch) == 100000:
                out.write("".join(",".join(c) + "\n" for c in batch))
                if database:
                    database.executemany(insert, [[float(c) if "." in c else int(c) for c in r]
                                                  for r in batch])
                batch = []
        out.write("".join(",".join(c) + "\n" for c in batch))
        if database and batch:
            database.executemany(insert, [[float(c) if "." in c else int(c) for c in r]
                                          for r in batch])
    if database:
        database.commit()
        database.close()
        os.replace(db_path + ".tmp", db_path)
    os.replace(csv_path + ".tmp", csv_path)
    return csv_path, db_path


def commands(args, csv_path, db_path, columns, node_peers):
    field = 1 if columns == 1 else 2
    mawk_program = ('NR > 1 && $%d != "" { n++; s += $%d; q += $%d * $%d } '
                    'END { m = s / n; printf "%%d %%.10g %%.10g %%.10g\\n", n, s, m, q / n - m * m }'
                    % (field, field, field, field))
    sqlite_query = ("WITH m AS (SELECT avg(price) a FROM t) SELECT count(price), avg(price), "
                    "sqrt(sum((price - a) * (price - a)) / count(price)) FROM t, m")
    result = {
        "cfx-run --csv": ([args.cfx_run, "--quiet", "--csv", csv_path, args.plugin,
                           "VARIABLE=s", "COLUMN=price"], None),
        "datamash": (["datamash", "-t", ",", "--header-in", "count", str(field),
                      "mean", str(field), "pvar", str(field), "pstdev", str(field),
                      "sum", str(field)], csv_path),
        "mawk": (["mawk", "-F", ",", mawk_program, csv_path], None),
    }
    for peer in node_peers:
        result[peer] = (["node", PEER_SCRIPT, peer, csv_path, "price"], None)
    for tool in args.skip:
        result.pop(tool, None)
    if db_path:
        result["cfx-run --sqlite"] = ([args.cfx_run, "--quiet", "--sqlite", db_path, "--sql",
                                       "SELECT price FROM t", args.plugin, "VARIABLE=s",
                                       "COLUMN=price"], None)
        result["sqlite3"] = (["sqlite3", db_path, sqlite_query], None)
    return result


def run_once(command, input_path, rss_file, environment):
    """Wall seconds and peak RSS bytes of one run; raises when it fails.

    The peak comes from GNU time, which forks the tool from its own small process: a
    child forked from this script would count the script's memory as its own, since the
    kernel's maxrss of a process keeps the high-water mark from before its exec.
    """
    stdin = open(input_path, "rb") if input_path else subprocess.DEVNULL
    try:
        start = time.perf_counter()
        result = subprocess.run([GNU_TIME, "-f", "%M", "-o", rss_file] + command, stdin=stdin,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                env=environment)
        seconds = time.perf_counter() - start
    finally:
        if input_path:
            stdin.close()
    if result.returncode != 0:
        raise RuntimeError("%s exited with %d: %s" % (
            command[0], result.returncode, result.stderr.decode(errors="replace")))
    with open(rss_file) as report:
        return seconds, int(report.read().split()[-1]) * 1024


def measure(args, files, environment):
    """(file, tool) -> the (seconds, RSS bytes) of each round, from interleaved rounds."""
    runs = {}
    for round_number in range(args.rounds):
        order = [(key, tool) for key in files for tool in files[key]["commands"]]
        random.Random(round_number).shuffle(order)
        for key, tool in order:
            command, input_path = files[key]["commands"][tool]
            runs.setdefault((key, tool), []).append(
                run_once(command, input_path, os.path.join(args.folder, "rss.txt"), environment))
    return runs


def median_seconds(runs, key):
    return statistics.median(s for s, _ in runs[key])


def median_rss(runs, key):
    return statistics.median(r for _, r in runs[key])


def paired_ratio(runs, numerator, denominator):
    """The median of the per-round ratios of two tools' wall times."""
    return statistics.median(a[0] / b[0] for a, b in zip(runs[numerator], runs[denominator]))


def available_node_peers(node_modules):
    """The npm peers whose packages are in node_modules, with node to run them."""
    if not node_modules or shutil.which("node") is None:
        return []
    return [peer for peer in NODE_PEERS
            if os.path.isdir(os.path.join(node_modules, NODE_PACKAGES[peer]))]


def size_name(rows, columns):
    if rows >= 1000000:
        return "%dM x %d" % (rows // 1000000, columns)
    return "%d x %d" % (rows, columns)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cfx-run", required=True)
    parser.add_argument("--plugin", required=True, help="the CFX_Moments library")
    parser.add_argument("--folder", required=True, help="where the generated files are kept")
    parser.add_argument("--rows", type=int, nargs="+", default=[1000000, 10000000])
    parser.add_argument("--columns", type=int, nargs="+", default=[1, 6], choices=[1, 6])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--node-modules", help="a node_modules folder with @duckdb/node-api "
                        "and nodejs-polars; the two peers are skipped without it")
    parser.add_argument("--no-sqlite", action="store_true", help="no database, no sqlite3")
    parser.add_argument("--skip", nargs="+", default=[], choices=["datamash", "mawk"] + list(NODE_PEERS),
                        help="peers not to run (the slow ones on very large files)")
    parser.add_argument("--markdown", action="store_true", help="tables for bench/README.md")
    parser.add_argument("--strict", action="store_true", help="status 1 if a target is missed")
    args = parser.parse_args()
    for tool in (tuple(t for t in ("datamash", "mawk") if t not in args.skip) + (GNU_TIME,) +
                 (() if args.no_sqlite else ("sqlite3",))):
        if shutil.which(tool) is None:
            sys.exit("runner_peers.py: %s is not installed" % tool)
    os.makedirs(args.folder, exist_ok=True)
    node_peers = available_node_peers(args.node_modules)
    skipped = [p for p in NODE_PEERS if p not in node_peers]
    environment = dict(os.environ, POLARS_MAX_THREADS="1")
    if args.node_modules:
        environment["NODE_PATH"] = os.path.abspath(args.node_modules)

    files = {}
    for rows in args.rows:
        for columns in args.columns:
            csv_path, db_path = make_files(args.folder, rows, columns, not args.no_sqlite)
            files[(rows, columns)] = {
                "csv": csv_path, "size": os.path.getsize(csv_path), "rows": rows,
                "commands": commands(args, csv_path, db_path, columns, node_peers)}
    runs = measure(args, files, environment)

    missed = []
    bar = "|" if args.markdown else " "

    def line(cells):
        print((bar + " " if args.markdown else "") + (" %s " % bar).join(cells) +
              (" " + bar if args.markdown else ""))

    def head(cells):
        line(cells)
        if args.markdown:
            line(["---"] * len(cells))

    def ratio(value, target, what):
        met = value <= target
        if not met:
            missed.append(what)
        return "%.2f%s" % (value, "" if met else " (target %.1f: missed)" % target)

    csv_tools = [t for t in ["cfx-run --csv", "datamash", "mawk"] + node_peers if t not in args.skip]
    print("CSV: wall time (median s) and peak RSS (median MB), %d rounds%s\n" % (
        args.rounds, "; not installed, skipped: " + ", ".join(skipped) if skipped else ""))
    head(["rows x columns", "file MB", "RSS bound MB"] +
         ["%s %s" % (t.split()[0], unit) for t in csv_tools for unit in ("s", "MB")])
    for (rows, columns), data in sorted(files.items()):
        name = size_name(rows, columns)
        bound = data["size"] + RSS_BYTES_PER_CELL_READ * rows + RSS_SLACK_BYTES
        cfx_rss = median_rss(runs, ((rows, columns), "cfx-run --csv"))
        cells = [name, "%.1f" % (data["size"] / MB), "%.0f" % (bound / MB)]
        for tool in csv_tools:
            key = ((rows, columns), tool)
            note = ""
            if tool == "cfx-run --csv" and cfx_rss > bound:
                note = " (missed)"
                missed.append("RSS " + name)
            cells += ["%.3f" % median_seconds(runs, key), "%.0f%s" % (median_rss(runs, key) / MB, note)]
        line(cells)

    print("\ncfx-run --csv / each tool: median of the per-round ratios of wall times\n")
    wide = [(rows, 6) for rows in args.rows if (rows, 6) in files and (rows, 1) in files]
    head(["rows x columns"] + ["/ %s" % t for t in csv_tools[1:]] +
         (["/ the same rows, 1 column"] if wide else []))
    for (rows, columns), data in sorted(files.items()):
        name = size_name(rows, columns)
        timed = rows >= 10000000 and columns == 1
        cells = [name]
        for tool in csv_tools[1:]:
            value = paired_ratio(runs, ((rows, columns), "cfx-run --csv"), ((rows, columns), tool))
            cells.append(ratio(value, CSV_TIME_TARGETS[tool] if timed else float("inf"),
                               "%s %s" % (tool, name)))
        if wide:
            if columns == 6 and (rows, 1) in files:
                value = paired_ratio(runs, ((rows, 6), "cfx-run --csv"), ((rows, 1), "cfx-run --csv"))
                target = WIDE_TIME_TARGET if rows >= 10000000 else float("inf")
                cells.append(ratio(value, target, "six columns " + name))
            else:
                cells.append("")
        line(cells)

    if not args.no_sqlite:
        print("\nSQLite: the same numbers from a database\n")
        head(["rows x columns", "cfx-run s", "cfx-run MB", "sqlite3 s", "sqlite3 MB",
              "cfx-run / sqlite3"])
        for (rows, columns), data in sorted(files.items()):
            cfx, sq = ((rows, columns), "cfx-run --sqlite"), ((rows, columns), "sqlite3")
            name = size_name(rows, columns)
            line([name, "%.3f" % median_seconds(runs, cfx), "%.0f" % (median_rss(runs, cfx) / MB),
                  "%.3f" % median_seconds(runs, sq), "%.0f" % (median_rss(runs, sq) / MB),
                  ratio(paired_ratio(runs, cfx, sq), SQLITE_TIME_TARGET, "sqlite3 " + name)])

    if missed:
        print("\ntargets missed: " + ", ".join(missed))
        if args.strict:
            sys.exit(1)
    else:
        print("\nevery target met")


if __name__ == "__main__":
    main()
