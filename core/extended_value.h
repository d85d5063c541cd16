// The intermediate binary form of cell parsing: an 80-bit mantissa M with its top
// bit set and a biased binary exponent E, the magnitude M x 2^(E - 16462). The
// first 64 bits are those of the common 80-bit extended format, the low 16 are
// guard bits.
#pragma once

#include <stdint.h>

#include "uint128.h"

namespace cfxstats {
inline namespace CFX_WORD_FORM {

inline constexpr int kExtendedMantissaBits = 80;
inline constexpr int kExtendedGuardBits = 16;
inline constexpr int32_t kExtendedExponentBias = 16383;
// E of a mantissa whose bit 0 stands for 2^0: bias plus the 79 places of the top bit.
inline constexpr int32_t kExtendedIntegerExponent =
    kExtendedExponentBias + kExtendedMantissaBits - 1;
// E from here up is beyond the format (magnitude 2^16384 or more): an infinity.
inline constexpr int32_t kExtendedInfiniteExponent = 32767;

// A zero has E = 0 (and M = 0); a product that leaves the format keeps its mantissa,
// with E of 0 or less for a zero and kExtendedInfiniteExponent or more for an infinity.
struct ExtendedValue {
  Uint128 mantissa;      // 80 bits, bit 79 set
  int32_t exponent = 0;  // E
};

inline bool IsExtendedZero(const ExtendedValue& value) {
  return value.exponent <= 0;
}
inline bool IsExtendedInfinite(const ExtendedValue& value) {
  return value.exponent >= kExtendedInfiniteExponent;
}

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
