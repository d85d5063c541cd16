/*
 * Describes the columns of a loaded query, taking the declared type where there is one and
 * otherwise reading the cells from the top until one settles the type.
 */
#include "column_listing.h"

#include "call_notes.h"

namespace cfxstandin {
namespace {

std::string TypeOfCells(const StandinTable& table, int column) {
  bool any = false;
  for (int row = 1; row <= table.row_count(); ++row) {
    const char* text = table.CellText(row, column);
    if (*text == '\0') continue;
    // Empty cells do not count, so "", "12", "" is number; a single "12a" that does not read whole
    // makes it text at once.
    any = true;
    if (!ReadsWholeAsNumber(text)) return "text";
  }
  return any ? "number" : "empty";
}

}  // namespace

std::vector<ListedColumn> ListColumns(const StandinTable& table,
                                      const std::vector<std::string>& declared_types) {
  std::vector<ListedColumn> columns;
  for (int column = 1; column <= table.column_count(); ++column) {
    const auto index = static_cast<std::size_t>(column - 1);
    // The size test comes first because declared_types may be shorter than the table.
    const bool declared = index < declared_types.size() && !declared_types[index].empty();
    columns.push_back(ListedColumn{column, table.column_names()[index],
                                   declared ? declared_types[index] : TypeOfCells(table, column)});
  }
  return columns;
}

}  // namespace cfxstandin
