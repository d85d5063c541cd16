// The core's own assertion, since it builds without a C++ library and so without
// <cassert>. Checked in builds without NDEBUG (the Debug and sanitizer builds), where a
// false condition stops the program at once; in the others it costs nothing.
#pragma once

#if defined(NDEBUG)
#define CFX_ASSERT(condition) static_cast<void>(0)
#elif defined(__GNUC__) || defined(__clang__)
#define CFX_ASSERT(condition) ((condition) ? static_cast<void>(0) : __builtin_trap())
#elif defined(_MSC_VER)
#define CFX_ASSERT(condition) ((condition) ? static_cast<void>(0) : __debugbreak())
#endif
