// The query of a tag call as a command line gives it (a CSV file, or an SQLite database
// and a statement), its loading, and the attributes of the call.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "load_error.h"
#include "standin_table.h"

namespace cfxstandin {

struct QueryOptions {
  std::optional<std::string> csv_path;
  std::optional<std::string> sqlite_path;
  std::optional<std::string> sql;
  std::optional<char> delimiter;
  std::vector<std::string> null_texts;
  bool no_header = false;    // the CSV file's first record is a row; columns 1, 2, ...
  long long skip_lines = 0;  // lines of the CSV file passed over before its first record
};

struct TagAttribute {
  std::string name;
  std::string value;
};

// The query's table, or null when the options name none. Throws LoadError. When
// declared_types is given, the types that a database declares for the columns go
// there ("" for a column without one; none for a CSV file).
std::unique_ptr<StandinTable> LoadQuery(const QueryOptions& query,
                                        std::vector<std::string>* declared_types = nullptr);

// The exit status for a query that cannot be loaded.
int StatusOfLoadError(LoadError::Kind kind);

}  // namespace cfxstandin
