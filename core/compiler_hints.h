// Inlining and branch-layout hints for the hot paths of both conversions: the parse's
// rarest way, the rule's own steps, stays out of line so that the common cells' path
// keeps its values in registers, and small steps of the shortcuts and of the result
// text stay inline.
#pragma once

#if defined(__GNUC__)
#define CFX_NOINLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define CFX_NOINLINE __declspec(noinline)
#else
#define CFX_NOINLINE
#endif

// Small steps of a hot path that the compiler would otherwise keep out of line
// because they are called from two places.
#if defined(__GNUC__)
#define CFX_ALWAYS_INLINE inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define CFX_ALWAYS_INLINE __forceinline
#else
#define CFX_ALWAYS_INLINE inline
#endif

// The branch that the common cells take, for the block layout.
#if defined(__GNUC__)
#define CFX_LIKELY(condition) __builtin_expect(!!(condition), 1)
#else
#define CFX_LIKELY(condition) (condition)
#endif
