// The statistics of one CSV column (count, sum, mean, population variance and standard
// deviation) with DuckDB or polars on one thread, as a user of either would compute them:
//
//   node bench/peer_moments.js duckdb|polars FILE COLUMN
//
// Both come from npm (@duckdb/node-api; nodejs-polars with its native package), found
// through NODE_PATH. Polars takes its thread count from POLARS_MAX_THREADS, which the
// caller sets to 1; DuckDB from the instance's "threads" setting.
'use strict';

const [engine, file, column] = process.argv.slice(2);

function print(values) {
  console.log(values.map((v) => Number(v).toPrecision(10)).join(' '));
}

async function duckdb() {
  const { DuckDBInstance } = require('@duckdb/node-api');
  const instance = await DuckDBInstance.create(':memory:', { threads: '1' });
  const connection = await instance.connect();
  const quoted = '"' + column.replace(/"/g, '""') + '"';
  const reader = await connection.runAndReadAll(
    `SELECT count(${quoted}), sum(${quoted}), avg(${quoted}), var_pop(${quoted}), ` +
      `stddev_pop(${quoted}) FROM read_csv('${file.replace(/'/g, "''")}', header = true)`);
  print(reader.getRows()[0]);
}

function polars() {
  const pl = require('nodejs-polars');
  const c = pl.col(column);
  const row = pl.scanCSV(file)
    .select(c.count().alias('n'), c.sum().alias('s'), c.mean().alias('m'), c.var().alias('v'))
    .collectSync()
    .row(0);
  // The variance polars gives is the sample's; the population's is (n - 1) / n of it.
  const n = Number(row[0]);
  const variance = (row[3] * (n - 1)) / n;
  print([n, row[1], row[2], variance, Math.sqrt(variance)]);
}

if (engine === 'duckdb') {
  duckdb().catch((error) => {
    console.error(error.message);
    process.exit(1);
  });
} else if (engine === 'polars') {
  polars();
} else {
  console.error('usage: node peer_moments.js duckdb|polars FILE COLUMN');
  process.exit(2);
}
