// A whole tag call through the stand-in server, on either plug-in loaded from its file
// as the server loads it. The input chooses which attributes and whether a query are
// present, the column names and the cells, what Debug answers, and a fault that one of
// the server's operations raises. Every call must end as the server expects (the
// results, or a report that came back through the server) and give exactly what a
// plain reading of the rules gives; a faulted call must end in the right report right
// after the fault. Crashes, foreign exceptions and leaks end the run.
//
// Input: four header bytes, then fields separated by line feeds.
//   byte 0  bit 0 VARIABLE present, 1 COLUMN present, 2 a query, 3 CFX_Spread (else
//           CFX_Moments), 4 Debug's answer, 5 the first eight answers from byte 2,
//           6 inject a fault, 7 the fault is std::bad_alloc (else the server's exception)
//   byte 1  which operation of the call faults
//   byte 2  the first eight answers of Debug, lowest bit first
//   byte 3  bits 0-1: columns - 1; bits 2-4: the column COLUMN names, or its own field
//           when that number is not below the number of columns
//   fields  VARIABLE, COLUMN, the column names, then the cells row by row; an empty
//           field is a null cell; a field ends at a NUL, as a C string does
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cell_value.h"
#include "plugin_library.h"
#include "result_number_text.h"
#include "standin_request.h"
#include "standin_table.h"

namespace {

using cfxstandin::PageOutput;
using cfxstandin::StandinRequest;
using cfxstandin::StandinTable;
using cfxstandin::TagCallOutcome;

constexpr std::size_t kHeaderSize = 4;
constexpr char kFieldSeparator = '\n';
constexpr int kDebugAnswersInHeader = 8;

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

struct CallInput {
  std::uint8_t flags = 0;
  std::uint8_t fault_choice = 0;
  std::uint8_t debug_answers = 0;
  std::uint8_t shape = 0;
  std::vector<std::string> fields;

  bool has_variable() const { return flags & 0x01; }
  bool has_column() const { return flags & 0x02; }
  bool has_query() const { return flags & 0x04; }
  const Plugin& plugin() const { return (flags & 0x08) ? spread_plugin : moments_plugin; }
  bool debug_constant() const { return flags & 0x10; }
  bool debug_sequence() const { return flags & 0x20; }
  bool inject_fault() const { return flags & 0x40; }
  bool fault_is_bad_alloc() const { return flags & 0x80; }
  int columns() const { return (shape & 0x03) + 1; }
  int named_column() const { return (shape >> 2) & 0x07; }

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
  std::uint8_t header[kHeaderSize] = {0, 0, 0, 0};
  for (std::size_t i = 0; i < kHeaderSize && i < size; ++i) header[i] = data[i];
  input.flags = header[0];
  input.fault_choice = header[1];
  input.debug_answers = header[2];
  input.shape = header[3];
  // Every text crosses the server boundary as a C string, so a field ends at a NUL.
  std::string field;
  bool ended = false;
  for (std::size_t i = kHeaderSize; i < size; ++i) {
    if (data[i] == kFieldSeparator) {
      input.fields.push_back(field);
      field.clear();
      ended = false;
    } else if (data[i] == '\0') {
      ended = true;
    } else if (!ended) {
      field += static_cast<char>(data[i]);
    }
  }
  if (size > kHeaderSize) input.fields.push_back(field);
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
    if (input.fields[i].empty()) {
      row.emplace_back(std::nullopt);
    } else {
      row.emplace_back(input.fields[i]);
    }
    if (static_cast<int>(row.size()) == input.columns()) {
      table.AddRow(std::move(row));
      row.clear();
    }
  }
  if (!row.empty()) {
    row.resize(static_cast<std::size_t>(input.columns()));
    table.AddRow(std::move(row));
  }
  return table;
}

void SetUp(StandinRequest& request, const CallInput& input, const StandinTable& table) {
  if (input.has_variable()) request.SetAttribute("VARIABLE", input.variable());
  if (input.has_column()) request.SetAttribute("COLUMN", input.column());
  if (input.has_query()) request.SetQuery(&table);
  request.SetDebug(input.debug_constant());
  if (input.debug_sequence()) {
    std::vector<bool> answers;
    for (int i = 0; i < kDebugAnswersInHeader; ++i)
      answers.push_back((input.debug_answers >> i) & 1);
    request.SetDebugAnswers(answers);
  }
}

// What the call must give, read off the rules directly.
struct Expected {
  TagCallOutcome::Kind kind = TagCallOutcome::Kind::kCompleted;
  std::string title;
  std::string diagnostic;
  std::vector<PageOutput> output;
};

std::string Text(double value) {
  char buffer[cfxstats::kResultTextBufferSize];
  return cfxstats::FormatResultNumber(value, buffer);
}

Expected Report(const Plugin& plugin, const char* diagnostic) {
  Expected expected;
  expected.kind = TagCallOutcome::Kind::kReport;
  expected.title = plugin.validation_title;
  expected.diagnostic = diagnostic;
  return expected;
}

Expected Reference(const CallInput& input, const StandinTable& table) {
  const Plugin& plugin = input.plugin();
  if (!input.has_variable()) return Report(plugin, "No VARIABLE attribute specified.");
  if (!input.has_column()) return Report(plugin, "No COLUMN attribute specified.");
  if (!input.has_query()) return Report(plugin, "No QUERY provided.");
  const int column = table.FindColumn(input.column().c_str());
  if (column == CFX_STRING_NOT_FOUND) {
    return Report(plugin, "The COLUMN attribute does not match up to a column in the query.");
  }

  Expected expected;
  int answers_given = 0;
  int count = 0;
  double sum = 0.0;
  for (int row = 1; row <= table.row_count(); ++row) {
    const char* text = table.CellText(row, column);
    if (text[0] != '\0') {
      ++count;
      sum += cfxstats::ParseCellValue(text);
      continue;
    }
    const bool answer = input.debug_sequence() && answers_given < kDebugAnswersInHeader
                            ? ((input.debug_answers >> answers_given) & 1) != 0
                            : input.debug_constant();
    ++answers_given;
    if (answer) {
      expected.output.push_back(
          {PageOutput::Kind::kDebugLine, "",
           "Skipping row " + std::to_string(row) + " because value is empty/NULL."});
    }
  }
  double mean = 0.0, variance = 0.0, deviation = 0.0;
  if (count > 0) {
    mean = sum / count;
    double squares = 0.0;
    for (int row = 1; row <= table.row_count(); ++row) {
      const char* text = table.CellText(row, column);
      if (text[0] == '\0') continue;
      const double difference = mean - cfxstats::ParseCellValue(text);
      squares += difference * difference;
    }
    variance = squares / count;
    deviation = std::sqrt(variance);
  }
  const std::string base = input.variable();
  const auto set = [&](const std::string& name, double value) {
    expected.output.push_back({PageOutput::Kind::kVariable, name, Text(value)});
  };
  if (plugin.moments) {
    set(base + ".StandardDeviation", deviation);
    set(base + ".Variance", variance);
    set(base + ".Mean", mean);
    set(base + ".Sum", sum);
    set(base + ".Count", static_cast<double>(count));
  } else {
    set(base, deviation);
  }
  return expected;
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "tag call: %s\n", what.c_str());
  std::abort();
}

bool SameOutput(const PageOutput& a, const PageOutput& b) {
  return a.kind == b.kind && a.name == b.name && a.text == b.text;
}

bool IsPrefix(const std::vector<PageOutput>& prefix, const std::vector<PageOutput>& whole) {
  if (prefix.size() > whole.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (!SameOutput(prefix[i], whole[i])) return false;
  }
  return true;
}

void CheckNormalCall(const TagCallOutcome& outcome, const StandinRequest& request,
                     const Expected& expected) {
  if (outcome.kind != expected.kind)
    Fail("ended as " + std::to_string(int(outcome.kind)) + ", expected " +
         std::to_string(int(expected.kind)) + ": " + outcome.diagnostic);
  if (outcome.kind == TagCallOutcome::Kind::kReport) {
    if (outcome.title != expected.title || outcome.diagnostic != expected.diagnostic) {
      Fail("report \"" + outcome.title + "\", \"" + outcome.diagnostic + "\"");
    }
    if (!outcome.handed_back) Fail("a validation report did not come back through the server");
  }
  if (request.output().size() != expected.output.size() ||
      !IsPrefix(request.output(), expected.output)) {
    Fail("page output differs from the rules'");
  }
}

void CheckFaultedCall(const CallInput& input, long long fault_at, const TagCallOutcome& outcome,
                      const StandinRequest& request, const std::vector<PageOutput>& normal) {
  if (outcome.kind != TagCallOutcome::Kind::kReport) {
    Fail("a fault at operation " + std::to_string(fault_at) + " ended as " +
         std::to_string(int(outcome.kind)) + ": " + outcome.diagnostic);
  }
  if (input.fault_is_bad_alloc()) {
    if (outcome.title != input.plugin().unexpected_title ||
        outcome.diagnostic != "Unexpected error occurred while processing tag.") {
      Fail("std::bad_alloc gave \"" + outcome.title + "\", \"" + outcome.diagnostic + "\"");
    }
  } else if (outcome.title != cfxstandin::kStandinReportTitle ||
             outcome.diagnostic.rfind("Injected fault in", 0) != 0 || !outcome.handed_back) {
    Fail("the server's exception did not come back unchanged: \"" + outcome.diagnostic + "\"");
  }
  if (request.operation_count() != fault_at + 1) {
    Fail("operations after the report: " + std::to_string(request.operation_count()) +
         " for a fault at " + std::to_string(fault_at));
  }
  if (!IsPrefix(request.output(), normal)) Fail("a faulted call sent something else");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static cfxstandin::PluginLibrary* const moments = new cfxstandin::PluginLibrary(CFX_MOMENTS_PLUGIN);
  static cfxstandin::PluginLibrary* const spread = new cfxstandin::PluginLibrary(CFX_SPREAD_PLUGIN);
  moments_plugin.entry = moments->entry();
  spread_plugin.entry = spread->entry();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const CallInput input = Decode(data, size);
  const StandinTable table = BuildTable(input);
  const Expected expected = Reference(input, table);

  StandinRequest normal;
  SetUp(normal, input, table);
  const TagCallOutcome outcome = normal.Call(input.plugin().entry);
  CheckNormalCall(outcome, normal, expected);

  if (input.inject_fault()) {
    // Any operation but the report's own two at the end of a call that fails a check.
    const long long operations = normal.operation_count();
    const long long faultable =
        outcome.kind == TagCallOutcome::Kind::kReport ? operations - 2 : operations;
    if (faultable > 0) {
      const long long fault_at = 1 + input.fault_choice % faultable;
      StandinRequest faulted;
      SetUp(faulted, input, table);
      faulted.FailAtCall(fault_at, input.fault_is_bad_alloc()
                                       ? cfxstandin::FaultKind::kBadAlloc
                                       : cfxstandin::FaultKind::kServerException);
      const TagCallOutcome faulted_outcome = faulted.Call(input.plugin().entry);
      CheckFaultedCall(input, fault_at, faulted_outcome, faulted, normal.output());
    }
  }
  return 0;
}
