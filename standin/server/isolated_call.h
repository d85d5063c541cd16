// A tag call in a child process, so that a plug-in that crashes or hangs ends only
// the child: the runner reports how the call ended and the last server call the
// plug-in made. Linux only (child_process.h).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "plugin_entry.h"
#include "standin_request.h"

namespace cfxstandin {

struct IsolatedCallResult {
  enum class Kind {
    kReturned,      // the call ended as calls do; see outcome
    kSignaled,      // a signal ended the child during the call
    kEndedProcess,  // the child ended without the call returning (the plug-in called exit)
    kTimedOut,      // the call outlived the timeout and the child was killed
    kCannotStart,   // no child could be made
  };
  Kind kind = Kind::kCannotStart;
  TagCallOutcome outcome;          // for kReturned
  std::vector<PageOutput> output;  // what the plug-in sent to the page before the end
  std::string child_end;           // how the child ended, in words ("killed by SIGSEGV")
  // The last server operation the plug-in began, and its number in the call (from 1);
  // 0 when it made none.
  Operation last_operation = Operation::kReservedSlot;
  long long last_operation_number = 0;
};

// Calls entry with request, which is set up for the call, in a child process; waits
// at most timeout (zero or less: for ever). The request itself is left as it was: what
// the call did comes back in the result.
IsolatedCallResult CallInChild(StandinRequest& request, ProcessTagRequestFunction entry,
                               std::chrono::milliseconds timeout);

// "GetData, server call 12 of the call", or "no server call" when there was none.
std::string DescribeLastOperation(const IsolatedCallResult& result);

}  // namespace cfxstandin
