#include "sqlite_loader.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "cell_value.h"

namespace cfxstandin {
namespace {

using Database = std::unique_ptr<sqlite3, int (*)(sqlite3*)>;
using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

[[noreturn]] void SqlError(const std::string& path, const std::string& what) {
  throw LoadError(LoadError::Kind::kSqlError, "SQL error in " + path + ": " + what);
}

[[noreturn]] void CannotOpen(const std::string& path, const std::string& why) {
  throw LoadError(LoadError::Kind::kUnreadableFile, "cannot open database " + path + ": " + why);
}

std::string ErrorOf(sqlite3* database, int status, int busy_timeout_ms) {
  if (status == SQLITE_BUSY || status == SQLITE_LOCKED) {
    return std::string(sqlite3_errmsg(database)) + " (another connection holds it; waited " +
           std::to_string(busy_timeout_ms) + " ms)";
  }
  return sqlite3_errmsg(database);
}

// The digits of a double as to_chars writes them in scientific form ("-1.2345e+06"):
// the significant digits without trailing zeros, and the power of ten of the first.
struct DecimalDigits {
  bool negative = false;
  char digits[24] = {};
  int count = 0;
  int exponent = 0;
};

DecimalDigits DigitsOf(const char* text, const char* end) {
  DecimalDigits result;
  const char* p = text;
  if (*p == '-') {
    result.negative = true;
    ++p;
  }
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') result.digits[result.count++] = *p;
  }
  while (result.count > 1 && result.digits[result.count - 1] == '0') --result.count;
  if (p < end) std::from_chars(p + (p[1] == '+' ? 2 : 1), end, result.exponent);
  return result;
}

// The shortest digits that read back as value under correct rounding (at most 17),
// or the value rounded to precision significant digits.
DecimalDigits ShortestDigits(double value) {
  char text[40];
  const auto written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  return DigitsOf(text, written.ptr);
}

DecimalDigits RoundedDigits(double value, int precision) {
  char text[40];
  const auto written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, precision - 1);
  return DigitsOf(text, written.ptr);
}

// The longest text of a REAL: a sign, 17 digits, a point, "e-" and three digits, or a
// sign, "0.0000" and 17 digits; and a NUL.
constexpr std::size_t kRealTextSize = 32;

// Writes the digits as printf's "%.<precision>g" lays them out: fixed notation for
// powers from -4 to precision - 1, "d.ddde+XX" otherwise; no trailing zeros and no
// point without a digit after it. Gives the length, without the NUL written after.
std::size_t Layout(const DecimalDigits& d, int precision, char* text) {
  char* out = text;
  if (d.negative) *out++ = '-';
  const char* digits = d.digits;
  const int count = d.count;
  if (d.exponent < -4 || d.exponent >= precision) {
    *out++ = digits[0];
    if (count > 1) {
      *out++ = '.';
      std::memcpy(out, digits + 1, static_cast<std::size_t>(count - 1));
      out += count - 1;
    }
    *out++ = 'e';
    *out++ = d.exponent < 0 ? '-' : '+';
    const int magnitude = d.exponent < 0 ? -d.exponent : d.exponent;
    if (magnitude >= 100) *out++ = static_cast<char>('0' + magnitude / 100);
    *out++ = static_cast<char>('0' + magnitude / 10 % 10);
    *out++ = static_cast<char>('0' + magnitude % 10);
  } else if (d.exponent < 0) {
    *out++ = '0';
    *out++ = '.';
    for (int zeros = -d.exponent - 1; zeros > 0; --zeros) *out++ = '0';
    std::memcpy(out, digits, static_cast<std::size_t>(count));
    out += count;
  } else {
    const int integer_digits = d.exponent + 1;
    if (count <= integer_digits) {
      std::memcpy(out, digits, static_cast<std::size_t>(count));
      out += count;
      for (int zeros = integer_digits - count; zeros > 0; --zeros) *out++ = '0';
    } else {
      std::memcpy(out, digits, static_cast<std::size_t>(integer_digits));
      out += integer_digits;
      *out++ = '.';
      std::memcpy(out, digits + integer_digits, static_cast<std::size_t>(count - integer_digits));
      out += count - integer_digits;
    }
  }
  *out = '\0';
  return static_cast<std::size_t>(out - text);
}

// The same double to the bit, so that -0 and 0 differ.
bool ReadsBackAs(const char* text, double value) {
  const double read = cfxstats::ParseCellValue(text);
  std::uint64_t read_bits = 0;
  std::uint64_t value_bits = 0;
  std::memcpy(&read_bits, &read, sizeof read);
  std::memcpy(&value_bits, &value, sizeof value);
  return read_bits == value_bits;
}

void AddNamedCell(StandinTable& table, std::string_view text,
                  const std::vector<std::string>& null_texts) {
  for (const std::string& null_text : null_texts) {
    if (text == null_text) {
      table.AddNullCell();
      return;
    }
  }
  table.AddCell(text);
}

// The statement that the text after the first one holds, if any: SQLite's own reading
// of the rest, so that blanks, semicolons and comments count as nothing.
bool HoldsAnotherStatement(sqlite3* database, const char* rest) {
  while (rest != nullptr && *rest != '\0') {
    sqlite3_stmt* next = nullptr;
    const char* after = nullptr;
    const int status = sqlite3_prepare_v2(database, rest, -1, &next, &after);
    Statement guard(next, sqlite3_finalize);
    if (status != SQLITE_OK || next != nullptr) return true;
    if (after == rest) return false;
    rest = after;
  }
  return false;
}

// RealCellText into text, of kRealTextSize bytes; gives the length.
// Values of at most 15 digits and 4 decimals, such as prices, without to_chars: when
// m / 10^k rounds to |value| for some k up to 4 and an integer m below 10^15, that
// decimal is the value's shortest of at most 15 digits, so it is also its "%.15g" form
// (see below), and it lies between 10^-4 and 10^15, where "%.15g" writes fixed notation.
// The division is one correctly rounded operation of exact operands (m < 2^53, 10^k
// exact), so the test is exact; m itself is only a guess from |value| x 10^k. Gives
// the length written, or 0 when the value is not of that kind.
std::size_t WriteShortDecimal(double value, char* text) {
  static constexpr double kPowers[] = {1, 10, 100, 1000, 10000};
  static constexpr std::uint64_t kIntegerPowers[] = {1, 10, 100, 1000, 10000};
  const double magnitude = std::fabs(value);
  if (!(magnitude >= 1e-4 && magnitude < 1e15)) return 0;
  for (int k = 0; k <= 4; ++k) {
    const double scaled = std::nearbyint(magnitude * kPowers[k]);
    if (!(scaled >= 1 && scaled < 1e15) || scaled / kPowers[k] != magnitude) continue;
    const auto m = static_cast<std::uint64_t>(scaled);
    char* out = text;
    if (value < 0) *out++ = '-';
    out = std::to_chars(out, out + 16, m / kIntegerPowers[k]).ptr;
    if (k > 0) {
      *out++ = '.';
      std::uint64_t fraction = m % kIntegerPowers[k];
      for (int digit = k - 1; digit >= 0; --digit) {
        out[digit] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
      }
      out += k;
    }
    *out = '\0';
    return static_cast<std::size_t>(out - text);
  }
  return 0;
}

std::size_t WriteRealCellText(double value, char* text) {
  if (std::isinf(value)) {
    std::memcpy(text, value < 0 ? "-Inf" : "Inf", value < 0 ? 5 : 4);
    return value < 0 ? 4 : 3;
  }
  if (const std::size_t length = WriteShortDecimal(value, text)) {
    if (ReadsBackAs(text, value)) return length;
  }
  const DecimalDigits shortest = ShortestDigits(value);
  std::size_t length = 0;
  for (int precision = 15; precision <= 17; ++precision) {
    // A normal double whose shortest form has at most 15 digits rounds to those digits
    // at 15: a decimal of 15 digits comes back from the double nearest to it, as long
    // as doubles there are spaced 53 bits apart. Only at 15; at 16 and 17 digits the
    // double's own digits show (0.1 is 0.1000000000000000055...).
    const bool shortest_is_rounded =
        precision == 15 && shortest.count <= 15 && (value == 0 || std::fabs(value) >= DBL_MIN);
    length =
        Layout(shortest_is_rounded ? shortest : RoundedDigits(value, precision), precision, text);
    if (ReadsBackAs(text, value)) break;
  }
  return length;
}

}  // namespace

std::string RealCellText(double value) {
  char text[kRealTextSize];
  return std::string(text, WriteRealCellText(value, text));
}

StandinTable LoadSqliteQuery(const std::string& path, const std::string& sql,
                             const SqliteQueryOptions& options) {
  if (path.empty() || path == ":memory:") {
    CannotOpen("'" + path + "'", "give the file of a database, not an in-memory one");
  }
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) CannotOpen(path, std::strerror(errno));
  if (S_ISDIR(status.st_mode)) CannotOpen(path, std::strerror(EISDIR));
  if (!S_ISREG(status.st_mode)) CannotOpen(path, "not a regular file");

  // SQLite may be built to read a name beginning with "file:" as a URI, whose options
  // could change how the file is opened; "./" in front keeps it a plain file name. One
  // thread uses the connection, so it takes no lock per call.
  const std::string file = path.rfind("file:", 0) == 0 ? "./" + path : path;
  sqlite3* opened = nullptr;
  const int open_status =
      sqlite3_open_v2(file.c_str(), &opened, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  Database database(opened, sqlite3_close);
  if (open_status != SQLITE_OK) {
    CannotOpen(path, opened ? sqlite3_errmsg(opened) : sqlite3_errstr(open_status));
  }
  sqlite3_busy_timeout(database.get(), options.busy_timeout_ms);

  sqlite3_stmt* prepared = nullptr;
  const char* rest = nullptr;
  const int prepare_status = sqlite3_prepare_v2(database.get(), sql.c_str(), -1, &prepared, &rest);
  Statement statement(prepared, sqlite3_finalize);
  if (prepare_status == SQLITE_NOMEM)
    throw LoadError(LoadError::Kind::kOutOfMemory, path + ": not enough memory for the query");
  if (prepare_status != SQLITE_OK)
    SqlError(path, ErrorOf(database.get(), prepare_status, options.busy_timeout_ms));
  if (statement == nullptr) SqlError(path, "no statement given");
  if (HoldsAnotherStatement(database.get(), rest)) {
    SqlError(path, std::string("give one statement only, not: ") + rest);
  }
  // The database is opened read-only, but some statements write elsewhere (VACUUM
  // INTO writes a copy of it): only statements that write nothing run.
  if (!sqlite3_stmt_readonly(statement.get())) {
    SqlError(path, "only read-only statements run, and this one writes: " + sql);
  }

  const int columns = sqlite3_column_count(statement.get());
  std::vector<std::string> names;
  for (int i = 0; i < columns; ++i) {
    const char* name = sqlite3_column_name(statement.get(), i);
    if (name == nullptr) throw std::bad_alloc();
    names.emplace_back(name);
  }

  long long rows = 0;
  try {
    StandinTable table(names);
    char number[24];
    for (;; ++rows) {
      const int step_status = sqlite3_step(statement.get());
      if (step_status == SQLITE_DONE) break;
      if (step_status == SQLITE_NOMEM) throw std::bad_alloc();
      if (step_status != SQLITE_ROW)
        SqlError(path, ErrorOf(database.get(), step_status, options.busy_timeout_ms));
      for (int i = 0; i < columns; ++i) {
        switch (sqlite3_column_type(statement.get(), i)) {
          case SQLITE_NULL:
            table.AddNullCell();
            break;
          case SQLITE_INTEGER: {
            const auto written = std::to_chars(number, number + sizeof number,
                                               sqlite3_column_int64(statement.get(), i));
            table.AddCell(std::string_view(number, static_cast<std::size_t>(written.ptr - number)));
            break;
          }
          case SQLITE_FLOAT: {
            char text[kRealTextSize];
            const std::size_t length =
                WriteRealCellText(sqlite3_column_double(statement.get(), i), text);
            table.AddCell(std::string_view(text, length));
            break;
          }
          case SQLITE_TEXT: {
            const char* text =
                reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), i));
            if (text == nullptr) throw std::bad_alloc();
            const std::size_t length =
                static_cast<std::size_t>(sqlite3_column_bytes(statement.get(), i));
            if (std::memchr(text, '\0', length) != nullptr) {
              SqlError(path, "row " + std::to_string(rows + 1) + " of column '" + names[i] +
                                 "' holds a text with a NUL byte, which would end the text early");
            }
            AddNamedCell(table, std::string_view(text, length), options.null_texts);
            break;
          }
          default:
            SqlError(path, "row " + std::to_string(rows + 1) + " of column '" + names[i] +
                               "' holds a BLOB; a tag reads cells as text: select it as text "
                               "(CAST(" +
                               names[i] + " AS TEXT)) or leave it out");
        }
      }
      table.EndRow();
    }
    return table;
  } catch (const std::bad_alloc&) {
    throw LoadError(LoadError::Kind::kOutOfMemory,
                    path + ": not enough memory to hold the query (after " + std::to_string(rows) +
                        (rows == 1 ? " row)" : " rows)"));
  }
}

}  // namespace cfxstandin
