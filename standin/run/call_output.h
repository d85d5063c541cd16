// What plain cfx-run prints, whatever way the run ends: the variables and debug lines
// of the call on standard output, in the order the tag produced them, and on standard
// error the tag's report, the runner's failure, what the plug-in wrote to standard
// output itself and the notes; or all of it as one JSON object on standard output.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "standin_request.h"

namespace cfxstandin {

// Where in the user's file a failure stands; 0 for what does not apply.
struct FailurePlace {
  std::string file;
  long long line = 0;
  long long record = 0;
  long long field = 0;
};

// One call of the tag, on one column.
struct CallPart {
  std::string column;  // the COLUMN of the call, as given
  std::vector<PageOutput> output;
  std::optional<TagCallOutcome> report;  // the tag's report, when it raised one
};

// A column of the query, as --columns lists it.
struct ListedColumn {
  long long number = 0;
  std::string name;
  std::string type;
};

struct RunOutcome {
  int status = 0;  // the exit status
  // With --columns: the query's columns, listed in place of a call.
  std::optional<std::vector<ListedColumn>> columns;
  std::vector<CallPart> calls;
  bool several = false;  // one call per column of several
  std::string failure;   // the runner's message, when the run failed
  FailurePlace place;
  std::string plugin_stdout;  // what the plug-in wrote to standard output itself
  std::vector<std::string> notes;
};

// Text: NAME=VALUE for each variable and "debug: LINE" for each debug line on out, one
// a line, each call's after "column: COLUMN" when there are several; the reports (title
// and diagnostic), "cfx-run: FAILURE", each line the plug-in wrote as
// "cfx-run: plug-in stdout: LINE", and "cfx-run: note: NOTE" on err.
void PrintText(const RunOutcome& outcome, std::ostream& out, std::ostream& err);

// With --columns, text: "NUMBER<tab>NAME<tab>TYPE" for each column; JSON:
// {"columns": [{"number": N, "name": NAME, "type": TYPE}, ...], "status": S}.
//
// {"variables": [{"name": N, "value": V}, ...], "debug": [LINE, ...],
//  "report": {"title": T, "diagnostic": D} or null, "plugin_stdout": TEXT,
//  "notes": [NOTE, ...], "error": {"message": M, "file": F, "line": L, "record": R,
//  "field": F} (each place only where it applies) or null, "status": S}, on one line;
// with several calls, "calls": [{"column": C, "variables": ..., "debug": ..., "report":
// ...}, ...] in place of the first three.
void PrintJson(const RunOutcome& outcome, std::ostream& out);

}  // namespace cfxstandin
