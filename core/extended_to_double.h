// Last stage of cell parsing: an extended value rounded to a double, the first dropped
// bit deciding and exact halves going toward zero, and the double assembled from its
// bits.
#pragma once

#include <cstdint>
#include <cstring>

#include "extended_value.h"
#include "uint128.h"

namespace cfxstats {

inline constexpr int kDoubleMantissaBits = 53;  // with the hidden bit
inline constexpr int32_t kDoubleExponentBias = 1023;
inline constexpr int32_t kDoubleMinNormalExponent = -1022;
inline constexpr int32_t kDoubleMaxExponent = 1023;
inline constexpr uint64_t kDoubleInfinityBits = uint64_t{0x7FF} << 52;
inline constexpr uint64_t kDoubleSignBit = uint64_t{1} << 63;

inline double DoubleFromBits(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

inline double SignedDouble(uint64_t magnitude_bits, bool negative) {
  return DoubleFromBits(negative ? magnitude_bits | kDoubleSignBit : magnitude_bits);
}

// The bits of the normal double 2^e x (kept / 2^52), kept being 53 bits with the top
// one set, or 2^53 after a carry. Adding kept to the exponent field of e - 1 lets its
// top bit raise the field by one, and a carry to 2^53 by two, which is the next
// binade with a zero fraction.
inline uint64_t NormalDoubleBits(int32_t e, uint64_t kept) {
  return (static_cast<uint64_t>(e + kDoubleExponentBias - 1) << 52) + kept;
}

// A non-zero integer below 2^64 rounded to a double. Every such integer lies in the
// normal range, and its 80-bit mantissa has 16 zero guard bits, so rounding the word
// alone is rounding the mantissa.
inline uint64_t IntegerToDoubleBits(uint64_t integer) {
  const int zeros = CountLeadingZeros64(integer);
  const uint64_t normalized = integer << zeros;
  constexpr int kDropped = 64 - kDoubleMantissaBits;
  constexpr uint64_t kHalf = uint64_t{1} << (kDropped - 1);
  const uint64_t kept =
      (normalized >> kDropped) + static_cast<uint64_t>((normalized & ((kHalf << 1) - 1)) > kHalf);
  return NormalDoubleBits(63 - zeros, kept);
}

// M rounded to a whole multiple of 2^dropped, in units of 2^dropped: the first
// dropped bit decides, and a dropped part of exactly one half goes toward zero.
// dropped is 1 to 127.
inline uint64_t RoundMantissa(Uint128 mantissa, int dropped) {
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

}  // namespace cfxstats
