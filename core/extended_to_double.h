// Last stage of cell parsing (step 7 of cell_value.h): an extended value rounded to a
// double, the first dropped bit deciding and exact halves going toward zero, and the
// double assembled from its bits.
#pragma once

#include <stdint.h>

#include "core_assert.h"
#include "double_format.h"
#include "extended_value.h"
#include "uint128.h"

namespace cfxstats {
inline namespace CFX_WORD_FORM {

// M rounded to a whole multiple of 2^dropped, in units of 2^dropped: the first
// dropped bit decides, and a dropped part of exactly one half goes toward zero.
// dropped is 1 to 127.
inline uint64_t RoundMantissa(Uint128 mantissa, int dropped) {
  CFX_ASSERT(dropped >= 1 && dropped <= 127);
  const Uint128 kept = mantissa >> dropped;
  const Uint128 rest = mantissa - (kept << dropped);
  const Uint128 half = Uint128(1) << (dropped - 1);
  return kept.Low() + static_cast<uint64_t>(half < rest);
}

// The double nearest a finite or infinite extended value, exact halves toward zero.
inline double ExtendedToDouble(const ExtendedValue& value, bool negative) {
  if (IsExtendedInfinite(value)) return SignedDouble(kDoubleInfinityBits, negative);
  if (IsExtendedZero(value)) return SignedDouble(0, negative);
  const int32_t e = value.exponent - kExtendedExponentBias;  // the top bit stands for 2^e
  if (e >= kDoubleMinNormalExponent) {
    if (e > kDoubleMaxExponent) return SignedDouble(kDoubleInfinityBits, negative);
    const uint64_t kept =
        RoundMantissa(value.mantissa, kExtendedMantissaBits - kDoubleMantissaBits);
    const uint64_t bits = NormalDoubleBits(e, kept);
    // A carry out of the largest binade reaches the infinity's bits exactly.
    return SignedDouble(bits, negative);
  }
  // Below 2^-1022: a whole multiple of 2^-1074, whose count is the double's bits. The
  // bit of 2^-1074 sits dropped places above bit 0 of the mantissa; beyond 80 dropped
  // places even the first dropped bit is 0, and the result is 0.
  const int32_t dropped =
      kExtendedMantissaBits - kDoubleMantissaBits + (kDoubleMinNormalExponent - e);
  if (dropped > kExtendedMantissaBits) return SignedDouble(0, negative);
  return SignedDouble(RoundMantissa(value.mantissa, dropped), negative);
}

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
