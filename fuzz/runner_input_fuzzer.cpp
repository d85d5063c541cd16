// The runner's input side: CSV bytes and SQL texts as cfx-run reads them, with the
// tag's attribute arguments, through the loaders and through the whole command.
//
// CSV: the text is read by ParseCsv and by an independent reader written from the
// rules the README states for the runner's CSV files; both must agree on whether the
// text is well formed and, when it is, on every column name and every cell (a null
// cell, or its text). The same bytes then go to cfx-run --csv with the attribute
// arguments, and its exit status must be the one those rules and the arguments give.
//
// SQL: the text is run by cfx-run --sqlite on a small database in a folder of its own;
// afterwards the database must be unchanged and no other file may have appeared there
// (nothing is ever written), and the exit status must fall in its documented class.
//
// Crashes, leaks and timeouts end the run. The harness bounds SQLite's work per
// statement (a progress handler on every connection, a length limit, a heap limit), so
// that a statement which would run for hours ends as an SQL error instead.
//
// Input: two header bytes (missing bytes are 0), then fields separated by 0x1F.
//   byte 0  bit 0 SQL (else CSV), bit 1 --debug, bits 2-4 the delimiter (one of eight,
//           the comma first), bits 5-6 the number of null markers (--null), bit 7
//           --format json
//   byte 1  bits 0-2: the number of attribute arguments, bit 3 --no-header, bits 4-5
//           --skip-lines (0 to 3)
//   fields  the null markers, the attribute arguments (handed after "--", as the
//           runner's NAME=VALUE arguments), then the CSV text or the SQL text, which runs
//           to the end of the input, separators included.
// In the CSV text, 0xFF B N stands for the byte B repeated 1 + 4096 x N times, so that
// fields of megabytes are in reach (0xFF 0xFF 0x00 is a single 0xFF byte); the text
// stops growing at 2 MiB.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "csv_loader.h"
#include "exit_status.h"
#include "load_error.h"
#include "plugin_library.h"
#include "runner.h"
#include "standin_table.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHeaderSize = 2;
constexpr char kFieldSeparator = '\x1f';
constexpr unsigned char kRunMark = 0xff;
constexpr std::size_t kRunUnit = 4096;
// The expanded CSV text stops growing here: enough for fields of megabytes and for
// lines that cross the runner's 1 MiB read blocks.
constexpr std::size_t kMaxExpandedSize = std::size_t{2} << 20;
// Texts up to this size also go through cfx-run --csv, which reads them in 1 MiB
// blocks; longer ones only through ParseCsv, which costs a third as much.
constexpr std::size_t kMaxCommandInput = std::size_t{5} << 18;
// The delimiters the input chooses from (--delimiter refuses quotes and line breaks).
constexpr char kDelimiters[8] = {',', ';', '\t', '|', ' ', ':', 'x', '\xe9'};

// --- The independent CSV reader ---

// What the README says of the runner's CSV files: the first record names the columns,
// each later record is a row with as many fields. A field is quoted or not; a quoted
// field may hold the delimiter, line breaks and doubled quotes, and must be followed by
// the delimiter, a line break or the end; an unquoted field holds no quote. Spaces
// belong to the field. An empty unquoted field is a null cell, a quoted empty field the
// empty text, and a field equal to a null marker (quoted or not) a null cell, except in
// the header. A line break is LF, CR LF or a lone CR; lines with nothing on them are
// skipped. A UTF-8 byte order mark at the very start is dropped. A quote out of place,
// an unterminated quoted field, a text without a header and a record with another
// number of fields than the header are refused, with the line, the record and the field
// of the fault; so is a NUL byte, at the first one: the text is read as if it ended
// there, and the fault is the NUL's, in the field it stands in.
struct CsvField {
  std::string text;
  bool quoted = false;
};
using CsvRecord = std::vector<CsvField>;

struct CsvReading {
  bool well_formed = true;
  std::vector<CsvRecord> records;
  // Where a malformed text is refused, as the message must give it: the record (from 1,
  // the header being record 1), the field in it (0 for the whole record) and the line.
  long long fault_record = 0;
  long long fault_field = 0;
  long long fault_line = 0;
  bool fault_ragged = false;
  bool header = true;  // whether the first record names the columns
};

// Without a header, every record is a row and the first sets the width; skipped lines
// (ended as any line) come before the first record and count in the line numbers.
CsvReading ReadCsv(const std::string& input, char delimiter, bool header, int skip_lines) {
  CsvReading reading;
  reading.header = header;
  std::size_t at = input.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  const std::size_t nul = input.find('\0');
  const bool ends_at_nul = nul != std::string::npos;
  const std::size_t end = ends_at_nul ? nul : input.size();
  long long line = 1;
  const auto is_break = [&](std::size_t i) { return input[i] == '\n' || input[i] == '\r'; };
  const auto skip_break = [&](std::size_t i) {  // i is at a break: the position after it
    ++line;
    return input[i] == '\r' && i + 1 < end && input[i + 1] == '\n' ? i + 2 : i + 1;
  };
  const auto refuse = [&](long long field) {
    CsvReading refused;
    refused.header = header;
    refused.well_formed = false;
    refused.fault_record = static_cast<long long>(reading.records.size()) + 1;
    refused.fault_field = field;
    refused.fault_line = line;
    return refused;
  };
  for (int skipped = 0; skipped < skip_lines && at < end; ++skipped) {
    while (at < end && !is_break(at)) ++at;
    if (at < end) at = skip_break(at);
  }
  while (at < end) {
    if (is_break(at)) {  // a line with nothing on it
      at = skip_break(at);
      continue;
    }
    CsvRecord record;
    for (;;) {
      const long long field_number = static_cast<long long>(record.size()) + 1;
      CsvField field;
      if (at < end && input[at] == '"') {
        field.quoted = true;
        ++at;
        for (;;) {
          if (at == end) return refuse(field_number);  // unterminated
          if (input[at] == '"') {
            if (at + 1 < end && input[at + 1] == '"') {
              field.text += '"';
              at += 2;
              continue;
            }
            ++at;
            break;
          }
          if (is_break(at)) {
            const std::size_t next = skip_break(at);
            field.text.append(input, at, next - at);
            at = next;
            continue;
          }
          const std::size_t stop = std::min(input.find_first_of("\"\n\r", at), end);
          field.text.append(input, at, stop - at);
          at = stop;
        }
        if (at < end && input[at] != delimiter && !is_break(at)) return refuse(field_number);
      } else {
        const char stops[] = {delimiter, '\n', '\r', '"'};
        const std::size_t stop = std::min(input.find_first_of(stops, at, 4), end);
        field.text.append(input, at, stop - at);
        at = stop;
        if (at < end && input[at] == '"') return refuse(field_number);  // a quote out of place
      }
      if (at == end && ends_at_nul) return refuse(field_number);
      record.push_back(std::move(field));
      if (at < end && input[at] == delimiter) {
        ++at;
        continue;
      }
      break;
    }
    if (!reading.records.empty() && record.size() != reading.records.front().size()) {
      CsvReading refused = refuse(0);
      refused.fault_ragged = true;
      return refused;
    }
    reading.records.push_back(std::move(record));
    if (at < end) at = skip_break(at);
  }
  if (ends_at_nul) return refuse(1);              // a NUL that begins a record
  if (reading.records.empty()) return refuse(0);  // no header
  return reading;
}

// The place of the fault as the loader's message must give it.
std::string FaultPlace(const CsvReading& reading) {
  if (reading.fault_ragged) {
    return "record " + std::to_string(reading.fault_record) + " (line " +
           std::to_string(reading.fault_line) + ")";
  }
  if (reading.fault_field == 0) return reading.header ? "no header" : "no record";
  return "field " + std::to_string(reading.fault_field) + " of record " +
         std::to_string(reading.fault_record) + " (line " + std::to_string(reading.fault_line) +
         ")";
}

// --- Decoding the input ---

struct RunnerInput {
  bool sql = false;
  bool debug = false;
  bool json = false;
  bool no_header = false;
  int skip_lines = 0;
  char delimiter = ',';
  std::vector<std::string> null_markers;
  std::vector<std::string> attributes;
  std::string body;  // the CSV text, run-length forms expanded, or the SQL text
};

std::string ExpandRuns(const std::uint8_t* data, std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] != kRunMark) {
      text += static_cast<char>(data[i]);
      continue;
    }
    const char byte = i + 1 < size ? static_cast<char>(data[i + 1]) : static_cast<char>(kRunMark);
    const std::size_t units = i + 2 < size ? data[i + 2] : 0;
    const std::size_t room = kMaxExpandedSize > text.size() ? kMaxExpandedSize - text.size() : 0;
    text.append(std::min(1 + kRunUnit * units, room), byte);
    i += 2;
  }
  return text;
}

// The runner's arguments are C strings: each ends at its first NUL.
std::string AsArgument(std::string text) {
  const std::size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

RunnerInput Decode(const std::uint8_t* data, std::size_t size) {
  RunnerInput input;
  std::uint8_t header[kHeaderSize] = {};
  for (std::size_t i = 0; i < kHeaderSize && i < size; ++i) header[i] = data[i];
  input.sql = header[0] & 0x01;
  input.debug = header[0] & 0x02;
  input.delimiter = kDelimiters[(header[0] >> 2) & 0x07];
  const int markers = (header[0] >> 5) & 0x03;
  input.json = header[0] & 0x80;
  const int attributes = header[1] & 0x07;
  input.no_header = header[1] & 0x08;
  input.skip_lines = (header[1] >> 4) & 0x03;
  std::size_t at = kHeaderSize < size ? kHeaderSize : size;
  const auto next_field = [&] {
    std::size_t stop = at;
    while (stop < size && data[stop] != kFieldSeparator) ++stop;
    std::string field(reinterpret_cast<const char*>(data + at), stop - at);
    at = stop < size ? stop + 1 : size;
    return field;
  };
  for (int i = 0; i < markers; ++i) input.null_markers.push_back(AsArgument(next_field()));
  for (int i = 0; i < attributes; ++i) input.attributes.push_back(AsArgument(next_field()));
  input.body = input.sql
                   ? AsArgument(std::string(reinterpret_cast<const char*>(data + at), size - at))
                   : ExpandRuns(data + at, size - at);
  return input;
}

// --- Checks ---

void RemoveHarnessFolder();

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "runner input: %s\n", what.c_str());
  RemoveHarnessFolder();
  std::abort();
}

std::string Shown(const std::string& text) {
  std::string shown;
  for (const char c : text.substr(0, 80)) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      shown += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
      shown += escaped;
    }
  }
  return '"' + shown + (text.size() > 80 ? "\"..." : "\"");
}

std::string CellShown(const cfxstandin::StandinCell& cell) {
  return cell ? Shown(*cell) : "null";
}

// The column names of a well-formed text: the header's fields, or 1, 2, ... without one.
std::vector<std::string> ColumnNames(const CsvReading& reading) {
  std::vector<std::string> names;
  const CsvRecord& first = reading.records.front();
  for (std::size_t i = 0; i < first.size(); ++i) {
    names.push_back(reading.header ? first[i].text : std::to_string(i + 1));
  }
  return names;
}

// ParseCsv against the independent reader, cell by cell.
void CheckCsvTable(const RunnerInput& input, const CsvReading& expected) {
  std::optional<cfxstandin::StandinTable> table;
  std::string error;
  try {
    cfxstandin::CsvDialect dialect;
    dialect.delimiter = input.delimiter;
    dialect.null_texts = input.null_markers;
    dialect.header = !input.no_header;
    dialect.skip_lines = input.skip_lines;
    table.emplace(cfxstandin::ParseCsv(input.body, "fuzz input", dialect));
  } catch (const cfxstandin::LoadError& load_error) {
    if (load_error.kind() != cfxstandin::LoadError::Kind::kMalformedCsv) {
      Fail(std::string("ParseCsv raised an error other than malformed CSV: ") + load_error.what());
    }
    error = load_error.what();
  }
  if (!expected.well_formed) {
    if (table) Fail("ParseCsv took a text that the rules call malformed: " + Shown(input.body));
    if (error.find(FaultPlace(expected)) == std::string::npos) {
      Fail("ParseCsv's error \"" + error + "\" does not name " + FaultPlace(expected));
    }
    return;
  }
  if (!table) Fail("ParseCsv refused a well-formed text (" + error + "): " + Shown(input.body));

  const std::vector<std::string> names = ColumnNames(expected);
  if (table->column_names() != names) {
    Fail("the columns are named otherwise than the rules give, or are more or fewer");
  }
  const std::size_t first_row = expected.header ? 1 : 0;
  if (static_cast<std::size_t>(table->row_count()) != expected.records.size() - first_row) {
    Fail(std::to_string(table->row_count()) + " rows, the rules give " +
         std::to_string(expected.records.size() - first_row));
  }
  // A column at a time, from one the input's size picks: each column's cells are made
  // when it is first read, passing the fields of the columns made before.
  const int columns = table->column_count();
  for (int k = 0; k < columns; ++k) {
    const int column = static_cast<int>((input.body.size() + static_cast<std::size_t>(k)) %
                                        static_cast<std::size_t>(columns)) +
                       1;
    for (int row = 1; row <= table->row_count(); ++row) {
      const CsvRecord& record = expected.records[static_cast<std::size_t>(row - 1) + first_row];
      const CsvField& field = record[static_cast<std::size_t>(column - 1)];
      const bool null = (!field.quoted && field.text.empty()) ||
                        std::find(input.null_markers.begin(), input.null_markers.end(),
                                  field.text) != input.null_markers.end();
      const cfxstandin::StandinCell want = null ? cfxstandin::StandinCell() : field.text;
      const cfxstandin::StandinCell got = table->Cell(row, column);
      if (got != want) {
        Fail("row " + std::to_string(row) + ", column " + std::to_string(column) + " is " +
             CellShown(got) + ", the rules give " + CellShown(want));
      }
      const char* text = table->CellText(row, column);
      if (std::string(text) != (want ? *want : std::string())) Fail("a cell's text differs");
    }
  }
}

// The harness's folder holds the database and the CSV file of each input. A statement
// that writes to a relative path writes to the current folder, whose names are kept
// to see that none appears.
struct Harness {
  fs::path folder;
  fs::path database;
  fs::path csv_file;
  std::string database_bytes;
  std::set<fs::path> current_folder;
  std::string plugin;
  sqlite3* reader = nullptr;  // the harness's own read-only connection to the database
};

std::set<fs::path> Names(const fs::path& folder) {
  std::set<fs::path> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename());
  }
  return names;
}

Harness* harness = nullptr;

void RemoveHarnessFolder() {
  std::error_code ignored;
  if (harness != nullptr) fs::remove_all(harness->folder, ignored);
}

std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// SQLite's work per statement is bounded: the handler ends a statement after about a
// hundred thousand virtual machine steps, more than any statement over the harness's
// small database needs.
int ProgressLimit(void* steps) {
  return ++*static_cast<long*>(steps) > 100;
}

int BoundConnection(sqlite3* database, const char**, const sqlite3_api_routines*) {
  static long steps;
  steps = 0;
  sqlite3_progress_handler(database, 1000, ProgressLimit, &steps);
  sqlite3_limit(database, SQLITE_LIMIT_LENGTH, 1 << 20);
  return SQLITE_OK;
}

void Execute(sqlite3* database, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(database, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::fprintf(stderr, "runner input: cannot build the database: %s\n", message);
    std::exit(1);
  }
}

void WriteDatabase(const fs::path& path) {
  sqlite3* database = nullptr;
  if (sqlite3_open(path.c_str(), &database) != SQLITE_OK) {
    std::fprintf(stderr, "runner input: cannot create %s\n", path.c_str());
    std::exit(1);
  }
  Execute(database,
          "CREATE TABLE t(x REAL, n INTEGER, s TEXT, b BLOB);"
          "INSERT INTO t VALUES (10, 1, '10', NULL), (20.5, -9223372036854775808, '2e1', x'00'),"
          " (NULL, 9223372036854775807, NULL, x'4142'), (1.0000000000000002, 0, 'NA', NULL),"
          " (9e999, 7, 'a=b', NULL), (-9e999, 8, 'line' || char(10) || 'break', NULL),"
          " (5e-324, 9, '', NULL), (0.1, 10, ' 5', NULL);"
          "CREATE TABLE \"Odd Name\"(\"x\" TEXT, \"x \" TEXT, \" x\" TEXT);"
          "INSERT INTO \"Odd Name\" VALUES ('1', '2', '3'), (NULL, '', 'e5');"
          "CREATE VIEW v AS SELECT x AS price FROM t WHERE x IS NOT NULL;"
          "CREATE TABLE u(s TEXT, r REAL);"
          "INSERT INTO u VALUES (CAST(x'310032' AS TEXT), -2.5), ('7', -1e-300);");
  sqlite3_close(database);
}

// Whether the README's rules refuse the SQL text whatever the database holds: not one
// statement that SQLite prepares and reports read-only, followed by nothing but blanks,
// semicolons and comments. Read with a connection of the harness's own.
bool MustRefuse(const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  const char* rest = nullptr;
  if (sqlite3_prepare_v2(harness->reader, sql.c_str(), -1, &statement, &rest) != SQLITE_OK ||
      statement == nullptr) {
    sqlite3_finalize(statement);
    return true;
  }
  const bool read_only = sqlite3_stmt_readonly(statement) != 0;
  sqlite3_finalize(statement);
  if (!read_only) return true;
  while (rest != nullptr && *rest != '\0') {
    const char* next = nullptr;
    statement = nullptr;
    const int status = sqlite3_prepare_v2(harness->reader, rest, -1, &statement, &next);
    sqlite3_finalize(statement);
    if (status != SQLITE_OK || statement != nullptr) return true;  // a second statement
    if (next == rest) break;
    rest = next;
  }
  return false;
}

int ExpectedStatusOfArguments(const RunnerInput& input) {
  // NAME=VALUE with a name, and no name twice (without regard to ASCII case) but COLUMN,
  // which names one call's column each time.
  for (std::size_t i = 0; i < input.attributes.size(); ++i) {
    const std::string& item = input.attributes[i];
    const std::size_t equals = item.find('=');
    if (equals == std::string::npos || equals == 0) return cfxstandin::kRunnerUsage;
    const std::string name = item.substr(0, equals);
    if (cfxstandin::EqualIgnoringAsciiCase(name.c_str(), "COLUMN")) continue;
    for (std::size_t j = 0; j < i; ++j) {
      const std::string& earlier = input.attributes[j];
      if (cfxstandin::EqualIgnoringAsciiCase(earlier.substr(0, earlier.find('=')).c_str(),
                                             name.c_str())) {
        return cfxstandin::kRunnerUsage;
      }
    }
  }
  return cfxstandin::kRunnerOk;
}

// The values of the COLUMN arguments, in order: one call each.
std::vector<std::string> ColumnAttributes(const RunnerInput& input) {
  std::vector<std::string> columns;
  for (const std::string& item : input.attributes) {
    const std::size_t equals = item.find('=');
    if (cfxstandin::EqualIgnoringAsciiCase(item.substr(0, equals).c_str(), "COLUMN")) {
      columns.push_back(item.substr(equals + 1));
    }
  }
  return columns;
}

// The value of the attribute argument with this name, when there is one.
std::optional<std::string> Attribute(const RunnerInput& input, const char* name) {
  for (const std::string& item : input.attributes) {
    const std::size_t equals = item.find('=');
    if (cfxstandin::EqualIgnoringAsciiCase(item.substr(0, equals).c_str(), name)) {
      return item.substr(equals + 1);
    }
  }
  return std::nullopt;
}

int RunCommand(const RunnerInput& input, std::vector<std::string> source, std::string& out,
               std::string& err) {
  std::vector<std::string> arguments = {"cfx-run"};
  arguments.insert(arguments.end(), source.begin(), source.end());
  if (input.debug) arguments.push_back("--debug");
  if (input.json) arguments.push_back("--format=json");
  for (const std::string& marker : input.null_markers) {
    arguments.push_back("--null=" + marker);
  }
  arguments.push_back(harness->plugin);
  arguments.push_back("--");
  arguments.insert(arguments.end(), input.attributes.begin(), input.attributes.end());
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  std::ostringstream out_stream, err_stream;
  const int status = cfxstandin::RunCfxCommand(static_cast<int>(arguments.size()), argv.data(),
                                               out_stream, err_stream);
  out = out_stream.str();
  err = err_stream.str();
  return status;
}

void CheckCsvCommand(const RunnerInput& input, const CsvReading& expected) {
  {
    std::ofstream file(harness->csv_file, std::ios::binary | std::ios::trunc);
    file.write(input.body.data(), static_cast<std::streamsize>(input.body.size()));
  }
  std::string out, err;
  std::vector<std::string> source = {"--csv", harness->csv_file.string()};
  if (input.delimiter == '\t') {
    source.push_back("--tsv");
  } else if (input.delimiter != ',') {
    source.push_back(std::string("--delimiter=") + input.delimiter);
  }
  if (input.no_header) source.push_back("--no-header");
  if (input.skip_lines != 0) source.push_back("--skip-lines=" + std::to_string(input.skip_lines));
  const int status = RunCommand(input, source, out, err);

  int want = ExpectedStatusOfArguments(input);
  if (want == cfxstandin::kRunnerOk && !expected.well_formed)
    want = cfxstandin::kRunnerMalformedCsv;
  if (want == cfxstandin::kRunnerOk) {
    // A call reports unless both attributes are there and its COLUMN names a column; the
    // run's status is that of the first call that does not complete.
    const std::vector<std::string> columns = ColumnAttributes(input);
    bool every_found = !columns.empty();
    for (const std::string& column : columns) {
      bool found = false;
      for (const std::string& name : ColumnNames(expected)) {
        found = found || cfxstandin::EqualIgnoringAsciiCase(name.c_str(), column.c_str());
      }
      every_found = every_found && found;
    }
    if (!Attribute(input, "VARIABLE") || !every_found) want = cfxstandin::kRunnerTagReport;
  }
  if (status != want) {
    Fail("cfx-run --csv ended with " + std::to_string(status) + ", the rules give " +
         std::to_string(want) + "; standard error: " + Shown(err));
  }
  if (status == cfxstandin::kRunnerOk && out.empty()) Fail("a successful call printed nothing");
  // With --format json every outcome, a failure too, is one object on standard output.
  const std::string& failure = input.json ? out : err;
  if (status == cfxstandin::kRunnerMalformedCsv &&
      failure.find(FaultPlace(expected)) == std::string::npos) {
    Fail("cfx-run's error " + Shown(failure) + " does not name " + FaultPlace(expected));
  }
  if (input.json &&
      (out.size() < 2 || out.front() != '{' || out.compare(out.size() - 2, 2, "}\n") != 0)) {
    Fail("--format json wrote " + Shown(out));
  }
}

void CheckSqlCommand(const RunnerInput& input) {
  std::string out, err;
  const int status =
      RunCommand(input, {"--sqlite", harness->database.string(), "--sql=" + input.body}, out, err);
  int arguments = ExpectedStatusOfArguments(input);
  if (input.body.empty()) arguments = cfxstandin::kRunnerUsage;  // --sql needs a statement
  const bool allowed = arguments != cfxstandin::kRunnerOk ? status == arguments
                       : MustRefuse(input.body)           ? status == cfxstandin::kRunnerSqlError
                                                          : status == cfxstandin::kRunnerOk ||
                                                      status == cfxstandin::kRunnerTagReport ||
                                                      status == cfxstandin::kRunnerSqlError;
  if (!allowed) {
    Fail("cfx-run --sqlite ended with " + std::to_string(status) +
         "; standard error: " + Shown(err));
  }
  // Nothing written: the database as it was, and no other file in its folder.
  if (FileBytes(harness->database) != harness->database_bytes) {
    Fail("the statement changed the database: " + Shown(input.body));
  }
  for (const fs::path& name : Names(harness->folder)) {
    if (name != harness->database.filename() && name != harness->csv_file.filename()) {
      Fail("the statement wrote " + name.string() + ": " + Shown(input.body));
    }
  }
  if (Names(fs::current_path()) != harness->current_folder) {
    Fail("the statement wrote into the current folder: " + Shown(input.body));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/cfx-runner-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("runner input: mkdtemp");
    std::exit(1);
  }
  harness = new Harness;
  harness->folder = pattern;
  harness->database = harness->folder / "query.db";
  harness->csv_file = harness->folder / "input.csv";
  harness->plugin = CFX_MOMENTS_PLUGIN;
  WriteDatabase(harness->database);
  chmod(harness->database.c_str(), 0444);
  harness->database_bytes = FileBytes(harness->database);
  if (sqlite3_open_v2(harness->database.c_str(), &harness->reader, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK) {
    std::fprintf(stderr, "runner input: cannot open the database to read\n");
    std::exit(1);
  }
  harness->current_folder = Names(fs::current_path());
  // Kept loaded, so that each command's load of it is cheap and leak reports keep its
  // code symbolised.
  static cfxstandin::PluginLibrary* const plugin = new cfxstandin::PluginLibrary(harness->plugin);
  (void)plugin;
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(BoundConnection));
  sqlite3_hard_heap_limit64(64 << 20);
  std::atexit(RemoveHarnessFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const RunnerInput input = Decode(data, size);
  if (input.sql) {
    CheckSqlCommand(input);
    return 0;
  }
  const CsvReading expected =
      ReadCsv(input.body, input.delimiter, !input.no_header, input.skip_lines);
  CheckCsvTable(input, expected);
  if (input.body.size() <= kMaxCommandInput) CheckCsvCommand(input, expected);
  return 0;
}
