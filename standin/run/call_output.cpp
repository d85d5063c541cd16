/*
 * Writes the items a tag call produced to a stream, either as lines of text or as one JSON object.
 * Both forms walk the same list once and treat an item that is not a variable as debug output.
 */
#include "call_output.h"

#include <string>

#include "text_encoding.h"

namespace cfxstandin {

void PrintText(const std::vector<PageOutput>& output, std::ostream& out) {
  for (const PageOutput& item : output) {
    if (item.kind == PageOutput::Kind::kVariable) {
      out << TextField(item.name) << '=' << TextField(item.text) << '\n';
    } else {
      out << "debug: " << TextField(item.text) << '\n';
    }
  }
}

void PrintJson(const std::vector<PageOutput>& output, const TagCallOutcome* report,
               std::ostream& out) {
  // Variables and debug lines may alternate in the list but go to separate arrays, so each is
  // gathered in its own string. Order is kept within an array, not between the two.
  std::string variables;
  std::string debug;
  for (const PageOutput& item : output) {
    if (item.kind == PageOutput::Kind::kVariable) {
      if (!variables.empty()) variables += ", ";
      variables +=
          "{\"name\": " + JsonString(item.name) + ", \"value\": " + JsonString(item.text) + "}";
    } else {
      if (!debug.empty()) debug += ", ";
      debug += JsonString(item.text);
    }
  }
  out << "{\"variables\": [" << variables << "], \"debug\": [" << debug << "], \"report\": ";
  if (report != nullptr) {
    out << "{\"title\": " << JsonString(report->title)
        << ", \"diagnostic\": " << JsonString(report->diagnostic) << "}";
  } else {
    out << "null";
  }
  out << "}\n";
}

}  // namespace cfxstandin
