// The notes that plain cfx-run writes on standard error around a call: what a user
// may not have meant (a COLUMN that matches several columns, or none; cells that hold
// no number and so read as 0; a call that set no variable). Notes never change what
// the tag sees or the exit status.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "query_options.h"
#include "standin_request.h"
#include "standin_table.h"

namespace cfxstandin {

class Notes {
 public:
  // The call's attributes and its query (null for none), which must outlive the notes.
  Notes(const std::vector<TagAttribute>& attributes, const StandinTable* table, bool quiet,
        std::ostream& err)
      : attributes_(attributes), table_(table), quiet_(quiet), err_(err) {}

  // Before the call: a COLUMN that matches several columns without regard to case.
  void BeforeCall();
  // After a report: when COLUMN names no column of the query, the columns there are.
  void AfterReport();
  // After a completed call: non-empty cells of the column that read as 0 for holding no
  // number, and a call that set no variable.
  void AfterCompletedCall(const std::vector<PageOutput>& output);

 private:
  void Write(const std::string& note);
  const TagAttribute* Find(const char* name) const;
  std::string ColumnLabel(int column) const;

  const std::vector<TagAttribute>& attributes_;
  const StandinTable* table_;
  bool quiet_;
  std::ostream& err_;
};

// Whether the cell rule finds a number at the start of the text; any other non-empty
// text reads as 0.
bool BeginsWithNumber(const char* text);

}  // namespace cfxstandin
