// What plain cfx-run prints on standard output: the variables and debug lines of the
// call, in the order the tag produced them, as text or as one JSON object.
#pragma once

#include <ostream>
#include <vector>

#include "standin_request.h"

namespace cfxstandin {

// NAME=VALUE for each variable and "debug: LINE" for each debug line, one a line.
void PrintText(const std::vector<PageOutput>& output, std::ostream& out);

// {"variables": [{"name": N, "value": V}, ...], "debug": [LINE, ...],
//  "report": {"title": T, "diagnostic": D} or null}, on one line.
void PrintJson(const std::vector<PageOutput>& output, const TagCallOutcome* report,
               std::ostream& out);

}  // namespace cfxstandin
