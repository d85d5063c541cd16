// The IEEE 754 double format as both conversions take it apart and assemble it: a sign
// bit, an 11-bit biased exponent field and a 52-bit fraction field with a hidden top
// bit for normal values.
#pragma once

#include <stdint.h>
#include <string.h>

#include "core_namespace.h"

namespace cfxstats {
inline namespace CFX_WORD_FORM {

inline constexpr int kDoubleFractionBits = 52;
inline constexpr int kDoubleMantissaBits = kDoubleFractionBits + 1;  // with the hidden bit
// The exponent field holds e + kDoubleExponentBias for a normal value 1.f x 2^e.
inline constexpr int32_t kDoubleExponentBias = 1023;
inline constexpr int32_t kDoubleMinNormalExponent = -1022;
inline constexpr int32_t kDoubleMaxExponent = 1023;
// A subnormal value is its fraction field times 2^kDoubleSubnormalExponent, the
// spacing of the doubles below 2^-1022.
inline constexpr int32_t kDoubleSubnormalExponent = kDoubleMinNormalExponent - kDoubleFractionBits;

inline constexpr uint64_t kDoubleSignBit = uint64_t{1} << 63;
inline constexpr uint64_t kDoubleExponentField = uint64_t{0x7FF} << kDoubleFractionBits;
inline constexpr uint64_t kDoubleFractionField = (uint64_t{1} << kDoubleFractionBits) - 1;
inline constexpr uint64_t kDoubleInfinityBits = kDoubleExponentField;
// The default NaN: what the processor's invalid operations give (infinity minus
// infinity, zero times infinity), the sign bit and the quiet bit set, nothing else.
inline constexpr uint64_t kDoubleDefaultNaNBits =
    kDoubleSignBit | kDoubleExponentField | (uint64_t{1} << (kDoubleFractionBits - 1));

inline uint64_t BitsOfDouble(double value) {
  uint64_t bits;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}

inline double DoubleFromBits(uint64_t bits) {
  double value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

// The sign as bit 63, shifted in rather than chosen: one operation fewer on every cell.
inline double SignedDouble(uint64_t magnitude_bits, bool negative) {
  return DoubleFromBits(magnitude_bits | static_cast<uint64_t>(negative) << 63);
}

// The bits of the normal double 2^e x (kept / 2^52), kept being 53 bits with the top
// one set, or 2^53 after a carry. Adding kept to the exponent field of e - 1 lets its
// top bit raise the field by one, and a carry to 2^53 by two, which is the next
// binade with a zero fraction.
inline uint64_t NormalDoubleBits(int32_t e, uint64_t kept) {
  return (static_cast<uint64_t>(e + kDoubleExponentBias - 1) << kDoubleFractionBits) + kept;
}

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
