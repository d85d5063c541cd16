// Why the stand-in could not make a query from the user's file.
#pragma once

#include <stdexcept>
#include <string>

namespace cfxstandin {

// Where in the file a fault stands; 0 for what does not apply or is not known.
struct LoadErrorPlace {
  long long line = 0;
  long long record = 0;
  long long field = 0;
};

class LoadError : public std::runtime_error {
 public:
  enum class Kind {
    kUnreadableFile,  // the file cannot be opened or read
    kMalformedCsv,    // the file is not well-formed CSV, or its rows are ragged
    kSqlError,        // SQLite rejected the database or the query
    kOutOfMemory,     // the query does not fit in memory
  };
  using Place = LoadErrorPlace;
  LoadError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  LoadError(Kind kind, const std::string& message, const Place& place)
      : std::runtime_error(message), kind_(kind), place_(place) {}
  Kind kind() const { return kind_; }
  const Place& place() const { return place_; }

 private:
  Kind kind_;
  Place place_;
};

}  // namespace cfxstandin
