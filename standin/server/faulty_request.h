// The stand-in server's fault switches: a request in front of a StandinRequest that
// counts every operation the plug-in makes, across request, query and column names,
// and on demand records each with its arguments, makes the k-th raise, hands each to a
// hook, or answers as a faulty server may. With nothing switched on it only counts.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "request_decorator.h"
#include "standin_request.h"

namespace cfxstandin {

// What a fault made to happen at an operation raises.
enum class FaultKind {
  kServerException,  // the server's exception, as ThrowException raises it
  kBadAlloc,         // std::bad_alloc, as an allocation failure in the server would
};

class FaultyRequest final : public RequestDecorator {
 public:
  // In front of server, which must outlive it.
  explicit FaultyRequest(StandinRequest& server) : RequestDecorator(server), server_(server) {}

  // Calls the entry with this request in front of the server; see StandinRequest::Call.
  TagCallOutcome Call(ProcessTagRequestFunction entry) { return server_.Call(entry, *this); }

  // Keeps a line per operation, with its arguments ("GetData(3, 2)").
  void RecordCalls(bool record) { record_calls_ = record; }
  // Makes the call_number-th operation (counted from 1) raise instead of going on. 0
  // turns it off.
  void FailAtCall(long long call_number, FaultKind kind);
  // Called at the start of every operation with its number (from 1); it may throw
  // anything, which then leaves the operation. Empty turns it off.
  void SetOperationHook(std::function<void(Operation, long long call_number)> hook);

  // What Debug answers, one answer per call in turn; after the last, the server's.
  void SetDebugAnswers(std::vector<bool> answers);
  // What GetRowCount answers, one answer per call in turn; after the last, the server's.
  // A faulty server may let the count change between the two passes of a scan, or
  // within one. Rows past the table's end then raise a server report.
  void SetRowCountAnswers(std::vector<int> answers);
  // A null pointer from GetData for every null cell of the table (instead of the empty
  // text), and from GetColumns always.
  void AnswerNullForNullCells(bool answer_null) { null_for_null_cells_ = answer_null; }
  void AnswerNullForColumns(bool answer_null) { null_for_columns_ = answer_null; }
  // ThrowException, or ReThrowException, returns instead of raising.
  void ReturnFromThrowException(bool returns) { throw_exception_returns_ = returns; }
  void ReturnFromReThrowException(bool returns) { rethrow_returns_ = returns; }

  // One line per operation, while recording.
  const std::vector<std::string>& calls() const { return calls_; }
  long long operation_count() const { return operation_count_; }

 private:
  void Enter(const OperationCall& call) override;
  int AnswerDebug() override;
  void AnswerThrowException(const char* title, const char* diagnostic) override;
  void AnswerReThrowException(CCFXException* exception) override;
  int AnswerRowCount(CCFXQuery& inner) override;
  const char* AnswerData(CCFXQuery& inner, int row, int column) override;
  CCFXStringSet* AnswerColumns(CCFXQuery& inner) override;
  std::string CallLine(const OperationCall& call) const;

  StandinRequest& server_;
  long long operation_count_ = 0;
  bool record_calls_ = false;
  std::vector<std::string> calls_;
  long long fault_call_ = 0;
  FaultKind fault_kind_ = FaultKind::kServerException;
  std::function<void(Operation, long long)> hook_;
  std::vector<bool> debug_answers_;
  std::size_t next_debug_answer_ = 0;
  std::vector<int> row_count_answers_;
  std::size_t next_row_count_answer_ = 0;
  bool null_for_null_cells_ = false;
  bool null_for_columns_ = false;
  bool throw_exception_returns_ = false;
  bool rethrow_returns_ = false;
};

}  // namespace cfxstandin
