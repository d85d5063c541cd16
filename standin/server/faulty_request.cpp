/*
 * Puts scripted faults between a plug-in and the server request behind it. Enter numbers an
 * operation, records it if asked, then raises the chosen fault or runs the hook; the Answer
 * methods decide what the plug-in gets back. Each of them falls back on the base class or the
 * inner query unless its switch or list of answers says otherwise. The setters take effect from
 * the next operation, and the operation count is not reset by them.
 */
#include "faulty_request.h"

#include <new>
#include <utility>

namespace cfxstandin {
namespace {

// A text argument as it appears in a recorded call line.
std::string Quoted(const char* text) {
  return '"' + std::string(text) + '"';
}

}  // namespace

void FaultyRequest::FailAtCall(long long call_number, FaultKind kind) {
  fault_call_ = call_number;
  fault_kind_ = kind;
}

void FaultyRequest::SetOperationHook(std::function<void(Operation, long long)> hook) {
  hook_ = std::move(hook);
}

void FaultyRequest::SetDebugAnswers(std::vector<bool> answers) {
  debug_answers_ = std::move(answers);
  // A new list is read from its first answer, even if the previous one was only partly used.
  next_debug_answer_ = 0;
}

void FaultyRequest::SetRowCountAnswers(std::vector<int> answers) {
  row_count_answers_ = std::move(answers);
  next_row_count_answer_ = 0;
}

void FaultyRequest::Enter(const OperationCall& call) {
  ++operation_count_;
  if (record_calls_) calls_.push_back(CallLine(call));
  // The count was raised above, so the first operation is 1 and a fault_call_ of 0 matches none.
  // The failing operation is already in calls_ but does not reach the hook.
  if (operation_count_ == fault_call_) {
    if (fault_kind_ == FaultKind::kBadAlloc) throw std::bad_alloc();
    server_.RaiseServerException(kStandinReportTitle,
                                 std::string("Injected fault in ") + OperationName(call.operation) +
                                     ", operation " + std::to_string(operation_count_) + ".");
  }
  if (hook_) hook_(call.operation, operation_count_);
}

std::string FaultyRequest::CallLine(const OperationCall& call) const {
  std::string arguments;
  switch (call.operation) {
    case Operation::kSetVariable:
    case Operation::kThrowException:
      arguments = Quoted(call.text) + ", " + Quoted(call.second);
      break;
    case Operation::kGetData:
      arguments = std::to_string(call.row) + ", " + std::to_string(call.column);
      break;
    case Operation::kReThrowException: {
      const StandinException* report = server_.FindRaised(call.exception);
      arguments = report ? Quoted(report->diagnostic().c_str()) : "a foreign exception";
      break;
    }
    default:
      // Without a text the parentheses stay empty, as in "Reserved()".
      if (call.text != nullptr) arguments = Quoted(call.text);
  }
  const char* name =
      call.operation == Operation::kReservedSlot ? "Reserved" : OperationName(call.operation);
  return std::string(name) + "(" + arguments + ")";
}

int FaultyRequest::AnswerDebug() {
  // With answers {true, false}, the calls get 1, then 0, then whatever the base class answers.
  if (next_debug_answer_ < debug_answers_.size()) {
    return debug_answers_[next_debug_answer_++] ? 1 : 0;
  }
  return RequestDecorator::AnswerDebug();
}

void FaultyRequest::AnswerThrowException(const char* title, const char* diagnostic) {
  if (!throw_exception_returns_) RequestDecorator::AnswerThrowException(title, diagnostic);
}

void FaultyRequest::AnswerReThrowException(CCFXException* exception) {
  if (!rethrow_returns_) RequestDecorator::AnswerReThrowException(exception);
}

int FaultyRequest::AnswerRowCount(CCFXQuery& inner) {
  if (next_row_count_answer_ < row_count_answers_.size()) {
    return row_count_answers_[next_row_count_answer_++];
  }
  return inner.GetRowCount();
}

const char* FaultyRequest::AnswerData(CCFXQuery& inner, int row, int column) {
  // The server's answer first: a position outside the table raises there.
  const char* text = inner.GetData(row, column);
  const StandinTable* table = server_.table();
  // GetData has already raised for a position outside the table, so IsNull is asked only about
  // cells that exist.
  if (null_for_null_cells_ && table != nullptr && table->IsNull(row, column)) return nullptr;
  return text;
}

CCFXStringSet* FaultyRequest::AnswerColumns(CCFXQuery& inner) {
  if (null_for_columns_) return nullptr;
  return RequestDecorator::AnswerColumns(inner);
}

}  // namespace cfxstandin
