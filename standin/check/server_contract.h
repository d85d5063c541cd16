// The server's side of the contract that a plug-in's calls must keep, checked as they
// come: a request that forwards to the stand-in's and notes the first call outside
// the contract (a row outside 1 to GetRowCount(), a column that GetIndexForString did
// not give, GetAttribute before AttributeExists said yes, a reserved slot, a call
// after the report was raised or handed back, a call on the objects of a call that
// has ended). The stand-in itself answers such calls with an error report, which a
// plug-in may well hand back; the note is what tells the two apart.
//
// ServerObjects hands each call these objects (wrapped for the allocation probe) at
// addresses that no earlier call of the trial had, and keeps the earlier ones, ended,
// so that a plug-in that kept a pointer is seen using it.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "host_interface.h"
#include "server_side_marking.h"
#include "standin_table.h"

namespace cfxstandin {

// The first call outside the contract in a trial; shared by its calls and threads.
// Holds its text in place, so that noting one allocates nothing that outlives it.
class ContractLog {
 public:
  void Note(const std::string& text);
  std::string first() const;

 private:
  mutable std::mutex mutex_;
  char text_[320] = {};
};

class ContractRequest;

class ContractStringSet final : public CCFXStringSet {
 public:
  void Wrap(ContractRequest* owner, CCFXStringSet* inner) { owner_ = owner, inner_ = inner; }
  void ReservedStringSetSlot0() override;
  void ReservedStringSetSlot1() override;
  void ReservedStringSetSlot2() override;
  void ReservedStringSetSlot3() override;
  int GetIndexForString(const char* string) override;

 private:
  ContractRequest* owner_ = nullptr;
  CCFXStringSet* inner_ = nullptr;
};

class ContractQuery final : public CCFXQuery {
 public:
  void Wrap(ContractRequest* owner, CCFXQuery* inner) { owner_ = owner, inner_ = inner; }
  void ReservedQuerySlot0() override;
  void ReservedQuerySlot1() override;
  int GetRowCount() override;
  CCFXStringSet* GetColumns() override;
  const char* GetData(int row, int column) override;

 private:
  ContractRequest* owner_ = nullptr;
  CCFXQuery* inner_ = nullptr;
  ContractStringSet columns_;
};

class ContractRequest final : public CCFXRequest {
 public:
  // rows: what GetRowCount answers for the call's query.
  ContractRequest(CCFXRequest& inner, int rows, ContractLog& log)
      : inner_(&inner), rows_(rows), log_(log) {}
  ContractRequest(const ContractRequest&) = delete;
  ContractRequest& operator=(const ContractRequest&) = delete;

  // The call is over: what comes through this request from now on is noted and
  // answered without the server.
  void End() { ended_ = true; }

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
  friend class ContractQuery;
  friend class ContractStringSet;

  // Checks what every operation must: the call still running, no report raised.
  // False when the call has ended, and the operation must not reach the server.
  bool Enter(const char* operation, bool is_hand_back = false, bool is_report = false);
  void Violation(const std::string& text);
  void NoteColumn(int column);
  bool ColumnGiven(int column) const;
  void NoteConfirmed(const char* name);
  bool Confirmed(const char* name) const;

  static constexpr int kKept = 8;
  static constexpr std::size_t kNameBytes = 40;

  CCFXRequest* inner_;
  int rows_;
  ContractLog& log_;
  bool ended_ = false;
  bool reported_ = false;     // ThrowException was called
  bool handed_back_ = false;  // ReThrowException was called
  int columns_given_[kKept] = {};
  int column_count_ = 0;
  char confirmed_[kKept][kNameBytes] = {};
  int confirmed_count_ = 0;
  ContractQuery query_;
};

// The server objects of the calls of one trial, each call's at addresses of its own.
class ServerObjects {
 public:
  // slots: how many calls keep objects of their own before the oldest are reused.
  ServerObjects(ContractLog& log, int slots);
  ServerObjects(const ServerObjects&) = delete;
  ServerObjects& operator=(const ServerObjects&) = delete;
  ~ServerObjects();

  struct Served {
    ContractRequest contract;
    MarkedRequest marked;
    Served(CCFXRequest& inner, int rows, ContractLog& log)
        : contract(inner, rows, log), marked(contract) {}
  };

  // Objects over inner for a new call, or with same, the last call's again at the same
  // addresses. What the plug-in is handed is served->marked.
  Served& Next(CCFXRequest& inner, const StandinTable* table, bool same);
  // The call is over.
  static void End(Served& served) { served.contract.End(); }

 private:
  ContractLog& log_;
  int slots_;
  std::size_t stride_;
  std::unique_ptr<unsigned char[]> storage_;
  std::unique_ptr<std::atomic<bool>[]> used_;
  std::atomic<long long> next_{0};
  std::atomic<long long> last_{-1};
};

}  // namespace cfxstandin
