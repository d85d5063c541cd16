// The rule's own steps 5 to 7 of cell_value.h, the exact path of cell parsing: N taken
// as an 80-bit extended value (step 5), cut to 64 bits and scaled by one table entry for
// each non-zero octal digit of |P| (step 6), each product rounded back to 80 bits, and
// the result rounded to a double, the first dropped bit deciding and exact halves going
// toward zero (step 7). Every N x 10^P that no shortcut settles comes here.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "compiler_hints.h"
#include "core_assert.h"
#include "decimal_number.h"
#include "double_format.h"
#include "extended_value.h"
#include "fixed_array.h"
#include "powers_of_ten_80.h"
#include "uint128.h"

namespace cfxstats {
inline namespace CFX_WORD_FORM {

// Step 5: the extended value of a non-zero integer below 2^80, exactly: shifted left
// until its bit 79 is set, E lowered by the places shifted.
inline ExtendedValue ExtendedFromInteger(Uint128 integer) {
  // Leading zeros within 80 bits: 16 fewer than in 128.
  const int places = integer.High() != 0
                         ? CountLeadingZeros(integer.High()) - 64 + kExtendedGuardBits
                         : CountLeadingZeros(integer.Low()) + kExtendedGuardBits;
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

// The product X x Y of steps 6.3 to 6.7, rounded to 80 bits (ties to even), of two
// finite non-zero values.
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

using FactorTable = FixedArray<ProductFactor, kPowerOfTenTableSize>;

constexpr FactorTable FactorsOf(const FixedArray<ExtendedValue, kPowerOfTenTableSize>& powers) {
  FactorTable factors{};
  for (size_t i = 0; i < factors.size(); ++i) factors[i] = FactorOf(powers[i]);
  return factors;
}

inline constexpr FactorTable kPositiveFactors = FactorsOf(kPositivePowersOfTen);
inline constexpr FactorTable kNegativeFactors = FactorsOf(kNegativePowersOfTen);

// The factors for the octal digits 0 to 7 of |P| at places 0 to 2 (|P| below 512).
// Digit 0 has the exact 1 = 2^79 x 2^(16383 - 16462): the product by it is 2^15 X,
// doubled to 2^16 X with zero guard bits at the same E, which is X itself, so it can
// stand for the product that step 6.2 leaves out.
inline constexpr int kPlaceCount = 3;
inline constexpr uint32_t kPlacePowerLimit = 512;  // 8^kPlaceCount
inline constexpr ExtendedValue kExtendedOne{Uint128(uint64_t{1} << 15, 0), kExtendedExponentBias};
using PlaceFactors = FixedArray<FixedArray<ProductFactor, 8>, kPlaceCount>;

constexpr PlaceFactors PlaceFactorsOf(const FactorTable& factors) {
  PlaceFactors places{};
  for (int place = 0; place < kPlaceCount; ++place) {
    places[static_cast<size_t>(place)][0] = FactorOf(kExtendedOne);
    for (int digit = 1; digit < 8; ++digit) {
      places[static_cast<size_t>(place)][static_cast<size_t>(digit)] =
          factors[static_cast<size_t>(PowerOfTenIndex(place, digit))];
    }
  }
  return places;
}

inline constexpr PlaceFactors kPositivePlaces = PlaceFactorsOf(kPositiveFactors);
inline constexpr PlaceFactors kNegativePlaces = PlaceFactorsOf(kNegativeFactors);

// Step 6: N x 10^P for P not 0 and within +-5200. The mantissa is cut toward zero to 64
// significant bits (step 6.1, here and nowhere else), then multiplied by one table
// entry for each non-zero octal digit of |P|, the lowest digit first (step 6.2).
inline ExtendedValue ScaleExtended(ExtendedValue value, int32_t power) {
  value.mantissa = (value.mantissa >> kExtendedGuardBits) << kExtendedGuardBits;
  const uint32_t magnitude = static_cast<uint32_t>(power < 0 ? -power : power);
  if (magnitude < kPlacePowerLimit) {
    // A fixed sequence of products, without a branch on the digits. Below 10^512 in
    // either direction no product leaves the extended range: N x 10^511 < 2^80 x 2^1698
    // and 10^-511 > 2^-1698, far inside 2^+-16382.
    const PlaceFactors& places = power < 0 ? kNegativePlaces : kPositivePlaces;
    value = MultiplyExtended(value, places[0][magnitude & 7]);
    value = MultiplyExtended(value, places[1][(magnitude >> 3) & 7]);
    if (magnitude >= 64) value = MultiplyExtended(value, places[2][magnitude >> 6]);
    return value;
  }
  const FactorTable& factors = power < 0 ? kNegativeFactors : kPositiveFactors;
  uint32_t rest = magnitude;
  for (int place = 0; rest != 0; ++place, rest >>= 3) {
    const int digit = static_cast<int>(rest & 7);
    if (digit == 0) continue;
    value = MultiplyExtended(value, factors[static_cast<size_t>(PowerOfTenIndex(place, digit))]);
    // A zero or an infinity stays one: every later factor moves the same way.
    if (IsExtendedZero(value) || IsExtendedInfinite(value)) break;
  }
  return value;
}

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

// Step 7: the double nearest a finite or infinite extended value, exact halves toward
// zero.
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

// Every N x 10^P by the steps themselves: zeros and powers out of range first (steps
// 3.4 and 4), then N as an extended value (5), the cut and the products when P is not 0
// (6), and the rounding with its subnormal and overflow cases (7). Out of line, so that
// the common cells' path keeps its registers; the record is taken by value, as a
// reference would put the caller's record in memory.
// cppcheck-suppress passedByValue
CFX_NOINLINE inline double RuleCellValue(DecimalNumber number) {
  if (number.digits == Uint128(0) || number.power < -kMaxDecimalPower) {
    return SignedDouble(0, number.negative);
  }
  if (number.power > kMaxDecimalPower) return SignedDouble(kDoubleInfinityBits, number.negative);
  ExtendedValue value = ExtendedFromInteger(number.digits);
  if (number.power != 0) value = ScaleExtended(value, number.power);
  return ExtendedToDouble(value, number.negative);
}

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
