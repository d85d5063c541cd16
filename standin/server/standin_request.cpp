#include "standin_request.h"

#include <cxxabi.h>

#include <new>

namespace cfxstandin {
namespace {

// A text argument as it appears in a recorded call line.
std::string Quoted(const char* text) {
  return '"' + std::string(text) + '"';
}

std::string CallLine(const char* operation, const std::string& arguments = std::string()) {
  return std::string(operation) + "(" + arguments + ")";
}

}  // namespace

const char* OperationName(Operation operation) {
  switch (operation) {
    case Operation::kAttributeExists:
      return "AttributeExists";
    case Operation::kGetAttribute:
      return "GetAttribute";
    case Operation::kGetQuery:
      return "GetQuery";
    case Operation::kSetVariable:
      return "SetVariable";
    case Operation::kDebug:
      return "Debug";
    case Operation::kWriteDebug:
      return "WriteDebug";
    case Operation::kThrowException:
      return "ThrowException";
    case Operation::kReThrowException:
      return "ReThrowException";
    case Operation::kGetRowCount:
      return "GetRowCount";
    case Operation::kGetColumns:
      return "GetColumns";
    case Operation::kGetData:
      return "GetData";
    case Operation::kGetIndexForString:
      return "GetIndexForString";
    case Operation::kReservedSlot:
      return "a placeholder slot";
  }
  return "an unknown operation";
}

// --- Column names ---

void StandinColumnNames::ReservedStringSetSlot0() {
  server_.RaiseReservedSlot("string set slot 0");
}
void StandinColumnNames::ReservedStringSetSlot1() {
  server_.RaiseReservedSlot("string set slot 1");
}
void StandinColumnNames::ReservedStringSetSlot2() {
  server_.RaiseReservedSlot("string set slot 2");
}
void StandinColumnNames::ReservedStringSetSlot3() {
  server_.RaiseReservedSlot("string set slot 3");
}

int StandinColumnNames::GetIndexForString(const char* string) {
  server_.Enter(Operation::kGetIndexForString,
                [&] { return CallLine("GetIndexForString", Quoted(string)); });
  return table_.FindColumn(string);
}

// --- Query ---

void StandinQuery::ReservedQuerySlot0() {
  server_.RaiseReservedSlot("query slot 0");
}
void StandinQuery::ReservedQuerySlot1() {
  server_.RaiseReservedSlot("query slot 1");
}

int StandinQuery::GetRowCountOutOfLine() {
  server_.Enter(Operation::kGetRowCount, [] { return CallLine("GetRowCount"); });
  if (server_.next_row_count_answer_ < server_.row_count_answers_.size()) {
    return server_.row_count_answers_[server_.next_row_count_answer_++];
  }
  return table_.row_count();
}

CCFXStringSet* StandinQuery::GetColumns() {
  server_.Enter(Operation::kGetColumns, [] { return CallLine("GetColumns"); });
  if (server_.null_for_columns_) return nullptr;
  return &columns_;
}

const char* StandinQuery::GetDataOutOfLine(int row, int column) {
  server_.Enter(Operation::kGetData, [row, column] {
    return CallLine("GetData", std::to_string(row) + ", " + std::to_string(column));
  });
  if (!table_.Contains(row, column)) RaiseCellOutOfRange(row, column);
  if (server_.null_for_null_cells_ && table_.IsNull(row, column)) return nullptr;
  return table_.CellText(row, column);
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
  query_ = table ? std::make_unique<StandinQuery>(*this, *table) : nullptr;
}

void StandinRequest::SetDebug(bool answer) {
  debug_answer_ = answer;
}

void StandinRequest::SetDebugAnswers(std::vector<bool> answers) {
  debug_answers_ = std::move(answers);
  next_debug_answer_ = 0;
}

void StandinRequest::RecordCalls(bool record) {
  record_calls_ = record;
  UpdateArmed();
}

void StandinRequest::FailAtCall(long long call_number, FaultKind kind) {
  fault_call_ = call_number;
  fault_kind_ = kind;
  UpdateArmed();
}

void StandinRequest::SetOperationHook(std::function<void(Operation, long long)> hook) {
  hook_ = std::move(hook);
  UpdateArmed();
}

void StandinRequest::AnswerNullForNullCells(bool answer_null) {
  null_for_null_cells_ = answer_null;
  UpdateArmed();
}

void StandinRequest::AnswerNullForColumns(bool answer_null) {
  null_for_columns_ = answer_null;
}

void StandinRequest::SetRowCountAnswers(std::vector<int> answers) {
  row_count_answers_ = std::move(answers);
  next_row_count_answer_ = 0;
  UpdateArmed();
}

void StandinRequest::ReturnFromThrowException(bool returns) {
  throw_exception_returns_ = returns;
}

void StandinRequest::ReturnFromReThrowException(bool returns) {
  rethrow_returns_ = returns;
}

// --- Running ---

// The forced unwind of a cancellation is a foreign exception with no C++ object: the
// reference its handler binds is null by design, which the sanitizer's null check
// would report.
__attribute__((no_sanitize("null"))) TagCallOutcome StandinRequest::Call(
    ProcessTagRequestFunction entry) {
  TagCallOutcome outcome;
  try {
    entry(this);
  } catch (CCFXException* exception) {
    const StandinException* report = FindRaised(exception);
    if (report == nullptr) {
      outcome.kind = TagCallOutcome::Kind::kForeignServerException;
      outcome.diagnostic = "The plug-in raised a server exception that the server never raised.";
      return outcome;
    }
    outcome.kind = TagCallOutcome::Kind::kReport;
    outcome.title = report->title();
    outcome.diagnostic = report->diagnostic();
    outcome.handed_back = last_handed_back_ == exception && handed_back_at_ == operation_count_;
  } catch (const std::exception& error) {
    outcome.kind = TagCallOutcome::Kind::kEscapedException;
    outcome.diagnostic = error.what();
  } catch (abi::__forced_unwind&) {
    // The thread is being cancelled, by a hook or by whoever runs the call: that ends
    // the thread, it is no outcome of the call. The unwinding must go on (holding it
    // aborts the process).
    throw;
  } catch (...) {
    outcome.kind = TagCallOutcome::Kind::kEscapedException;
    outcome.diagnostic = "an exception of unknown type";
  }
  return outcome;
}

void StandinRequest::RaiseServerException(std::string title, std::string diagnostic) {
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

void StandinRequest::ReservedRequestSlot0() {
  RaiseReservedSlot("request slot 0");
}
void StandinRequest::ReservedRequestSlot3() {
  RaiseReservedSlot("request slot 3");
}
void StandinRequest::ReservedRequestSlot5() {
  RaiseReservedSlot("request slot 5");
}
void StandinRequest::ReservedRequestSlot6() {
  RaiseReservedSlot("request slot 6");
}
void StandinRequest::ReservedRequestSlot8() {
  RaiseReservedSlot("request slot 8");
}
void StandinRequest::ReservedRequestSlot11() {
  RaiseReservedSlot("request slot 11");
}

int StandinRequest::AttributeExists(const char* name) {
  Enter(Operation::kAttributeExists, [&] { return CallLine("AttributeExists", Quoted(name)); });
  return FindAttribute(name) != nullptr ? 1 : 0;
}

const char* StandinRequest::GetAttribute(const char* name) {
  Enter(Operation::kGetAttribute, [&] { return CallLine("GetAttribute", Quoted(name)); });
  const Attribute* attribute = FindAttribute(name);
  if (attribute == nullptr) {
    RaiseMisuse("GetAttribute was asked for " + std::string(name) +
                ", which the tag call does not carry.");
  }
  return attribute->value.c_str();
}

CCFXQuery* StandinRequest::GetQuery() {
  Enter(Operation::kGetQuery, [] { return CallLine("GetQuery"); });
  return query_.get();
}

void StandinRequest::SetVariable(const char* name, const char* value) {
  Enter(Operation::kSetVariable,
        [&] { return CallLine("SetVariable", Quoted(name) + ", " + Quoted(value)); });
  output_.push_back(PageOutput{PageOutput::Kind::kVariable, name, value});
}

int StandinRequest::Debug() {
  Enter(Operation::kDebug, [] { return CallLine("Debug"); });
  if (next_debug_answer_ < debug_answers_.size()) {
    return debug_answers_[next_debug_answer_++] ? 1 : 0;
  }
  return debug_answer_ ? 1 : 0;
}

void StandinRequest::WriteDebug(const char* output) {
  Enter(Operation::kWriteDebug, [&] { return CallLine("WriteDebug", Quoted(output)); });
  output_.push_back(PageOutput{PageOutput::Kind::kDebugLine, std::string(), output});
}

void StandinRequest::ThrowException(const char* title, const char* diagnostic) {
  Enter(Operation::kThrowException,
        [&] { return CallLine("ThrowException", Quoted(title) + ", " + Quoted(diagnostic)); });
  if (throw_exception_returns_) return;
  RaiseServerException(title, diagnostic);
}

void StandinRequest::ReThrowException(CCFXException* exception) {
  Enter(Operation::kReThrowException, [&] {
    const StandinException* report = FindRaised(exception);
    return CallLine("ReThrowException", report ? Quoted(report->diagnostic().c_str())
                                               : std::string("a foreign exception"));
  });
  if (rethrow_returns_) return;
  last_handed_back_ = exception;
  handed_back_at_ = operation_count_;
  throw exception;
}

// --- Inner workings ---

void StandinRequest::RaiseFault(Operation operation) {
  if (fault_kind_ == FaultKind::kBadAlloc) throw std::bad_alloc();
  RaiseServerException(kStandinReportTitle, std::string("Injected fault in ") +
                                                OperationName(operation) + ", operation " +
                                                std::to_string(operation_count_) + ".");
}

void StandinRequest::RaiseMisuse(const std::string& diagnostic) {
  RaiseServerException(kStandinReportTitle, diagnostic);
}

void StandinRequest::RaiseReservedSlot(const char* slot) {
  Enter(Operation::kReservedSlot, [&] { return CallLine("Reserved", Quoted(slot)); });
  RaiseMisuse(std::string("The plug-in called ") + slot +
              ", which is not an operation of the tag interface.");
}

const StandinRequest::Attribute* StandinRequest::FindAttribute(const char* name) const {
  for (const Attribute& attribute : attributes_) {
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
