// 128-bit unsigned values and the word operations under all wide arithmetic of the
// core: the full product of two words and the leading-zero count, used by the decimal
// form's fast path and by the parser's Uint128. The compiler's 128-bit integer is used
// where it has one; the portable forms are plain 64-bit arithmetic and are always
// compiled, so that the tests check them on every platform.
#pragma once

#include <cstdint>

namespace cfxstats {

struct Bits128 {
  uint64_t high;
  uint64_t low;
};

// a x b in full, from four 32 x 32-bit products; no partial sum overflows, since
// (2^32 - 1)^2 + 2 (2^32 - 1) = 2^64 - 1.
inline Bits128 MultiplyWidePortable(uint64_t a, uint64_t b) {
  const uint64_t a_low = a & 0xffffffffu, a_high = a >> 32;
  const uint64_t b_low = b & 0xffffffffu, b_high = b >> 32;
  const uint64_t low_low = a_low * b_low;
  const uint64_t low_high = a_low * b_high;
  const uint64_t high_low = a_high * b_low;
  const uint64_t high_high = a_high * b_high;
  const uint64_t middle = (low_low >> 32) + (low_high & 0xffffffffu) + (high_low & 0xffffffffu);
  return {high_high + (low_high >> 32) + (high_low >> 32) + (middle >> 32),
          (middle << 32) | (low_low & 0xffffffffu)};
}

inline Bits128 MultiplyWide(uint64_t a, uint64_t b) {
#if defined(__SIZEOF_INT128__)
  __extension__ using Native = unsigned __int128;
  const Native product = static_cast<Native>(a) * b;
  return {static_cast<uint64_t>(product >> 64), static_cast<uint64_t>(product)};
#else
  return MultiplyWidePortable(a, b);
#endif
}

// Leading zero bits of a nonzero value, by halving the search six times.
inline int LeadingZerosPortable(uint64_t value) {
  int zeros = 0;
  for (int width = 32; width > 0; width /= 2) {
    if ((value >> (64 - width)) == 0) {
      zeros += width;
      value <<= width;
    }
  }
  return zeros;
}

inline int LeadingZeros(uint64_t value) {
#if defined(__GNUC__)
  return __builtin_clzll(value);
#else
  return LeadingZerosPortable(value);
#endif
}

// The low 64 bits of value >> shift, 0 < shift < 128.
inline uint64_t ShiftRightToLow64(Bits128 value, int shift) {
  if (shift >= 64) return value.high >> (shift - 64);
  return (value.low >> shift) | (value.high << (64 - shift));
}

}  // namespace cfxstats
