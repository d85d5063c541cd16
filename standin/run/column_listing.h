// cfx-run --columns: the query's columns, each with its number, name and type: the
// type the database declares for it, when it does, else what its cells hold: "number"
// when every non-empty cell reads whole as a number, "text" when one does not, and
// "empty" when no cell holds anything.
#pragma once

#include <string>
#include <vector>

#include "call_output.h"
#include "standin_table.h"

namespace cfxstandin {

// declared_types: one per column, "" for none; may be shorter (a CSV file has none).
std::vector<ListedColumn> ListColumns(const StandinTable& table,
                                      const std::vector<std::string>& declared_types);

}  // namespace cfxstandin
