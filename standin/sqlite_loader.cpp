/*
 * Copies the full result of one SQL statement from an SQLite file into a table held in memory. The
 * connection and the statement belong to smart pointers, so each throw on the way releases them.
 * Rows are fetched one step at a time, and a failure part way discards the rows gathered so far,
 * since the table is returned only after the last step.
 */
#include "sqlite_loader.h"

#include <sqlite3.h>

#include <memory>
#include <vector>

namespace cfxstandin {
namespace {

using Database = std::unique_ptr<sqlite3, int (*)(sqlite3*)>;
using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

// The message is the connection's most recent error, so call this before any other SQLite call on
// that connection can replace it.
[[noreturn]] void SqlError(sqlite3* database, const std::string& what) {
  throw LoadError(LoadError::Kind::kSqlError, what + ": " + sqlite3_errmsg(database));
}

bool IsBlank(const char* text) {
  for (; *text != '\0'; ++text) {
    if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r' && *text != ';') {
      return false;
    }
  }
  return true;
}

}  // namespace

StandinTable LoadSqliteQuery(const std::string& path, const std::string& sql) {
  // SQLite may be built to read a name beginning with "file:" as a URI, whose options
  // could change how the file is opened; "./" in front keeps it a plain file name.
  const std::string file = path.rfind("file:", 0) == 0 ? "./" + path : path;
  sqlite3* opened = nullptr;
  const int open_status = sqlite3_open_v2(file.c_str(), &opened, SQLITE_OPEN_READONLY, nullptr);
  // Owned before the status is tested, because SQLite usually hands out a connection even when
  // opening fails, and that one must be closed too.
  Database database(opened, sqlite3_close);
  if (open_status != SQLITE_OK) {
    // Without a connection there is no stored message, so the text comes from the status code
    // alone.
    const std::string reason = opened ? sqlite3_errmsg(opened) : sqlite3_errstr(open_status);
    throw LoadError(LoadError::Kind::kUnreadableFile,
                    "cannot open database " + path + ": " + reason);
  }

  sqlite3_stmt* prepared = nullptr;
  const char* rest = nullptr;
  const int prepare_status = sqlite3_prepare_v2(database.get(), sql.c_str(), -1, &prepared, &rest);
  // Declared after the database and so destroyed before it: sqlite3_close refuses to close a
  // connection that still has an unfinalized statement.
  Statement statement(prepared, sqlite3_finalize);
  if (prepare_status != SQLITE_OK) SqlError(database.get(), "SQL error in " + path);
  // Empty or comment-only SQL prepares successfully but yields a null statement.
  if (statement == nullptr) {
    throw LoadError(LoadError::Kind::kSqlError, "SQL error in " + path + ": no statement given");
  }
  // SQLite compiles only the first statement and points rest behind it: "SELECT 1; ;" passes,
  // "SELECT 1; SELECT 2" is refused.
  if (rest != nullptr && !IsBlank(rest)) {
    throw LoadError(LoadError::Kind::kSqlError,
                    "SQL error in " + path + ": give one statement only, not: " + rest);
  }

  const int columns = sqlite3_column_count(statement.get());
  std::vector<std::string> names;
  for (int i = 0; i < columns; ++i) {
    const char* name = sqlite3_column_name(statement.get(), i);
    if (name == nullptr) throw std::bad_alloc();
    names.emplace_back(name);
  }
  StandinTable table(std::move(names));

  for (;;) {
    const int step_status = sqlite3_step(statement.get());
    if (step_status == SQLITE_DONE) break;
    if (step_status != SQLITE_ROW) SqlError(database.get(), "SQL error in " + path);
    std::vector<StandinCell> cells;
    cells.reserve(static_cast<std::size_t>(columns));
    for (int i = 0; i < columns; ++i) {
      const unsigned char* text = sqlite3_column_text(statement.get(), i);
      if (text == nullptr) {
        // A null text stands for SQL NULL or for memory running out during conversion; the column
        // type tells them apart.
        if (sqlite3_column_type(statement.get(), i) != SQLITE_NULL) throw std::bad_alloc();
        cells.emplace_back(std::nullopt);
      } else {
        // A text or blob with a NUL byte inside ends there, as every cell text does.
        cells.emplace_back(std::string(reinterpret_cast<const char*>(text)));
      }
    }
    table.AddRow(std::move(cells));
  }
  return table;
}

}  // namespace cfxstandin
