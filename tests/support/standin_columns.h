// Tables for the stand-in server: one that holds one column, and a table's cells row
// by row.
#pragma once

#include <vector>

#include "standin_table.h"

namespace cfxtest {

// A one-column table X with the given cells.
inline cfxstandin::StandinTable ColumnOf(const std::vector<cfxstandin::StandinCell>& cells) {
  cfxstandin::StandinTable table({"X"});
  for (const cfxstandin::StandinCell& cell : cells) table.AddRow({cell});
  return table;
}

// All cells of a table, row by row.
inline std::vector<std::vector<cfxstandin::StandinCell>> Rows(
    const cfxstandin::StandinTable& table) {
  std::vector<std::vector<cfxstandin::StandinCell>> rows;
  for (int row = 1; row <= table.row_count(); ++row) {
    rows.emplace_back();
    for (int column = 1; column <= table.column_count(); ++column) {
      rows.back().push_back(table.Cell(row, column));
    }
  }
  return rows;
}

}  // namespace cfxtest
