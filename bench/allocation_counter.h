// Counts the calls of the global operator new of this process. The benchmark binary
// replaces operator new and delete; the plug-ins it loads link the C++ runtime
// dynamically, so their allocations come here too.
#pragma once

#include <cstdint>

namespace cfxtest {

// Number of allocations made so far on the calling thread through any form of the
// global operator new.
std::uint64_t AllocationCount();

}  // namespace cfxtest
