// Powers of ten for the fast path of the decimal form, as 128-bit binary significands:
// 10^s = (c + d) x 2^k with 2^127 <= c < 2^128 and 0 <= d < 1, c the first 128 bits
// of 10^s, truncated. They cover every scale the decimal form uses.
#pragma once

#include "uint128.h"

namespace cfxstats {
inline namespace CFX_WORD_FORM {

// The decimal form scales a double by 10^s with 18 - 308 <= s <= 18 + 323 (the
// decimal exponents of the largest and smallest doubles).
constexpr int kSmallestScalePower = -290;
constexpr int kLargestScalePower = 341;

// c for 10^s, kSmallestScalePower <= s <= kLargestScalePower.
Uint128 ScalePowerSignificand(int s);

// k for 10^s: floor(s log2(10)) - 127. 1741647 / 2^19 is below log2(10) by less than
// 7.1e-8, so s x 1741647 / 2^19 is off by less than 341 x 7.1e-8 < 2.5e-5; no s of the
// range but 0 brings s log2(10) nearer than 1.5e-3 to an integer, so both floor alike
// (the tests check every s).
inline int ScalePowerExponent(int s) {
  const int scaled = s * 1741647;
  const int floor_log2 = scaled >= 0 ? scaled >> 19 : -((-scaled + (1 << 19) - 1) >> 19);
  return floor_log2 - 127;
}

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
