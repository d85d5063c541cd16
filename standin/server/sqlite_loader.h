// A query from an SQL statement run on an SQLite database.
#pragma once

#include <string>
#include <vector>

#include "load_error.h"
#include "standin_table.h"

namespace cfxstandin {

struct SqliteQueryOptions {
  // Texts that become null cells, as on the CSV side.
  std::vector<std::string> null_texts;
  // How long the query waits for a database that a writer holds locked.
  int busy_timeout_ms = 5000;
};

// Opens the database at path read-only (the path is a plain file name, never a URI,
// and never ":memory:" or ""), runs the one read-only SQL statement as given and gives
// its result: the statement's column names, then one row per result row, each value as
// a server's driver hands it on without loss (RealCellText for REAL values). Raises LoadError:
// kUnreadableFile when the database cannot be opened (saying why: no such file, a folder, not a
// file), kSqlError when SQLite rejects the file or the statement, when the statement is not
// read-only or more than one statement is given, when the database stays locked, and
// for a BLOB value or a text with a NUL byte; kOutOfMemory when the result does not
// fit.
StandinTable LoadSqliteQuery(const std::string& path, const std::string& sql,
                             const SqliteQueryOptions& options = SqliteQueryOptions());

// The text of a REAL value: the shortest of its forms with 15, 16 and 17 significant
// digits (as printf's "%.15g", "%.16g", "%.17g" write them) that the tags' cell rule
// reads back as the same double; the 17-digit form when none does. Infinities are
// "Inf" and "-Inf", as SQLite writes them.
std::string RealCellText(double value);

}  // namespace cfxstandin
