#include "call_output.h"

#include <string>

#include "text_encoding.h"

namespace cfxstandin {
namespace {

// A line the plug-in wrote, with control bytes as \xHH so that it stays one line.
std::string PluginLine(std::string_view line) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string shown;
  for (const char c : line) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      shown += "\\x";
      shown += kHexDigits[byte >> 4];
      shown += kHexDigits[byte & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

void PrintPluginOutput(const std::string& text, std::ostream& err) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    err << "cfx-run: plug-in stdout: " << PluginLine(std::string_view(text).substr(at, end - at))
        << '\n';
    at = end + 1;
  }
}

std::string JsonError(const RunOutcome& outcome) {
  if (outcome.failure.empty()) return "null";
  std::string error = "{\"message\": " + JsonString(outcome.failure);
  const FailurePlace& place = outcome.place;
  if (!place.file.empty()) error += ", \"file\": " + JsonString(place.file);
  if (place.line > 0) error += ", \"line\": " + std::to_string(place.line);
  if (place.record > 0) error += ", \"record\": " + std::to_string(place.record);
  if (place.field > 0) error += ", \"field\": " + std::to_string(place.field);
  return error + "}";
}

// "variables": [...], "debug": [...], "report": ... of one call.
std::string JsonCall(const CallPart& call) {
  std::string variables;
  std::string debug;
  for (const PageOutput& item : call.output) {
    if (item.kind == PageOutput::Kind::kVariable) {
      if (!variables.empty()) variables += ", ";
      variables +=
          "{\"name\": " + JsonString(item.name) + ", \"value\": " + JsonString(item.text) + "}";
    } else {
      if (!debug.empty()) debug += ", ";
      debug += JsonString(item.text);
    }
  }
  std::string json = "\"variables\": [" + variables + "], \"debug\": [" + debug + "], \"report\": ";
  if (call.report) {
    json += "{\"title\": " + JsonString(call.report->title) +
            ", \"diagnostic\": " + JsonString(call.report->diagnostic) + "}";
  } else {
    json += "null";
  }
  return json;
}

}  // namespace

void PrintText(const RunOutcome& outcome, std::ostream& out, std::ostream& err) {
  if (outcome.columns) {
    for (const ListedColumn& column : *outcome.columns) {
      out << column.number << '\t' << TextField(column.name) << '\t' << TextField(column.type)
          << '\n';
    }
    return;
  }
  for (const CallPart& call : outcome.calls) {
    if (outcome.several) out << "column: " << TextField(call.column) << '\n';
    for (const PageOutput& item : call.output) {
      if (item.kind == PageOutput::Kind::kVariable) {
        out << TextField(item.name) << '=' << TextField(item.text) << '\n';
      } else {
        out << "debug: " << TextField(item.text) << '\n';
      }
    }
  }
  out.flush();
  for (const CallPart& call : outcome.calls) {
    if (call.report) err << call.report->title << '\n' << call.report->diagnostic << '\n';
  }
  if (!outcome.failure.empty()) err << "cfx-run: " << outcome.failure << '\n';
  PrintPluginOutput(outcome.plugin_stdout, err);
  for (const std::string& note : outcome.notes) err << "cfx-run: note: " << note << '\n';
}

void PrintJson(const RunOutcome& outcome, std::ostream& out) {
  if (outcome.columns) {
    std::string columns;
    for (const ListedColumn& column : *outcome.columns) {
      columns += std::string(columns.empty() ? "" : ", ") +
                 "{\"number\": " + std::to_string(column.number) +
                 ", \"name\": " + JsonString(column.name) +
                 ", \"type\": " + JsonString(column.type) + "}";
    }
    out << "{\"columns\": [" << columns << "], \"status\": " << outcome.status << "}\n";
    return;
  }
  std::string calls;
  if (!outcome.several) {
    calls = JsonCall(outcome.calls.empty() ? CallPart() : outcome.calls.front());
  } else {
    for (const CallPart& call : outcome.calls) {
      calls += std::string(calls.empty() ? "\"calls\": [" : ", ") +
               "{\"column\": " + JsonString(call.column) + ", " + JsonCall(call) + "}";
    }
    calls += "]";
  }
  std::string notes;
  for (const std::string& note : outcome.notes) {
    notes += (notes.empty() ? "" : ", ") + JsonString(note);
  }
  out << "{" << calls << ", \"plugin_stdout\": " << JsonString(outcome.plugin_stdout)
      << ", \"notes\": [" << notes << "], \"error\": " << JsonError(outcome)
      << ", \"status\": " << outcome.status << "}\n";
}

}  // namespace cfxstandin
