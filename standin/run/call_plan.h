// The calls of one cfx-run: one per column given, by name (COLUMN=, which may be
// repeated) or by number (--column-number), in the order given; a single call with the
// attributes as they are otherwise.
#pragma once

#include <string>
#include <vector>

#include "command_line.h"
#include "query_options.h"
#include "standin_table.h"

namespace cfxstandin {

// A call to make: its COLUMN, and all its attributes.
struct PlannedCall {
  std::string column;
  std::vector<TagAttribute> attributes;
};

// The calls on the query's table (null for none). Throws UsageError for a column
// number beyond the table, or one whose name an earlier column has too (the tag
// would read that one).
std::vector<PlannedCall> PlanCalls(const CommandLine& line, const StandinTable* table);

}  // namespace cfxstandin
