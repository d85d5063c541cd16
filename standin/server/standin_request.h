// The stand-in server's tag call: the server's request, query and string-set
// interfaces over an in-memory table, with everything a plug-in does recorded.
//
// One StandinRequest is one tag call, used on one thread; any number of them may run
// at once on different threads, also over one shared table. Every server operation
// enters through one counting point, which tests can tell to fail at the k-th call
// (FailAtCall) or watch (SetOperationHook).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugin_entry.h"
#include "standin_table.h"

namespace cfxstandin {

// The server operations, for counting, hooks and fault injection.
enum class Operation {
  kAttributeExists,
  kGetAttribute,
  kGetQuery,
  kSetVariable,
  kDebug,
  kWriteDebug,
  kThrowException,
  kReThrowException,
  kGetRowCount,
  kGetColumns,
  kGetData,
  kGetIndexForString,
  kReservedSlot,  // a placeholder slot, which a plug-in must never call
};

const char* OperationName(Operation operation);

// The stand-in's server exception: a report with its title and diagnostic. The
// request that raises one owns it and frees it when the request ends.
class StandinException final : public CCFXException {
 public:
  StandinException(std::string title, std::string diagnostic)
      : title_(std::move(title)), diagnostic_(std::move(diagnostic)) {}
  const std::string& title() const { return title_; }
  const std::string& diagnostic() const { return diagnostic_; }

 private:
  std::string title_;
  std::string diagnostic_;
};

// What the plug-in sent to the page, in the order it came.
struct PageOutput {
  enum class Kind { kVariable, kDebugLine };
  Kind kind;
  std::string name;  // the variable's name; empty for a debug line
  std::string text;  // the variable's value, or the debug line
};

// How a call of a plug-in's entry ended, as the server sees it.
struct TagCallOutcome {
  enum class Kind {
    kCompleted,               // the entry returned
    kReport,                  // a server exception that this request raised came back
    kForeignServerException,  // a CCFXException pointer this request never raised came back
    kEscapedException,        // some other exception left the entry
  };
  Kind kind = Kind::kCompleted;
  std::string title;       // of the report
  std::string diagnostic;  // of the report; for an escaped exception, what is known of it
  // For a report: the exception came back through ReThrowException, as the last
  // operation of the call, rather than only unwinding out of the entry.
  bool handed_back = false;
};

// What a fault injected at a call raises.
enum class FaultKind {
  kServerException,  // the server's exception, as ThrowException raises it
  kBadAlloc,         // std::bad_alloc, as an allocation failure in the server would
};

class StandinRequest;

// The column names of a query, in column order.
class StandinColumnNames final : public CCFXStringSet {
 public:
  StandinColumnNames(StandinRequest& server, const StandinTable& table)
      : server_(server), table_(table) {}

  void ReservedStringSetSlot0() override;
  void ReservedStringSetSlot1() override;
  void ReservedStringSetSlot2() override;
  void ReservedStringSetSlot3() override;
  // Column names match without regard to ASCII case.
  int GetIndexForString(const char* string) override;

 private:
  StandinRequest& server_;
  const StandinTable& table_;
};

// A query over a table that the caller keeps alive for the call.
class StandinQuery final : public CCFXQuery {
 public:
  StandinQuery(StandinRequest& server, const StandinTable& table)
      : server_(server), table_(table), columns_(server, table) {}

  void ReservedQuerySlot0() override;
  void ReservedQuerySlot1() override;
  // The reads of a scan: unless a test set the request up to record, fail, hook or
  // answer otherwise, a count (the crash report's last call) and the table's answer.
  int GetRowCount() override;
  CCFXStringSet* GetColumns() override;
  // A row or column outside the table raises a server report.
  const char* GetData(int row, int column) override;

 private:
  int GetRowCountOutOfLine();
  const char* GetDataOutOfLine(int row, int column);
  [[noreturn, gnu::noinline, gnu::cold]] void RaiseCellOutOfRange(int row, int column);

  StandinRequest& server_;
  const StandinTable& table_;
  StandinColumnNames columns_;
};

class StandinRequest final : public CCFXRequest {
 public:
  StandinRequest() = default;
  StandinRequest(const StandinRequest&) = delete;
  StandinRequest& operator=(const StandinRequest&) = delete;
  ~StandinRequest() = default;

  // --- Setting up the call ---

  // Adds a tag attribute. Attribute names match without regard to ASCII case.
  void SetAttribute(std::string name, std::string value);
  // The query of the call; null (the default) for a call without one. The table must
  // outlive the call.
  void SetQuery(const StandinTable* table);
  // What Debug answers: one answer for every call ...
  void SetDebug(bool answer);
  // ... or one answer per call in turn; after the last, the constant answer again.
  void SetDebugAnswers(std::vector<bool> answers);
  // Keeps a line per server operation, with its arguments (off by default: it costs an
  // allocation per row).
  void RecordCalls(bool record);
  // Makes the call_number-th server operation (counted from 1) raise instead of
  // running. 0 turns it off.
  void FailAtCall(long long call_number, FaultKind kind);
  // Called at the start of every server operation with its number (from 1); it may
  // throw anything, which then leaves the operation. Empty turns it off.
  void SetOperationHook(std::function<void(Operation, long long call_number)> hook);
  // Make the stand-in answer with a null pointer, as a faulty server may: GetData for
  // every null cell of the table (instead of the empty text), GetColumns always. Off
  // by default.
  void AnswerNullForNullCells(bool answer_null);
  void AnswerNullForColumns(bool answer_null);
  // What GetRowCount answers, one answer per call in turn; after the last, the table's
  // row count again. A faulty server may let the count change between the two passes
  // of a scan, or within one. Rows past the table's end then raise a server report.
  void SetRowCountAnswers(std::vector<int> answers);
  // Make ThrowException, or ReThrowException, return instead of raising, as a faulty
  // server may (the call is still counted and recorded). Off by default.
  void ReturnFromThrowException(bool returns);
  void ReturnFromReThrowException(bool returns);

  // --- Running it ---

  // Calls the entry with this request as the server does, and catches what it raises.
  // A cancellation of the calling thread is not caught: it ends the thread.
  TagCallOutcome Call(ProcessTagRequestFunction entry);

  // Raises the server's exception with a report, as ThrowException does; for hooks.
  [[noreturn]] void RaiseServerException(std::string title, std::string diagnostic);

  // --- What happened ---

  const std::vector<PageOutput>& output() const { return output_; }
  // The variables set, as name and value, in the order they were set.
  std::vector<std::pair<std::string, std::string>> variables() const;
  std::vector<std::string> debug_lines() const;
  // One line per server operation, when recording.
  const std::vector<std::string>& calls() const { return calls_; }
  long long operation_count() const { return operation_count_; }

  // --- The server's interface ---

  void ReservedRequestSlot0() override;
  int AttributeExists(const char* name) override;
  const char* GetAttribute(const char* name) override;
  void ReservedRequestSlot3() override;
  CCFXQuery* GetQuery() override;
  void ReservedRequestSlot5() override;
  void ReservedRequestSlot6() override;
  void SetVariable(const char* name, const char* value) override;
  void ReservedRequestSlot8() override;
  int Debug() override;
  void WriteDebug(const char* output) override;
  void ReservedRequestSlot11() override;
  void ThrowException(const char* title, const char* diagnostic) override;
  void ReThrowException(CCFXException* exception) override;

 private:
  friend class StandinQuery;
  friend class StandinColumnNames;

  struct Attribute {
    std::string name;
    std::string value;
  };

  // The one entry point of every operation: counts it, records it when asked (the
  // describe function gives its line), and raises an injected fault or the hook's.
  // Unless recording, a fault or a hook is armed, that is a count and one branch that
  // always goes the same way; the rest stays out of line, so that the hot operations
  // build no text and call no function for it.
  template <typename Describe>
  void Enter(Operation operation, Describe describe) {
    ++operation_count_;
    if (armed_) EnterArmed(operation, std::move(describe));
  }
  template <typename Describe>
  [[gnu::noinline, gnu::cold]] void EnterArmed(Operation operation, Describe describe) {
    if (record_calls_) calls_.push_back(describe());
    if (operation_count_ == fault_call_) RaiseFault(operation);
    if (hook_) hook_(operation, operation_count_);
  }
  void UpdateArmed() {
    armed_ = record_calls_ || fault_call_ != 0 || static_cast<bool>(hook_);
    plain_reads_ = !armed_ && !null_for_null_cells_ && row_count_answers_.empty();
  }
  [[noreturn]] void RaiseFault(Operation operation);
  [[noreturn]] void RaiseMisuse(const std::string& diagnostic);
  [[noreturn]] void RaiseReservedSlot(const char* slot);
  const Attribute* FindAttribute(const char* name) const;
  const StandinException* FindRaised(const CCFXException* exception) const;

  std::vector<Attribute> attributes_;
  std::unique_ptr<StandinQuery> query_;
  bool debug_answer_ = false;
  std::vector<bool> debug_answers_;
  std::size_t next_debug_answer_ = 0;
  // Whether Enter has more to do than count: recording, a fault or a hook is set.
  bool armed_ = false;
  // Whether GetRowCount and GetData answer from the table alone: not armed, and no
  // other answers asked for.
  bool plain_reads_ = true;
  bool record_calls_ = false;
  long long fault_call_ = 0;
  FaultKind fault_kind_ = FaultKind::kServerException;
  std::function<void(Operation, long long)> hook_;
  bool null_for_null_cells_ = false;
  bool null_for_columns_ = false;
  std::vector<int> row_count_answers_;
  std::size_t next_row_count_answer_ = 0;
  bool throw_exception_returns_ = false;
  bool rethrow_returns_ = false;

  long long operation_count_ = 0;
  std::vector<std::string> calls_;
  std::vector<PageOutput> output_;
  // Every exception raised in this call; freed with the request.
  std::vector<std::unique_ptr<StandinException>> raised_;
  // The exception of the last ReThrowException, and the operation count at that time.
  const CCFXException* last_handed_back_ = nullptr;
  long long handed_back_at_ = 0;
};

inline int StandinQuery::GetRowCount() {
  if (!server_.plain_reads_) return GetRowCountOutOfLine();
  ++server_.operation_count_;
  return table_.row_count();
}

inline const char* StandinQuery::GetData(int row, int column) {
  if (!server_.plain_reads_ || !table_.Contains(row, column)) return GetDataOutOfLine(row, column);
  ++server_.operation_count_;
  return table_.CellText(row, column);
}

// The title of the reports that the stand-in raises itself: a misused operation, or
// an injected fault.
inline constexpr const char kStandinReportTitle[] = "Stand-in server";

}  // namespace cfxstandin
