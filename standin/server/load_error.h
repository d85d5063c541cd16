// Why the stand-in could not make a query from the user's file.
#pragma once

#include <stdexcept>
#include <string>

namespace cfxstandin {

class LoadError : public std::runtime_error {
 public:
  enum class Kind {
    kUnreadableFile,  // the file cannot be opened or read
    kMalformedCsv,    // the file is not well-formed CSV, or its rows are ragged
    kSqlError,        // SQLite rejected the database or the query
    kOutOfMemory,     // the query does not fit in memory
  };
  LoadError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

}  // namespace cfxstandin
