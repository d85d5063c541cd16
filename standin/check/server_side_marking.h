// A request in front of another, the stand-in server's, that marks the time spent
// inside it as the server's (allocation_probe::ServerScope). Handing this to a
// plug-in's entry lets the allocation probe tell the plug-in's own allocations from
// those the server makes while serving it.
#pragma once

#include "allocation_probe.h"
#include "request_decorator.h"

namespace cfxstandin {

class MarkedRequest final : public RequestDecorator {
 public:
  explicit MarkedRequest(CCFXRequest& inner) : RequestDecorator(inner) {}

 private:
  void Enter(const OperationCall&) override { allocation_probe::EnterServer(); }
  void Leave() override { allocation_probe::LeaveServer(); }
};

}  // namespace cfxstandin
