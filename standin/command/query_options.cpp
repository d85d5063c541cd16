#include "query_options.h"

#include "csv_loader.h"
#include "exit_status.h"
#include "sqlite_loader.h"

namespace cfxstandin {

bool OptionReader::Next() {
  while (next_ < argc_) {
    std::string argument = argv_[next_++];
    if (options_ended_ || argument.size() < 2 || argument[0] != '-') {
      positional_.push_back(std::move(argument));
      continue;
    }
    if (argument == "--") {
      options_ended_ = true;
      continue;
    }
    const std::size_t equals =
        argument.rfind("--", 0) == 0 ? argument.find('=') : std::string::npos;
    attached_.reset();
    if (equals != std::string::npos) {
      attached_ = argument.substr(equals + 1);
      argument.resize(equals);
    }
    name_ = std::move(argument);
    return true;
  }
  return false;
}

std::string OptionReader::Value() {
  if (attached_) return *attached_;
  if (next_ >= argc_) throw UsageError{name_ + " needs a value"};
  return argv_[next_++];
}

char DelimiterOf(const std::string& value) {
  if (value == "\\t") return '\t';
  if (value.size() != 1) throw UsageError{"--delimiter takes one byte, not '" + value + "'"};
  const char c = value[0];
  if (c == '"' || c == '\n' || c == '\r') {
    throw UsageError{"--delimiter cannot be a quote or a line break"};
  }
  return c;
}

void CheckQueryOptions(const QueryOptions& query) {
  if (query.csv_path && (query.sqlite_path || query.sql)) {
    throw UsageError{"give the query either as --csv or as --sqlite with --sql, not both"};
  }
  if (query.sqlite_path.has_value() != query.sql.has_value()) {
    throw UsageError{"--sqlite and --sql go together"};
  }
  if (query.delimiter && !query.csv_path) {
    throw UsageError{"--delimiter and --tsv go with --csv"};
  }
  if (!query.null_texts.empty() && !query.csv_path && !query.sqlite_path) {
    throw UsageError{"--null goes with --csv or --sqlite"};
  }
}

void ParsePluginAndAttributes(const std::vector<std::string>& positional, std::string& plugin_path,
                              std::vector<TagAttribute>& attributes) {
  if (positional.empty()) throw UsageError{"no plug-in given"};
  plugin_path = positional.front();
  for (std::size_t i = 1; i < positional.size(); ++i) {
    const std::string& item = positional[i];
    const std::size_t equals = item.find('=');
    if (equals == std::string::npos || equals == 0) {
      throw UsageError{"attribute '" + item + "' is not of the form NAME=VALUE"};
    }
    TagAttribute attribute{item.substr(0, equals), item.substr(equals + 1)};
    for (const TagAttribute& earlier : attributes) {
      if (EqualIgnoringAsciiCase(earlier.name.c_str(), attribute.name.c_str())) {
        throw UsageError{"attribute " + attribute.name + " given twice"};
      }
    }
    attributes.push_back(std::move(attribute));
  }
}

std::unique_ptr<StandinTable> LoadQuery(const QueryOptions& query) {
  if (query.csv_path) {
    CsvDialect dialect;
    if (query.delimiter) dialect.delimiter = *query.delimiter;
    dialect.null_texts = query.null_texts;
    return std::make_unique<StandinTable>(LoadCsvFile(*query.csv_path, dialect));
  }
  if (query.sqlite_path) {
    SqliteQueryOptions sqlite;
    sqlite.null_texts = query.null_texts;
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
  return kRunnerUnreadableFile;
}

}  // namespace cfxstandin
