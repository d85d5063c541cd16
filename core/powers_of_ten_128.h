// The 128-bit powers of ten, truncated: 10^s = (c + d) x 2^k with 2^127 <= c < 2^128 and
// 0 <= d < 1, c the first 128 bits of 10^s. One product by c brings a 64-bit word near
// w x 10^s: the decimal form takes a double's leading digits so, and the cell parse's
// one-product shortcut its double. Two tables, read by s - kSmallestScalePower: the
// significands c (generated, powers_of_ten_128.cpp) and the exponents k.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "core_namespace.h"
#include "fixed_array.h"
#include "uint128.h"

namespace cfxstats {
inline namespace CFX_WORD_FORM {

// The decimal form scales a double by 10^s with 18 - 308 <= s <= 18 + 323 (the
// decimal exponents of the largest and smallest doubles).
constexpr int kSmallestScalePower = -290;
constexpr int kLargestScalePower = 341;
constexpr size_t kScalePowerCount = kLargestScalePower - kSmallestScalePower + 1;

// c for 10^s at s - kSmallestScalePower.
extern const Uint128 kScalePowerSignificands[kScalePowerCount];

// k for 10^s: floor(s log2(10)) - 127. 1741647 / 2^19 is below log2(10) by less than
// 7.1e-8, so s x 1741647 / 2^19 is off by less than 341 x 7.1e-8 < 2.5e-5; no s of the
// range but 0 brings s log2(10) nearer than 1.5e-3 to an integer, so both floor alike
// (the tests check every s).
constexpr int ScalePowerExponent(int s) {
  const int scaled = s * 1741647;
  const int floor_log2 = scaled >= 0 ? scaled >> 19 : -((-scaled + (1 << 19) - 1) >> 19);
  return floor_log2 - 127;
}

using ScalePowerExponentTable = FixedArray<int32_t, kScalePowerCount>;

constexpr ScalePowerExponentTable ScalePowerExponentsOf() {
  ScalePowerExponentTable exponents{};
  for (size_t i = 0; i < exponents.size(); ++i) {
    exponents[i] = ScalePowerExponent(static_cast<int>(i) + kSmallestScalePower);
  }
  return exponents;
}

// k for 10^s at s - kSmallestScalePower.
inline constexpr ScalePowerExponentTable kScalePowerExponents = ScalePowerExponentsOf();

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
