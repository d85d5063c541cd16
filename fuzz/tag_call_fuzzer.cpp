// A whole tag call through the stand-in server, on either plug-in loaded from its file
// as the server loads it, under a host that may misbehave. The input chooses which
// attributes (in any letter case) and whether a query are present, the column names
// and the cells (any bytes but NUL, line breaks included), what Debug and GetRowCount
// answer, whether the server hands null for null cells or for the column set, whether
// its report calls return instead of raising, and up to three faults: the server's
// exception, std::bad_alloc or an exception of a type the plug-in cannot know, raised
// by any server call, the two report calls included.
//
// Each call is checked against a model of the rules run on the same input: the very
// sequence of server calls with their arguments (so no call follows a fault but the
// report that the rules make, and nothing is published after a report), and what
// leaves the entry: nothing, the server's exception that the rules name, or exactly
// what a failed report call raised. Crashes and leaks end the run too.
//
// Input: a header of 15 bytes (missing bytes are 0), then fields separated by 0x1F.
//   byte 0  bit 0 VARIABLE present, 1 COLUMN present, 2 a query, 3 CFX_Spread (else
//           CFX_Moments), 4 Debug's answer, 5 the first eight answers from byte 2,
//           6 GetData hands null for a null cell, 7 GetColumns hands null
//   byte 1  bit 0 ThrowException returns, 1 ReThrowException returns, bits 2-3 the
//           number of faults, bits 4-5 and 6-7 the letter case of the names VARIABLE
//           and COLUMN (upper, lower, capitalised, alternating)
//   byte 2  the first eight answers of Debug, lowest bit first
//   byte 3  bits 0-3: columns - 1; bits 4-7: the column (from 0) that COLUMN names, or
//           COLUMN's own field when that is not below the number of columns
//   byte 4  GetRowCount: 0 the table's count; 1 the count of byte 5 for the first pass,
//           then that of byte 6; 2 bytes 5-8 in turn, then the table's count
//   5-8     row counts: 255 is INT_MAX, 254 is -1, any other byte b is b % (rows + 2)
//   9-14    three faults of two bytes: where (the first among the operations of the
//           call without faults, each later one 1 or 2 operations after the one before)
//           and the kind (byte % 3: the server's exception, std::bad_alloc, unknown type)
//   fields  VARIABLE, COLUMN, the column names, then the cells row by row. An empty
//           field is a null cell; a field ends at a NUL, as a C string does, and one
//           that starts with a NUL is the empty text.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "cell_value.h"
#include "entry_call.h"
#include "faulty_request.h"
#include "plugin_library.h"
#include "result_number_text.h"
#include "standin_request.h"
#include "standin_table.h"

namespace {

using cfxstandin::FaultyRequest;
using cfxstandin::Operation;
using cfxstandin::StandinException;
using cfxstandin::StandinRequest;
using cfxstandin::StandinTable;

constexpr std::size_t kHeaderSize = 15;
constexpr char kFieldSeparator = '\x1f';
constexpr int kDebugAnswersInHeader = 8;
constexpr int kMaxFaults = 3;
constexpr char kUnexpectedDiagnostic[] = "Unexpected error occurred while processing tag.";

struct Plugin {
  const char* validation_title;
  const char* unexpected_title;
  bool moments;
  ProcessTagRequestFunction entry;
};

// Loaded once and never unloaded, so leak reports keep the plug-ins' code symbolised.
Plugin moments_plugin{"Error in CFX_Moments Tag", "Error occurred in tag CFX_Moments", true,
                      nullptr};
Plugin spread_plugin{"Error in CFX_Spread Tag", "Error occurred in tag CFX_SPREAD", false, nullptr};

enum class FaultKind { kServerException, kBadAlloc, kUnknownType };

// An exception of a type that no plug-in can know.
struct UnknownFault {
  long long operation;
};

struct CallInput {
  std::uint8_t header[kHeaderSize] = {};
  std::vector<std::string> fields;
  std::vector<bool> field_is_text;  // a field that started with NUL: the empty text

  bool has_variable() const { return header[0] & 0x01; }
  bool has_column() const { return header[0] & 0x02; }
  bool has_query() const { return header[0] & 0x04; }
  const Plugin& plugin() const { return (header[0] & 0x08) ? spread_plugin : moments_plugin; }
  bool debug_constant() const { return header[0] & 0x10; }
  bool debug_sequence() const { return header[0] & 0x20; }
  bool null_cells() const { return header[0] & 0x40; }
  bool null_columns() const { return header[0] & 0x80; }
  bool throw_returns() const { return header[1] & 0x01; }
  bool rethrow_returns() const { return header[1] & 0x02; }
  int fault_count() const { return (header[1] >> 2) & 0x03; }
  int variable_case() const { return (header[1] >> 4) & 0x03; }
  int column_case() const { return (header[1] >> 6) & 0x03; }
  std::uint8_t debug_answers() const { return header[2]; }
  int columns() const { return (header[3] & 0x0f) + 1; }
  int named_column() const { return header[3] >> 4; }
  int row_count_mode() const { return header[4] % 3; }
  std::uint8_t row_count_byte(int i) const { return header[5 + i]; }
  std::uint8_t fault_where(int i) const { return header[9 + 2 * i]; }
  FaultKind fault_kind(int i) const { return static_cast<FaultKind>(header[10 + 2 * i] % 3); }

  std::string Field(std::size_t index) const {
    return index < fields.size() ? fields[index] : std::string();
  }
  std::string variable() const { return Field(0); }
  std::string column_name(int column) const {  // column from 0
    const std::size_t index = 2 + static_cast<std::size_t>(column);
    return index < fields.size() ? fields[index] : "N" + std::to_string(column + 1);
  }
  std::string column() const {
    return named_column() < columns() ? column_name(named_column()) : Field(1);
  }
};

CallInput Decode(const std::uint8_t* data, std::size_t size) {
  CallInput input;
  for (std::size_t i = 0; i < kHeaderSize && i < size; ++i) input.header[i] = data[i];
  if (size <= kHeaderSize) return input;
  std::string field;
  bool ended = false, text = false;
  for (std::size_t i = kHeaderSize; i <= size; ++i) {
    if (i == size || data[i] == kFieldSeparator) {
      input.fields.push_back(field);
      input.field_is_text.push_back(text);
      field.clear();
      ended = text = false;
    } else if (data[i] == '\0') {
      if (field.empty() && !ended) text = true;
      ended = true;
    } else if (!ended) {
      field += static_cast<char>(data[i]);
    }
  }
  return input;
}

StandinTable BuildTable(const CallInput& input) {
  std::vector<std::string> names;
  for (int column = 0; column < input.columns(); ++column) {
    names.push_back(input.column_name(column));
  }
  StandinTable table(names);
  const std::size_t first_cell = 2 + static_cast<std::size_t>(input.columns());
  std::vector<cfxstandin::StandinCell> row;
  for (std::size_t i = first_cell; i < input.fields.size(); ++i) {
    if (input.fields[i].empty() && !input.field_is_text[i]) {
      row.emplace_back(std::nullopt);
    } else {
      row.emplace_back(input.fields[i]);
    }
    if (static_cast<int>(row.size()) == input.columns()) {
      table.AddRow(row);
      row.clear();
    }
  }
  if (!row.empty()) {
    row.resize(static_cast<std::size_t>(input.columns()));
    table.AddRow(row);
  }
  return table;
}

std::string InCase(const char* upper, int form) {
  std::string name = upper;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const bool lower = form == 1 || (form == 2 && i > 0) || (form == 3 && i % 2 == 0);
    if (lower) name[i] = static_cast<char>(name[i] - 'A' + 'a');
  }
  return name;
}

int RowCountAnswer(std::uint8_t byte, int rows) {
  if (byte == 255) return INT_MAX;
  if (byte == 254) return -1;
  return byte % (rows + 2);
}

// GetRowCount's answers. "First pass, then second" gives one answer per question of a
// full first pass (the rows and one more), as many as a pass past the table's end can
// ask, then the second count as often.
std::vector<int> RowCountAnswers(const CallInput& input, int rows) {
  std::vector<int> answers;
  if (input.row_count_mode() == 1) {
    for (int pass = 0; pass < 2; ++pass) {
      const int count = RowCountAnswer(input.row_count_byte(pass), rows);
      const int asks = (count < 0 ? 0 : count > rows ? rows + 1 : count) + 1;
      answers.insert(answers.end(), static_cast<std::size_t>(asks), count);
    }
  } else if (input.row_count_mode() == 2) {
    for (int i = 0; i < 4; ++i) answers.push_back(RowCountAnswer(input.row_count_byte(i), rows));
  }
  return answers;
}

std::vector<bool> DebugAnswers(const CallInput& input) {
  std::vector<bool> answers;
  if (input.debug_sequence()) {
    for (int i = 0; i < kDebugAnswersInHeader; ++i)
      answers.push_back((input.debug_answers() >> i) & 1);
  }
  return answers;
}

// --- The model: the server as the stand-in behaves, and the plug-in as the rules say ---

struct Raised {
  enum class Kind {
    kServerException,
    kBadAlloc,
    kUnknownType,
    kReportNotRaised,  // a report call returned
    kNoColumnSet,      // GetColumns handed null
  };
  Kind kind;
  long long id;  // the server exception's number, or the operation of an unknown fault
};

struct ServerReport {
  std::string title;
  std::string diagnostic;
};

std::string Quoted(const std::string& text) {
  return '"' + text + '"';
}

class ModelCall {
 public:
  ModelCall(const CallInput& input, const StandinTable& table,
            std::map<long long, FaultKind> faults)
      : input_(input),
        table_(table),
        faults_(std::move(faults)),
        row_counts_(RowCountAnswers(input, table.row_count())),
        debug_answers_(DebugAnswers(input)) {}

  // What leaves the entry: false for nothing, else raised_.
  bool Run() {
    try {
      Frame();
      return false;
    } catch (const Raised& raised) {
      raised_ = raised;
      return true;
    }
  }

  const std::vector<std::string>& calls() const { return calls_; }
  const Raised& raised() const { return raised_; }
  const ServerReport& report(long long id) const {
    return reports_.at(static_cast<std::size_t>(id));
  }

 private:
  // The guarded body: the server's exception goes back unchanged; a report call that
  // returned ends the call; anything else becomes the unexpected-error report. What a
  // report call raises in a handler leaves the entry.
  void Frame() {
    const Plugin& plugin = input_.plugin();
    try {
      int column = 0;
      if (!AttributeExists("VARIABLE"))
        Report(plugin.validation_title, "No VARIABLE attribute specified.");
      const std::string variable = GetAttribute("VARIABLE", input_.variable());
      if (!AttributeExists("COLUMN"))
        Report(plugin.validation_title, "No COLUMN attribute specified.");
      const std::string column_name = GetAttribute("COLUMN", input_.column());
      if (!GetQuery()) Report(plugin.validation_title, "No QUERY provided.");
      if (!GetColumns()) throw Raised{Raised::Kind::kNoColumnSet, 0};
      column = GetIndexForString(column_name);
      if (column == CFX_STRING_NOT_FOUND) {
        Report(plugin.validation_title,
               "The COLUMN attribute does not match up to a column in the query.");
      }
      Step(variable, column);
    } catch (const Raised& raised) {
      switch (raised.kind) {
        case Raised::Kind::kServerException:
          ReThrowException(raised.id);
          return;
        case Raised::Kind::kReportNotRaised:
          return;
        default:
          ThrowException(plugin.unexpected_title, kUnexpectedDiagnostic);
          return;
      }
    }
  }

  [[noreturn]] void Report(const char* title, const char* diagnostic) {
    ThrowException(title, diagnostic);
    throw Raised{Raised::Kind::kReportNotRaised, 0};
  }

  // Two passes over the column; each asks the row count before every row and at its
  // end. The results carry one NaN pattern.
  void Step(const std::string& variable, int column) {
    int count = 0;
    double sum = 0.0, mean = 0.0, variance = 0.0, deviation = 0.0;
    for (long long row = 1; row <= GetRowCount(); ++row) {
      const char* text = GetData(static_cast<int>(row), column);
      if (text[0] == '\0') {
        if (Debug()) {
          WriteDebug("Skipping row " + std::to_string(row) + " because value is empty/NULL.");
        }
        continue;
      }
      ++count;
      sum += cfxstats::ParseCellValue(text);
    }
    if (count > 0) {
      sum = DefaultNaN(sum);
      mean = DefaultNaN(sum / count);
      double squares = 0.0;
      for (long long row = 1; row <= GetRowCount(); ++row) {
        const char* text = GetData(static_cast<int>(row), column);
        if (text[0] == '\0') continue;
        const double difference = mean - cfxstats::ParseCellValue(text);
        squares += difference * difference;
      }
      variance = DefaultNaN(squares / count);
      deviation = DefaultNaN(std::sqrt(variance));
    }
    if (input_.plugin().moments) {
      SetVariable(variable + ".StandardDeviation", deviation);
      SetVariable(variable + ".Variance", variance);
      SetVariable(variable + ".Mean", mean);
      SetVariable(variable + ".Sum", sum);
      SetVariable(variable + ".Count", count);
    } else {
      SetVariable(variable, deviation);
    }
  }

  static double DefaultNaN(double value) {
    if (!std::isnan(value)) return value;
    const std::uint64_t bits = 0xFFF8000000000000u;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

  // The server's side: each operation is counted and recorded, then raises its fault.
  void Enter(std::string line) {
    calls_.push_back(std::move(line));
    const auto fault = faults_.find(static_cast<long long>(calls_.size()));
    if (fault == faults_.end()) return;
    const long long at = static_cast<long long>(calls_.size());
    switch (fault->second) {
      case FaultKind::kServerException:
        RaiseServerException("Server", "Injected fault at operation " + std::to_string(at) + ".");
      case FaultKind::kBadAlloc:
        throw Raised{Raised::Kind::kBadAlloc, 0};
      case FaultKind::kUnknownType:
        throw Raised{Raised::Kind::kUnknownType, at};
    }
  }
  [[noreturn]] void RaiseServerException(std::string title, std::string diagnostic) {
    reports_.push_back({std::move(title), std::move(diagnostic)});
    throw Raised{Raised::Kind::kServerException, static_cast<long long>(reports_.size() - 1)};
  }

  bool AttributeExists(const char* name) {
    Enter("AttributeExists(" + Quoted(name) + ")");
    return std::strcmp(name, "VARIABLE") == 0 ? input_.has_variable() : input_.has_column();
  }
  std::string GetAttribute(const char* name, std::string value) {
    Enter("GetAttribute(" + Quoted(name) + ")");
    return value;
  }
  bool GetQuery() {
    Enter("GetQuery()");
    return input_.has_query();
  }
  bool GetColumns() {
    Enter("GetColumns()");
    return !input_.null_columns();
  }
  int GetIndexForString(const std::string& name) {
    Enter("GetIndexForString(" + Quoted(name) + ")");
    return table_.FindColumn(name.c_str());
  }
  int GetRowCount() {
    Enter("GetRowCount()");
    return next_row_count_ < row_counts_.size() ? row_counts_[next_row_count_++]
                                                : table_.row_count();
  }
  const char* GetData(int row, int column) {
    Enter("GetData(" + std::to_string(row) + ", " + std::to_string(column) + ")");
    if (!table_.Contains(row, column)) {
      RaiseServerException(cfxstandin::kStandinReportTitle,
                           "GetData was asked for row " + std::to_string(row) + ", column " +
                               std::to_string(column) + " of a query with " +
                               std::to_string(table_.row_count()) + " rows and " +
                               std::to_string(table_.column_count()) + " columns.");
    }
    return table_.CellText(row, column);
  }
  bool Debug() {
    Enter("Debug()");
    return next_debug_answer_ < debug_answers_.size() ? debug_answers_[next_debug_answer_++]
                                                      : input_.debug_constant();
  }
  void WriteDebug(const std::string& line) { Enter("WriteDebug(" + Quoted(line) + ")"); }
  void SetVariable(const std::string& name, double value) {
    char text[cfxstats::kResultTextBufferSize];
    Enter("SetVariable(" + Quoted(name) + ", " + Quoted(cfxstats::FormatResultNumber(value, text)) +
          ")");
  }
  void ThrowException(const char* title, const char* diagnostic) {
    Enter("ThrowException(" + Quoted(title) + ", " + Quoted(diagnostic) + ")");
    if (!input_.throw_returns()) RaiseServerException(title, diagnostic);
  }
  void ReThrowException(long long id) {
    Enter("ReThrowException(" + Quoted(report(id).diagnostic) + ")");
    if (!input_.rethrow_returns()) throw Raised{Raised::Kind::kServerException, id};
  }

  const CallInput& input_;
  const StandinTable& table_;
  const std::map<long long, FaultKind> faults_;
  const std::vector<int> row_counts_;
  std::size_t next_row_count_ = 0;
  const std::vector<bool> debug_answers_;
  std::size_t next_debug_answer_ = 0;
  std::vector<std::string> calls_;
  std::vector<ServerReport> reports_;
  Raised raised_{Raised::Kind::kBadAlloc, 0};
};

// --- The real call ---

struct RealCall {
  enum class Kind { kReturned, kServerException, kBadAlloc, kUnknownType };
  Kind kind = Kind::kReturned;
  const StandinException* report = nullptr;
  long long unknown_at = 0;
};

// The call on server, and the faults and odd answers of the input on request, which
// stands in front of it.
void SetUp(StandinRequest& server, FaultyRequest& request, const CallInput& input,
           const StandinTable& table, const std::map<long long, FaultKind>& faults) {
  if (input.has_variable()) {
    server.SetAttribute(InCase("VARIABLE", input.variable_case()), input.variable());
  }
  if (input.has_column())
    server.SetAttribute(InCase("COLUMN", input.column_case()), input.column());
  if (input.has_query()) {
    server.SetAttribute("QUERY", "q");
    server.SetQuery(&table);
  }
  server.SetDebug(input.debug_constant());
  request.SetDebugAnswers(DebugAnswers(input));
  request.SetRowCountAnswers(RowCountAnswers(input, table.row_count()));
  request.AnswerNullForNullCells(input.null_cells());
  request.AnswerNullForColumns(input.null_columns());
  request.ReturnFromThrowException(input.throw_returns());
  request.ReturnFromReThrowException(input.rethrow_returns());
  request.RecordCalls(true);
  if (faults.empty()) return;
  request.SetOperationHook([&server, &faults](Operation, long long at) {
    const auto fault = faults.find(at);
    if (fault == faults.end()) return;
    switch (fault->second) {
      case FaultKind::kServerException:
        server.RaiseServerException("Server",
                                    "Injected fault at operation " + std::to_string(at) + ".");
      case FaultKind::kBadAlloc:
        throw std::bad_alloc();
      case FaultKind::kUnknownType:
        throw UnknownFault{at};
    }
  });
}

// The entry called as the server calls it, and what left it told apart.
RealCall CallPlugin(ProcessTagRequestFunction entry, CCFXRequest& request) {
  const cfxstandin::EntryEnd end = cfxstandin::CallEntry(entry, request);
  RealCall call;
  if (end.kind == cfxstandin::EntryEnd::Kind::kServerException) {
    call.kind = RealCall::Kind::kServerException;
    // Every server exception in this target is the stand-in's.
    call.report = static_cast<const StandinException*>(end.exception);
  } else if (end.kind == cfxstandin::EntryEnd::Kind::kOtherException) {
    try {
      std::rethrow_exception(end.other);
    } catch (const std::bad_alloc&) {
      call.kind = RealCall::Kind::kBadAlloc;
    } catch (const UnknownFault& fault) {
      call.kind = RealCall::Kind::kUnknownType;
      call.unknown_at = fault.operation;
    }
    // Anything else leaves this function and ends the run: the plug-in let out an
    // exception that no server call raised.
  }
  return call;
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "tag call: %s\n", what.c_str());
  std::abort();
}

void CheckCalls(const std::vector<std::string>& got, const std::vector<std::string>& expected) {
  for (std::size_t i = 0; i < got.size() || i < expected.size(); ++i) {
    const std::string a = i < got.size() ? got[i] : "(none)";
    const std::string b = i < expected.size() ? expected[i] : "(none)";
    if (a != b) {
      Fail("server call " + std::to_string(i + 1) + " is " + a.substr(0, 200) +
           ", the rules make " + b.substr(0, 200));
    }
  }
}

void CheckOutcome(const RealCall& got, const ModelCall& model, bool raises) {
  if (!raises) {
    if (got.kind != RealCall::Kind::kReturned) Fail("the entry raised where the rules return");
    return;
  }
  const Raised& expected = model.raised();
  switch (expected.kind) {
    case Raised::Kind::kServerException: {
      const ServerReport& report = model.report(expected.id);
      if (got.kind != RealCall::Kind::kServerException || got.report->title() != report.title ||
          got.report->diagnostic() != report.diagnostic) {
        Fail("the server's exception \"" + report.diagnostic + "\" did not leave the entry");
      }
      return;
    }
    case Raised::Kind::kBadAlloc:
      if (got.kind != RealCall::Kind::kBadAlloc)
        Fail("the failed report's std::bad_alloc was lost");
      return;
    case Raised::Kind::kUnknownType:
      if (got.kind != RealCall::Kind::kUnknownType || got.unknown_at != expected.id) {
        Fail("the failed report's own exception was lost");
      }
      return;
    default:
      Fail("the model let out an exception of its own");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static cfxstandin::PluginLibrary* const moments =
      new cfxstandin::PluginLibrary(CFX_MOMENTS_PLUGIN);
  static cfxstandin::PluginLibrary* const spread = new cfxstandin::PluginLibrary(CFX_SPREAD_PLUGIN);
  moments_plugin.entry = moments->entry();
  spread_plugin.entry = spread->entry();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const CallInput input = Decode(data, size);
  const StandinTable table = BuildTable(input);

  // Where the faults go: the first among the operations of the call without faults,
  // each later one right after the one before (the report call that follows it) or one
  // further on.
  std::map<long long, FaultKind> faults;
  if (input.fault_count() > 0) {
    ModelCall plain(input, table, {});
    plain.Run();
    long long at = 1 + input.fault_where(0) % static_cast<long long>(plain.calls().size());
    for (int i = 0; i < input.fault_count() && i < kMaxFaults; ++i) {
      if (i > 0) at += 1 + input.fault_where(i) % 2;
      faults[at] = input.fault_kind(i);
    }
  }

  ModelCall model(input, table, faults);
  const bool raises = model.Run();

  StandinRequest server;
  FaultyRequest request(server);
  SetUp(server, request, input, table, faults);
  const RealCall got = CallPlugin(input.plugin().entry, request);
  CheckCalls(request.calls(), model.calls());
  CheckOutcome(got, model, raises);
  return 0;
}
