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

struct ExtendedValue {
  Uint128 mantissa;      // 80 bits, bit 79 set; 0 for zero
  int32_t exponent = 0;  // E; 0 for zero, kExtendedInfiniteExponent or more for infinity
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

// The product X x Y, rounded to 80 bits (ties to even), of two finite non-zero values.
//
// With x0..x4 and y0..y4 the 16-bit digits of the mantissas (x0, y0 the lowest), the
// rounded product is taken from S, the sum of xi yj 2^(16 (i + j - 4)) over the pairs
// with i + j >= 4; the ten lower pairs are never formed. Grouped by i, the terms of
// one xi are xi times y shifted right by 16 (4 - i) places, so
//
//   S = x4 Y + x3 (Y >> 16) + x2 (Y >> 32) + x1 (Y >> 48) + x0 (Y >> 64),
//
// every shift dropping exactly the pairs that are left out. The last three terms
// fit one 64-bit word together: (2^16 - 1)(2^48 - 1) + (2^16 - 1)(2^32 - 1) +
// (2^16 - 1)^2 = 2^64 - 2^18 + 3. With both top bits set, 2^94 <= S < 2^96.
inline ExtendedValue MultiplyExtended(const ExtendedValue& x, const ExtendedValue& y) {
  const uint64_t x_low = x.mantissa.Low();
  const uint64_t x4 = x.mantissa.High();
  const uint64_t x3 = x_low >> 48;
  const uint64_t x2 = (x_low >> 32) & 0xFFFF;
  const uint64_t x1 = (x_low >> 16) & 0xFFFF;
  const uint64_t x0 = x_low & 0xFFFF;

  const uint64_t y_low = y.mantissa.Low();
  const uint64_t y_high = y.mantissa.High();  // y4
  const uint64_t y_shr16 = (y_high << 48) | (y_low >> 16);
  const uint64_t y_shr32 = (y_high << 32) | (y_low >> 32);
  const uint64_t y_shr48 = (y_high << 16) | (y_low >> 48);

  Uint128 sum = Uint128::Product(x4, y_low) + Uint128(x4 * y_high, 0) +
                Uint128::Product(x3, y_shr16) + Uint128(x2 * y_shr32 + x1 * y_shr48 + x0 * y_high);

  int32_t exponent = x.exponent + y.exponent - (kExtendedExponentBias - 1);
  // S below 2^95: its top bit is bit 94.
  if (sum.High() < (uint64_t{1} << 31)) {
    sum = sum << 1;
    --exponent;
  }
  const uint64_t guard = sum.Low() & 0xFFFF;
  Uint128 mantissa = sum >> kExtendedGuardBits;
  if (guard > 0x8000 || (guard == 0x8000 && (mantissa.Low() & 1) != 0)) {
    mantissa = mantissa + Uint128(1);
    // A carry out of 80 bits leaves 2^80, which is 2^79 one place higher.
    if (mantissa.High() >> kExtendedGuardBits != 0) {
      mantissa = mantissa >> 1;
      ++exponent;
    }
  }
  if (exponent >= kExtendedInfiniteExponent) return kExtendedInfinity;
  if (exponent <= 0) return kExtendedZero;
  return ExtendedValue{mantissa, exponent};
}

}  // namespace cfxstats
