// A replacement of the global operator new for the reliability tests: it counts the
// allocations of this thread, tells those made inside the stand-in server from those
// made by plug-in code, keeps the number of live blocks of the process, and can make
// one chosen allocation fail with std::bad_alloc.
//
// The plug-ins are loaded as shared objects that take operator new from the shared C++
// runtime, so the dynamic linker binds their calls to the first definition in the
// process: this one, in the test executable. AllocationTracker.ReachesLoadedPlugins
// shows that this really is so.
#pragma once

#include <cstdint>

namespace cfxtest {

// The allocations one thread made while it was counting.
struct AllocationCounts {
  std::int64_t by_plugin = 0;  // outside any ServerSideScope
  std::int64_t by_server = 0;  // inside a ServerSideScope
  std::int64_t plugin_bytes = 0;
  std::int64_t total() const { return by_plugin + by_server; }
};

// Counts the allocations of the current thread from construction to destruction.
// Optionally the n-th counted allocation (from 1), of any side or of plug-in code
// only, raises std::bad_alloc instead.
class AllocationWindow {
 public:
  enum class Target { kAny, kPluginOnly };
  AllocationWindow() : AllocationWindow(0, Target::kAny) {}
  AllocationWindow(std::int64_t fail_at, Target target);
  AllocationWindow(const AllocationWindow&) = delete;
  AllocationWindow& operator=(const AllocationWindow&) = delete;
  ~AllocationWindow();

  AllocationCounts counts() const;
  // True once the chosen allocation was refused.
  bool failed() const;
};

// Marks the code that runs between its construction and destruction, on this thread,
// as the server's. Scopes nest.
class ServerSideScope {
 public:
  ServerSideScope();
  ServerSideScope(const ServerSideScope&) = delete;
  ServerSideScope& operator=(const ServerSideScope&) = delete;
  ~ServerSideScope();
};

// Blocks from the global operator new not yet given back, over the whole process.
std::int64_t LiveAllocationBlocks();

}  // namespace cfxtest
