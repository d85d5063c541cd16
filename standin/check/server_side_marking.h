// A request that forwards every operation to another one, the stand-in server's, and
// marks the time spent inside it as the server's (allocation_probe::ServerScope).
// Handing this to a plug-in's entry lets the allocation probe tell the plug-in's own
// allocations from those the server makes while serving it.
#pragma once

#include "host_interface.h"

namespace cfxstandin {

class MarkedStringSet final : public CCFXStringSet {
 public:
  void Wrap(CCFXStringSet* inner) { inner_ = inner; }
  void ReservedStringSetSlot0() override;
  void ReservedStringSetSlot1() override;
  void ReservedStringSetSlot2() override;
  void ReservedStringSetSlot3() override;
  int GetIndexForString(const char* string) override;

 private:
  CCFXStringSet* inner_ = nullptr;
};

class MarkedQuery final : public CCFXQuery {
 public:
  void Wrap(CCFXQuery* inner) { inner_ = inner; }
  void ReservedQuerySlot0() override;
  void ReservedQuerySlot1() override;
  int GetRowCount() override;
  CCFXStringSet* GetColumns() override;
  const char* GetData(int row, int column) override;

 private:
  CCFXQuery* inner_ = nullptr;
  MarkedStringSet columns_;
};

class MarkedRequest final : public CCFXRequest {
 public:
  explicit MarkedRequest(CCFXRequest& inner) : inner_(inner) {}
  MarkedRequest(const MarkedRequest&) = delete;
  MarkedRequest& operator=(const MarkedRequest&) = delete;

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
  CCFXRequest& inner_;
  MarkedQuery query_;
};

}  // namespace cfxstandin
