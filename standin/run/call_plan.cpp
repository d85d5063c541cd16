/*
 * Turns the columns asked for on the command line into a list of calls, each with its own full set
 * of attributes. PlanCalls first parts the COLUMN attributes from the others, then builds calls
 * from column numbers if there are some, else from the names.
 */
#include "call_plan.h"

#include "text_encoding.h"

namespace cfxstandin {
namespace {

bool IsColumnAttribute(const TagAttribute& attribute) {
  return EqualIgnoringAsciiCase(attribute.name.c_str(), "COLUMN");
}

// The call for column number, refused when the tag would read another column for its
// name: one before it with the same name, as the tag matches names.
PlannedCall CallOnColumnNumber(long long number, const StandinTable* table,
                               const std::vector<TagAttribute>& others) {
  if (table == nullptr) throw UsageError{"--column-number needs a query: --csv or --sqlite"};
  const long long count = table->column_count();
  // The name is looked up at index number - 1, so number has to be 1 or more on entry; the upper
  // bound is tested here.
  if (number > count) {
    throw UsageError{"the query has " + std::to_string(count) +
                     (count == 1 ? " column" : " columns") + "; --column-number " +
                     std::to_string(number) + " names none"};
  }
  const std::string& name = table->column_names()[static_cast<std::size_t>(number - 1)];
  // The tag gets a name, not a number, so the name must lead back to the same column. With columns
  // ID, Name, id and number 3, a lookup that gives 1 refuses the call.
  const int read = table->FindColumn(name.c_str());
  if (read != number) {
    throw UsageError{"column " + std::to_string(number) + "'s name " + NotedText(name, 40) +
                     " is the name of column " + std::to_string(read) +
                     " too, as the tag matches names, so the tag would read that one"};
  }
  PlannedCall call{name, others};
  call.attributes.push_back(TagAttribute{"COLUMN", name});
  return call;
}

}  // namespace

std::vector<PlannedCall> PlanCalls(const CommandLine& line, const StandinTable* table) {
  std::vector<TagAttribute> others;
  std::vector<std::string> columns;
  for (const TagAttribute& attribute : line.attributes) {
    if (IsColumnAttribute(attribute)) {
      columns.push_back(attribute.value);
    } else {
      others.push_back(attribute);
    }
  }
  std::vector<PlannedCall> calls;
  calls.reserve(line.column_numbers.size());
  for (const long long number : line.column_numbers) {
    calls.push_back(CallOnColumnNumber(number, table, others));
  }
  if (!calls.empty()) return calls;
  if (columns.size() <= 1) {
    // With one COLUMN or none the attributes go on untouched, in the order they were given.
    return {PlannedCall{columns.empty() ? std::string() : columns.front(), line.attributes}};
  }
  for (const std::string& column : columns) {
    PlannedCall call{column, others};
    // COLUMN=A COLUMN=B X=1 gives two calls, X=1 COLUMN=A and X=1 COLUMN=B: COLUMN moves to the
    // end.
    call.attributes.push_back(TagAttribute{"COLUMN", column});
    calls.push_back(std::move(call));
  }
  return calls;
}

}  // namespace cfxstandin
