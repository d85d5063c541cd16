/*
 * Loads the table that a call's query options name, from a CSV file or an SQLite statement, and
 * maps the kind of a failed load to an exit status.
 */
#include "query_options.h"

#include "csv_loader.h"
#include "exit_status.h"
#include "sqlite_loader.h"

namespace cfxstandin {

std::unique_ptr<StandinTable> LoadQuery(const QueryOptions& query,
                                        std::vector<std::string>* declared_types) {
  if (query.csv_path) {
    CsvDialect dialect;
    // Without a given delimiter the dialect keeps its own default.
    if (query.delimiter) dialect.delimiter = *query.delimiter;
    dialect.null_texts = query.null_texts;
    dialect.header = !query.no_header;
    dialect.skip_lines = query.skip_lines;
    return std::make_unique<StandinTable>(LoadCsvFile(*query.csv_path, dialect));
  }
  if (query.sqlite_path && query.sql) {  // given together, as the parser requires
    SqliteQueryOptions sqlite;
    sqlite.null_texts = query.null_texts;
    // Only this branch hands declared_types on; a CSV query leaves the caller's vector untouched.
    sqlite.declared_types = declared_types;
    return std::make_unique<StandinTable>(LoadSqliteQuery(*query.sqlite_path, *query.sql, sqlite));
  }
  return nullptr;
}

int StatusOfLoadError(LoadError::Kind kind) {
  switch (kind) {
    case LoadError::Kind::kUnreadableFile:
      return kRunnerUnreadableFile;
    case LoadError::Kind::kMalformedCsv:
      return kRunnerMalformedCsv;
    case LoadError::Kind::kSqlError:
      return kRunnerSqlError;
    case LoadError::Kind::kOutOfMemory:
      return kRunnerOutOfMemory;
  }
  // Reached only by a value that matches no case, so that the function still returns a status.
  return kRunnerUnreadableFile;
}

}  // namespace cfxstandin
