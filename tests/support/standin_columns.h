// Tables for the stand-in server that hold one column.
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

}  // namespace cfxtest
