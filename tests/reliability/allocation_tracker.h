// The reliability tests count allocations with the stand-in's allocation probe and the
// counting replacement of the global operator new (cfx_counting_operator_new, linked
// into each test that uses it): the allocations of this thread, those made inside the
// stand-in server told from those made by plug-in code, the number of live blocks of
// the process, and one chosen allocation that fails with std::bad_alloc.
//
// The plug-ins are loaded as shared objects that take operator new from the shared C++
// runtime, so the dynamic linker binds their calls to the first definition in the
// process: the one in the test executable. AllocationTracker.ReachesTheLoadedPlugins
// shows that this really is so.
#pragma once

#include <cstdint>

#include "allocation_probe.h"

namespace cfxtest {

// The allocations one thread made while it was counting.
using AllocationCounts = cfxstandin::allocation_probe::Counts;

// Counts the allocations of the current thread from construction to destruction.
// Optionally the n-th counted allocation (from 1), of any side or of plug-in code
// only, raises std::bad_alloc instead; refused() is true once it was.
using AllocationWindow = cfxstandin::allocation_probe::CountingWindow;

// Marks the code that runs between its construction and destruction, on this thread,
// as the server's. Scopes nest.
using ServerSideScope = cfxstandin::allocation_probe::ServerScope;

// Blocks from the global operator new not yet given back, over the whole process.
// Always 0 where CFX_UNTRACKED_RUNTIME_ALLOCATIONS is defined: on Windows with the shared
// runtime DLL, blocks that the runtime's own code allocates are given back through the
// program's replacement and would make the count meaningless.
inline std::int64_t LiveAllocationBlocks() {
#if defined(CFX_UNTRACKED_RUNTIME_ALLOCATIONS)
  return 0;
#else
  return cfxstandin::allocation_probe::LiveBlocks();
#endif
}

}  // namespace cfxtest
