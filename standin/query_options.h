// What plain cfx-run and `cfx-run check` read from their command lines alike: the query
// (a CSV file, or an SQLite database and a statement), the plug-in and the tag
// attributes after it; and the loading of that query.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "load_error.h"
#include "standin_table.h"

namespace cfxstandin {

// A command line that cannot be run; the message says why.
struct UsageError {
  std::string message;
};

struct QueryOptions {
  std::optional<std::string> csv_path;
  std::optional<std::string> sqlite_path;
  std::optional<std::string> sql;
  std::optional<char> delimiter;
  std::vector<std::string> null_texts;
};

struct TagAttribute {
  std::string name;
  std::string value;
};

// A delimiter as --delimiter takes it: one byte, or \t for a tab.
char DelimiterOf(const std::string& value);

// Throws UsageError when the query options do not go together.
void CheckQueryOptions(const QueryOptions& query);

// The plug-in, the first of the positional arguments, and the attributes NAME=VALUE
// after it; an attribute name may be given once, in any ASCII case.
void ParsePluginAndAttributes(const std::vector<std::string>& positional, std::string& plugin_path,
                              std::vector<TagAttribute>& attributes);

// The query's table, or null when the options name none. Throws LoadError.
std::unique_ptr<StandinTable> LoadQuery(const QueryOptions& query);

// The runner's exit status for a query that cannot be loaded.
int StatusOfLoadError(LoadError::Kind kind);

}  // namespace cfxstandin
