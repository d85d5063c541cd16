// A tag call in a child process, so that a plug-in that crashes or hangs ends only
// the child: the runner reports how the call ended and the last server call the
// plug-in made. Linux only (child_process.h).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "plugin_entry.h"
#include "plugin_library.h"
#include "standin_request.h"

namespace cfxstandin {

struct IsolatedCallResult {
  enum class Kind {
    kReturned,      // the call ended as calls do; see outcome
    kSignaled,      // a signal ended the child during the call
    kEndedProcess,  // the child ended without the call returning (the plug-in called exit)
    kTimedOut,      // the call outlived the timeout and the child was killed
    kStopped,       // the caller stopped the call (stop_fd) and the child was killed
    kCannotStart,   // no child could be made
    kNotLoaded,     // the library is no plug-in the child could load; see load_error
  };
  Kind kind = Kind::kCannotStart;
  TagCallOutcome outcome;          // for kReturned
  std::vector<PageOutput> output;  // what the plug-in sent to the page before the end
  std::string child_end;           // how the child ended, in words ("killed by SIGSEGV")
  // Whether every process the plug-in started was ended with the child, also those that
  // left its group; when not, only its group was (ChildResult::reached_every_descendant).
  bool reached_every_descendant = false;
  // Whether the library was loaded: when not, the child ended while it loaded, or
  // could not load it (kNotLoaded).
  bool loaded = false;
  PluginLoadError::Kind load_error_kind = PluginLoadError::Kind::kCannotLoad;
  std::string load_error;
  // The last server operation the plug-in began, and its number in the call (from 1);
  // 0 when it made none.
  Operation last_operation = Operation::kReservedSlot;
  long long last_operation_number = 0;
};

// Loads the plug-in at plugin_path and calls its entry with request, which is set up
// for the call, in a child process, so that a library that crashes, ends the process
// or hangs as it loads is caught as a call is; waits at most timeout (zero or less: for
// ever) for both, and stops them when stop_fd becomes readable (-1: never). The
// child's standard output is output_fd (-1: the caller's). Every process the plug-in
// started is killed and waited for once the child has ended, also one that left the
// child's process group, so the caller may have no other child process
// (ChildOptions::end_every_descendant). The request itself is left as it was: what
// the call did comes back in the result.
IsolatedCallResult CallInChild(StandinRequest& request, const std::string& plugin_path,
                               std::chrono::milliseconds timeout, int output_fd = -1,
                               int stop_fd = -1);

// "GetData, server call 12 of the call", or "no server call" when there was none.
std::string DescribeLastOperation(const IsolatedCallResult& result);

}  // namespace cfxstandin
