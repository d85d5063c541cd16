// The server's side of the contract that a plug-in's calls must keep, checked as they
// come, in a request decorator of the checker's own: it notes the first call outside
// the contract (a row outside 1 to GetRowCount(), a column that GetIndexForString did
// not give, GetAttribute before AttributeExists said yes, a reserved slot, a call
// after the report was raised or handed back, a call on the objects of a call that
// has ended). The stand-in itself answers such calls with an error report, which a
// plug-in may well hand back; the note is what tells the two apart.
//
// ServerObjects hands each call these objects (and the allocation probe's marking in
// front of them) at addresses that no earlier call of the trial had, and keeps the
// earlier ones, ended, so that a plug-in that kept a pointer is seen using it.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "query_options.h"
#include "request_decorator.h"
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

// What the server knows of the call, to judge the plug-in's calls by: its table (null
// without a query) and attributes, which the caller keeps alive for the call.
struct ContractCall {
  const StandinTable* table = nullptr;
  const std::vector<TagAttribute>* attributes = nullptr;
};

class ContractRequest final : public RequestDecorator {
 public:
  ContractRequest(CCFXRequest& inner, const ContractCall& call, ContractLog& log)
      : RequestDecorator(inner), call_(call), log_(log) {}
  ~ContractRequest() = default;

  // The call is over: any operation through these objects from now on is noted and
  // raises an error of its own, without reaching the server.
  void End() { ended_ = true; }

 private:
  void Enter(const OperationCall& call) override;
  void CheckData(int row, int column);
  bool AttributeGiven(const char* name) const;
  bool Confirmed(const char* name) const;

  static constexpr int kNamesKept = 8;
  static constexpr std::size_t kNameBytes = 40;

  ContractCall call_;
  ContractLog& log_;
  bool ended_ = false;
  bool reported_ = false;     // ThrowException was called
  bool handed_back_ = false;  // ReThrowException was called
  int column_given_ = 0;      // what GetIndexForString gave, 0 before it did
  // The names AttributeExists said yes to, cut short.
  char confirmed_[kNamesKept][kNameBytes] = {};
  int confirmed_count_ = 0;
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
    MarkedRequest marked;  // what the plug-in is handed
    Served(CCFXRequest& inner, const ContractCall& call, ContractLog& log)
        : contract(inner, call, log), marked(contract) {}
  };

  // Objects in front of inner for a new call, or with same, the last call's again at
  // the same addresses.
  Served& Next(CCFXRequest& inner, const ContractCall& call, bool same);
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
