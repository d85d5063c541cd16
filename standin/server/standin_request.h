// The stand-in server's tag call: the server's request, query and string-set
// interfaces over an in-memory table, as an honest server answers them, with what the
// plug-in sends to the page kept in order.
//
// One StandinRequest is one tag call, used on one thread; any number of them may run
// at once on different threads, also over one shared table. Faults, odd answers and
// the recording of each operation are the work of a FaultyRequest in front of it
// (faulty_request.h).
#pragma once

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
  // A rule of the tag interface the plug-in broke on the way, whatever the outcome:
  // "it called SetVariable with a null name"; empty when it broke none that the
  // request sees.
  std::string broken_rule;
};

class StandinRequest;

// The column names of a query, in column order.
class StandinColumnNames final : public CCFXStringSet {
 public:
  StandinColumnNames(StandinRequest& server, const StandinTable& table)
      : server_(server), table_(table) {}

  // Column names match without regard to ASCII case.
  int GetIndexForString(const char* string) override;
  // The placeholder slots, which a plug-in must never call.
  void ReservedStringSetSlot0() override { RaiseReservedSlot("string set slot 0"); }
  void ReservedStringSetSlot1() override { RaiseReservedSlot("string set slot 1"); }
  void ReservedStringSetSlot2() override { RaiseReservedSlot("string set slot 2"); }
  void ReservedStringSetSlot3() override { RaiseReservedSlot("string set slot 3"); }

 private:
  [[noreturn]] void RaiseReservedSlot(const char* slot);

  StandinRequest& server_;
  const StandinTable& table_;
};

// A query over a table that the caller keeps alive, and unchanged, for the call.
class StandinQuery final : public CCFXQuery {
 public:
  StandinQuery(StandinRequest& server, const StandinTable& table)
      : server_(server), table_(table), columns_(server, table) {}

  int GetRowCount() override;
  CCFXStringSet* GetColumns() override;
  // A row or column outside the table raises a server report.
  const char* GetData(int row, int column) override;
  // The placeholder slots, which a plug-in must never call.
  void ReservedQuerySlot0() override { RaiseReservedSlot("query slot 0"); }
  void ReservedQuerySlot1() override { RaiseReservedSlot("query slot 1"); }

 private:
  [[noreturn]] void RaiseReservedSlot(const char* slot);
  [[noreturn, gnu::noinline, gnu::cold]] void RaiseCellOutOfRange(int row, int column);
  // GetData of another column than the last read, or of a row outside the table.
  [[gnu::noinline]] const char* GetDataOfAnotherColumn(int row, int column);

  StandinRequest& server_;
  const StandinTable& table_;
  StandinColumnNames columns_;
  // The column last read (0 before the first read), its cells and the table's rows: a
  // read of that column checks only the row (one unsigned comparison, as Contains).
  int read_column_ = 0;
  unsigned read_rows_ = 0;
  const char* const* read_cells_ = nullptr;
  std::size_t read_stride_ = 1;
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
  // What Debug answers.
  void SetDebug(bool answer);

  // --- Running it ---

  // Calls the entry with front, which is this request or one that stands in front of
  // it, as the server does (entry_call.h), and tells how it ended. A cancellation of the
  // calling thread is not caught: it ends the thread.
  TagCallOutcome Call(ProcessTagRequestFunction entry, CCFXRequest& front);
  TagCallOutcome Call(ProcessTagRequestFunction entry) { return Call(entry, *this); }

  // Raises the server's exception with a report, as ThrowException does; for the
  // decorators and hooks that raise it in the server's place.
  [[noreturn]] void RaiseServerException(std::string title, std::string diagnostic);

  // --- What happened ---

  const std::vector<PageOutput>& output() const { return output_; }
  // The variables set, as name and value, in the order they were set.
  std::vector<std::pair<std::string, std::string>> variables() const;
  std::vector<std::string> debug_lines() const;
  // The operations that reached this request.
  long long operation_count() const { return operation_count_; }
  // The query's table; null for a call without one.
  const StandinTable* table() const { return table_; }
  // The report of an exception this request raised; null for any other.
  const StandinException* FindRaised(const CCFXException* exception) const;

  // --- The server's interface ---

  int AttributeExists(const char* name) override;
  const char* GetAttribute(const char* name) override;
  CCFXQuery* GetQuery() override;
  void SetVariable(const char* name, const char* value) override;
  int Debug() override;
  void WriteDebug(const char* output) override;
  void ThrowException(const char* title, const char* diagnostic) override;
  void ReThrowException(CCFXException* exception) override;
  // The placeholder slots, which a plug-in must never call: each raises a report.
  void ReservedRequestSlot0() override { RaiseReservedSlot("request slot 0"); }
  void ReservedRequestSlot3() override { RaiseReservedSlot("request slot 3"); }
  void ReservedRequestSlot5() override { RaiseReservedSlot("request slot 5"); }
  void ReservedRequestSlot6() override { RaiseReservedSlot("request slot 6"); }
  void ReservedRequestSlot8() override { RaiseReservedSlot("request slot 8"); }
  void ReservedRequestSlot11() override { RaiseReservedSlot("request slot 11"); }

 private:
  friend class StandinQuery;
  friend class StandinColumnNames;

  struct Attribute {
    std::string name;
    std::string value;
  };

  // Every operation enters here, to be counted.
  void Enter() { ++operation_count_; }
  [[noreturn]] void RaiseMisuse(const std::string& diagnostic);
  [[noreturn]] void RaiseReservedSlot(const char* slot);
  // A text argument of the operation that the plug-in gave as a null pointer is a
  // broken rule, answered with the stand-in's report.
  void RequireText(const char* text, const char* operation, const char* argument);
  const Attribute* FindAttribute(const char* name) const;

  std::vector<Attribute> attributes_;
  const StandinTable* table_ = nullptr;
  std::unique_ptr<StandinQuery> query_;
  bool debug_answer_ = false;

  long long operation_count_ = 0;
  std::vector<PageOutput> output_;
  // Every exception raised in this call; freed with the request.
  std::vector<std::unique_ptr<StandinException>> raised_;
  // The exception of the last ReThrowException, and the operation count at that time.
  const CCFXException* last_handed_back_ = nullptr;
  long long handed_back_at_ = 0;
  std::string broken_rule_;
};

// The title of the reports that the stand-in raises itself: a misused operation, or
// a fault made to happen (faulty_request.h).
inline constexpr const char kStandinReportTitle[] = "Stand-in server";

}  // namespace cfxstandin
