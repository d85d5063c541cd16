// A query from an SQL statement run on an SQLite database.
#pragma once

#include <string>

#include "load_error.h"
#include "standin_table.h"

namespace cfxstandin {

// Opens the database at path read-only (the path is a plain file name, never a URI),
// runs the one SQL statement as given and gives its result: the statement's column
// names, then one row per result row, each value as SQLite's text form of it and SQL
// NULL as a null cell. Raises LoadError: kUnreadableFile when the database cannot be
// opened, kSqlError when SQLite rejects the file or the statement (also a statement
// that would write, or more than one statement).
StandinTable LoadSqliteQuery(const std::string& path, const std::string& sql);

}  // namespace cfxstandin
