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

// Reads the options of a command line one by one, each as --name=value or as --name
// with its value in the next word; "--" ends the options, and every word that is not
// an option (one that does not begin with '-', or "-" alone) is kept as positional.
class OptionReader {
 public:
  OptionReader(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}
  // Moves to the next option (argv[0] is passed over); false when none is left.
  bool Next();
  // The option's name, without what follows '='.
  const std::string& name() const { return name_; }
  // Whether a value came after '='.
  bool attached() const { return attached_.has_value(); }
  // The option's value: the one after '=', else the next word, which it uses up.
  // Throws UsageError when there is none.
  std::string Value();
  const std::vector<std::string>& positional() const { return positional_; }

 private:
  int argc_;
  const char* const* argv_;
  int next_ = 1;
  bool options_ended_ = false;
  std::string name_;
  std::optional<std::string> attached_;
  std::vector<std::string> positional_;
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
