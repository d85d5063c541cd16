// The intermediate binary form of cell parsing: an 80-bit mantissa M with its top
// bit set and a biased binary exponent E, the magnitude M x 2^(E - 16462). The
// first 64 bits are those of the common 80-bit extended format, the low 16 are
// guard bits. Here too: the product of two such values, rounded back to 80 bits.
#pragma once

#include <cstdint>

#include "uint128.h"

namespace cfxstats {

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

inline constexpr ExtendedValue kExtendedZero{Uint128(0), 0};
inline constexpr ExtendedValue kExtendedInfinity{Uint128(uint64_t{1} << 15, 0),
                                                 kExtendedInfiniteExponent};

inline bool IsExtendedZero(const ExtendedValue& value) {
  return value.exponent <= 0;
}
inline bool IsExtendedInfinite(const ExtendedValue& value) {
  return value.exponent >= kExtendedInfiniteExponent;
}

// Number of leading zero bits of a non-zero mantissa of at most 80 bits.
inline int CountLeadingZeros80(Uint128 mantissa) {
  return mantissa.High() != 0 ? CountLeadingZeros64(mantissa.High()) - 64 + kExtendedGuardBits
                              : CountLeadingZeros64(mantissa.Low()) + kExtendedGuardBits;
}

// The extended value of a non-zero integer below 2^80, exactly.
inline ExtendedValue ExtendedFromInteger(Uint128 integer) {
  const int places = CountLeadingZeros80(integer);
  return ExtendedValue{integer << places, kExtendedIntegerExponent - places};
}

// 1 when the 16 guard bits at the bottom of `low` round the mantissa above them up,
// ties to even: above one half, or exactly one half with the mantissa odd. Without a
// branch, as guard bits are random.
inline uint64_t GuardRoundingIncrement(uint64_t low) {
  const uint64_t guard = low & 0xFFFF;
  const uint64_t odd = (low >> kExtendedGuardBits) & 1;
  return static_cast<uint64_t>(guard + odd > 0x8000);
}

// A table entry as its product needs it: the pieces of its mantissa Y that
// MultiplyExtended takes, computed once.
struct ProductFactor {
  uint64_t shifted16 = 0;  // Y >> 16
  uint64_t shifted48 = 0;  // Y >> 48, 32 bits
  uint64_t y0 = 0;         // the 16-bit digits 0, 2 and 4 of Y
  uint64_t y2 = 0;
  uint64_t y4 = 0;
  int32_t exponent = 0;
};

inline constexpr ProductFactor FactorOf(const ExtendedValue& y) {
  const uint64_t low = y.mantissa.Low(), high = y.mantissa.High();
  return ProductFactor{(high << 48) | (low >> 16),
                       (high << 16) | (low >> 48),
                       low & 0xFFFF,
                       (low >> 32) & 0xFFFF,
                       high,
                       y.exponent};
}

// The product X x Y, rounded to 80 bits (ties to even), of two finite non-zero values.
// Its exponent is not brought back into range: E' of 32767 or more is an infinite
// product, 0 or less a zero one, which the caller tells with IsExtendedInfinite and
// IsExtendedZero. (Both operands' exponents lie in 1 to 32766, so E' cannot overflow.)
//
// With x0..x4 and y0..y4 the 16-bit digits of the mantissas (x0, y0 the lowest), the
// rounded product is taken from S, the sum of xi yj 2^(16 (i + j - 4)) over the pairs
// with i + j >= 4; the ten lower pairs are never formed. Grouped by i, the terms of
// one xi are xi times Y shifted right by 16 (4 - i) places, every shift dropping
// exactly the pairs that are left out:
//
//   S = x4 Y + x3 (Y >> 16) + x2 (Y >> 32) + x1 (Y >> 48) + x0 (Y >> 64).
//
// As Y = (Y >> 16) 2^16 + y0 and Y >> 32 = (Y >> 48) 2^16 + y2, pairs of terms join:
//
//   S = (x4 2^16 + x3)(Y >> 16) + (x2 2^16 + x1)(Y >> 48) + x4 y0 + x2 y2 + x0 y4,
//
// one 32 x 64-bit product, one 32 x 32-bit product below 2^64, and three 16 x 16-bit
// ones below 3 x 2^32 together. With both top bits set, 2^94 <= S < 2^96.
inline ExtendedValue MultiplyExtended(const ExtendedValue& x, const ProductFactor& y) {
  const uint64_t x_low = x.mantissa.Low();
  const uint64_t x4 = x.mantissa.High();
  const uint64_t x4x3 = (x4 << 16) | (x_low >> 48);
  const uint64_t x2x1 = (x_low >> 16) & 0xFFFFFFFF;
  const uint64_t x2 = (x_low >> 32) & 0xFFFF;
  const uint64_t x0 = x_low & 0xFFFF;
  Uint128 sum = Uint128::Product(x4x3, y.shifted16) + Uint128(x2x1 * y.shifted48) +
                Uint128(x4 * y.y0 + x2 * y.y2 + x0 * y.y4);

  int32_t exponent = x.exponent + y.exponent - (kExtendedExponentBias - 1);
  // S below 2^95 (top bit 94) is doubled. Whether it is depends on the operands' bits,
  // so S is added to itself under a mask rather than behind a branch.
  const uint64_t doubling = static_cast<uint64_t>(sum.High() < (uint64_t{1} << 31));
  sum = sum + Uint128(sum.High() & (0 - doubling), sum.Low() & (0 - doubling));
  exponent -= static_cast<int32_t>(doubling);
  Uint128 mantissa = (sum >> kExtendedGuardBits) + Uint128(GuardRoundingIncrement(sum.Low()));
  // A carry out of 80 bits leaves 2^80, which is 2^79 one place higher.
  if (mantissa.High() >> kExtendedGuardBits != 0) {
    mantissa = mantissa >> 1;
    ++exponent;
  }
  // The exponent may have left the format: IsExtendedZero and IsExtendedInfinite tell.
  return ExtendedValue{mantissa, exponent};
}

inline ExtendedValue MultiplyExtended(const ExtendedValue& x, const ExtendedValue& y) {
  return MultiplyExtended(x, FactorOf(y));
}

}  // namespace cfxstats
