// Inlining and layout hints for the hot path of cell parsing: the rare paths (long mantissas,
// scaling by several table entries) stay out of line, so the common one keeps its
// values in registers.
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
