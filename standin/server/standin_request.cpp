/*
 * Plays the server's side of one tag call. Call runs the plug-in's entry, whose calls come back
 * through the request, its query and its column names; they read the attributes and the table or
 * append to the page output. The operations share one counter in the request, which also owns the
 * exceptions it throws. After the entry ends, Call matches what came out of it against those
 * exceptions to tell a report from a foreign one. Attributes, query and debug answer must be set
 * before Call.
 */
#include "standin_request.h"

#include <iterator>
#include <new>

#include "entry_call.h"

namespace cfxstandin {

const char* OperationName(Operation operation) {
  // In the order of Operation.
  static constexpr const char* kNames[] = {
      "AttributeExists", "GetAttribute",      "GetQuery",          "SetVariable", "Debug",
      "WriteDebug",      "ThrowException",    "ReThrowException",  "GetRowCount", "GetColumns",
      "GetData",         "GetIndexForString", "a placeholder slot"};
  // Checks the number of names only, 13 for a kReservedSlot of 12; two names in the wrong order
  // would still compile.
  static_assert(std::size(kNames) == static_cast<std::size_t>(Operation::kReservedSlot) + 1,
                "a name for every operation");
  const auto index = static_cast<std::size_t>(operation);
  // A negative value turns into a huge index in the cast, so this one test covers both ends.
  return index < std::size(kNames) ? kNames[index] : "an unknown operation";
}

// --- Column names ---

void StandinColumnNames::RaiseReservedSlot(const char* slot) {
  server_.RaiseReservedSlot(slot);
}

int StandinColumnNames::GetIndexForString(const char* string) {
  server_.Enter();
  return table_.FindColumn(string);
}

// --- Query ---

void StandinQuery::RaiseReservedSlot(const char* slot) {
  server_.RaiseReservedSlot(slot);
}

int StandinQuery::GetRowCount() {
  server_.Enter();
  return table_.row_count();
}

CCFXStringSet* StandinQuery::GetColumns() {
  server_.Enter();
  // Points to a member of the query, so each call gives the same object, which lives as long as
  // the query does.
  return &columns_;
}

const char* StandinQuery::GetData(int row, int column) {
  server_.Enter();
  // Row 1 becomes 0, while row 0 wraps to the largest unsigned value and fails. Before the first
  // read read_rows_ is 0, so even column 0, which equals the initial read_column_, fails here.
  if (column == read_column_ && static_cast<unsigned>(row) - 1u < read_rows_) {
    return read_cells_[static_cast<std::size_t>(row - 1) * read_stride_];
  }
  return GetDataOfAnotherColumn(row, column);
}

const char* StandinQuery::GetDataOfAnotherColumn(int row, int column) {
  // Raises before the remembered column changes, so a bad read leaves the previous one usable.
  if (!table_.Contains(row, column)) RaiseCellOutOfRange(row, column);
  read_cells_ = table_.ColumnCells(column);
  read_stride_ = table_.cell_stride();
  read_rows_ = static_cast<unsigned>(table_.row_count());
  read_column_ = column;
  // The cells of a column lie read_stride_ apart: with a stride of 4, row 3 is at index 8.
  return read_cells_[static_cast<std::size_t>(row - 1) * read_stride_];
}

void StandinQuery::RaiseCellOutOfRange(int row, int column) {
  server_.RaiseMisuse("GetData was asked for row " + std::to_string(row) + ", column " +
                      std::to_string(column) + " of a query with " +
                      std::to_string(table_.row_count()) + " rows and " +
                      std::to_string(table_.column_count()) + " columns.");
}

// --- Setting up ---

void StandinRequest::SetAttribute(std::string name, std::string value) {
  attributes_.push_back(Attribute{std::move(name), std::move(value)});
}

void StandinRequest::SetQuery(const StandinTable* table) {
  table_ = table;
  // Replacing the query frees the previous one, and with it any pointer that GetQuery or
  // GetColumns gave out.
  query_ = table ? std::make_unique<StandinQuery>(*this, *table) : nullptr;
}

void StandinRequest::SetDebug(bool answer) {
  debug_answer_ = answer;
}

// --- Running ---

TagCallOutcome StandinRequest::Call(ProcessTagRequestFunction entry, CCFXRequest& front) {
  const EntryEnd end = CallEntry(entry, front);
  TagCallOutcome outcome;
  if (end.kind == EntryEnd::Kind::kOtherException) {
    outcome.kind = TagCallOutcome::Kind::kEscapedException;
    outcome.diagnostic = end.what;
  } else if (end.kind == EntryEnd::Kind::kServerException) {
    // Compares addresses only, so a foreign pointer is never dereferenced.
    const StandinException* report = FindRaised(end.exception);
    if (report == nullptr) {
      outcome.kind = TagCallOutcome::Kind::kForeignServerException;
      outcome.diagnostic = "The plug-in raised a server exception that the server never raised.";
      outcome.broken_rule = broken_rule_;
      return outcome;
    }
    outcome.kind = TagCallOutcome::Kind::kReport;
    outcome.title = report->title();
    outcome.diagnostic = report->diagnostic();
    // If ReThrowException was operation 7 and the plug-in then called Debug, the count is 8 and
    // the report no longer counts as handed back.
    outcome.handed_back = last_handed_back_ == end.exception && handed_back_at_ == operation_count_;
  }
  outcome.broken_rule = broken_rule_;
  return outcome;
}

void StandinRequest::RaiseServerException(std::string title, std::string diagnostic) {
  // Each exception has its own allocation, so its address holds while raised_ grows. The request
  // keeps ownership: whoever catches the pointer must not delete it.
  raised_.push_back(std::make_unique<StandinException>(std::move(title), std::move(diagnostic)));
  CCFXException* exception = raised_.back().get();
  throw exception;
}

std::vector<std::pair<std::string, std::string>> StandinRequest::variables() const {
  std::vector<std::pair<std::string, std::string>> variables;
  for (const PageOutput& item : output_) {
    if (item.kind == PageOutput::Kind::kVariable) variables.emplace_back(item.name, item.text);
  }
  return variables;
}

std::vector<std::string> StandinRequest::debug_lines() const {
  std::vector<std::string> lines;
  for (const PageOutput& item : output_) {
    if (item.kind == PageOutput::Kind::kDebugLine) lines.push_back(item.text);
  }
  return lines;
}

// --- The server's interface ---

int StandinRequest::AttributeExists(const char* name) {
  Enter();
  RequireText(name, "AttributeExists", "name");
  return FindAttribute(name) != nullptr ? 1 : 0;
}

const char* StandinRequest::GetAttribute(const char* name) {
  Enter();
  RequireText(name, "GetAttribute", "name");
  const Attribute* attribute = FindAttribute(name);
  if (attribute == nullptr) {
    RaiseMisuse("GetAttribute was asked for " + std::string(name) +
                ", which the tag call does not carry.");
  }
  // Points into the stored attribute; a later SetAttribute may move the strings and leave it
  // dangling.
  return attribute->value.c_str();
}

CCFXQuery* StandinRequest::GetQuery() {
  Enter();
  // Null when the call has no query.
  return query_.get();
}

void StandinRequest::SetVariable(const char* name, const char* value) {
  Enter();
  RequireText(name, "SetVariable", "name");
  RequireText(value, "SetVariable", "value");
  // Copies both texts, so the plug-in may reuse its buffers. A variable set twice gives two
  // entries.
  output_.push_back(PageOutput{PageOutput::Kind::kVariable, name, value});
}

int StandinRequest::Debug() {
  Enter();
  return debug_answer_ ? 1 : 0;
}

void StandinRequest::WriteDebug(const char* output) {
  Enter();
  RequireText(output, "WriteDebug", "line");
  output_.push_back(PageOutput{PageOutput::Kind::kDebugLine, std::string(), output});
}

void StandinRequest::ThrowException(const char* title, const char* diagnostic) {
  Enter();
  RequireText(title, "ThrowException", "title");
  RequireText(diagnostic, "ThrowException", "diagnostic");
  RaiseServerException(title, diagnostic);
}

void StandinRequest::ReThrowException(CCFXException* exception) {
  Enter();
  // Noted before the throw, for Call to compare. The pointer isn't checked here; one that this
  // request never raised is thrown just the same.
  last_handed_back_ = exception;
  handed_back_at_ = operation_count_;
  throw exception;
}

// --- Inner workings ---

void StandinRequest::RaiseMisuse(const std::string& diagnostic) {
  RaiseServerException(kStandinReportTitle, diagnostic);
}

void StandinRequest::RequireText(const char* text, const char* operation, const char* argument) {
  if (text != nullptr) return;
  const std::string rule = std::string("it called ") + operation + " with a null " + argument;
  // Keeps the first broken rule only. It outlasts the report, so Call still tells of it when the
  // plug-in catches the exception and returns normally.
  if (broken_rule_.empty()) broken_rule_ = rule;
  RaiseMisuse("The plug-in called " + std::string(operation) + " with a null " + argument + ".");
}

void StandinRequest::RaiseReservedSlot(const char* slot) {
  // Counts the operation for the query and the column names too, which therefore pass their
  // reserved slots on without calling Enter.
  Enter();
  RaiseMisuse(std::string("The plug-in called ") + slot +
              ", which is not an operation of the tag interface.");
}

const StandinRequest::Attribute* StandinRequest::FindAttribute(const char* name) const {
  for (const Attribute& attribute : attributes_) {
    // The first match wins: after setting "Name" and then "NAME", the value of "Name" is the one
    // found.
    if (EqualIgnoringAsciiCase(attribute.name.c_str(), name)) return &attribute;
  }
  return nullptr;
}

const StandinException* StandinRequest::FindRaised(const CCFXException* exception) const {
  for (const auto& raised : raised_) {
    if (raised.get() == exception) return raised.get();
  }
  return nullptr;
}

}  // namespace cfxstandin
