// The record that the scan of a cell text hands on: the sign, N and P of steps 3 and 4
// of cell_value.h, the value being N x 10^P. Every later stage reads N and P as the rule
// defines them, whichever way the text was read.
#pragma once

#include <stdint.h>

#include "core_namespace.h"
#include "uint128.h"

namespace cfxstats {
inline namespace CFX_WORD_FORM {

inline constexpr int32_t kMaxDecimalPower = 5200;
// P for a value known to be out of range, above or below.
inline constexpr int32_t kOutOfRangePower = kMaxDecimalPower + 1;

// N = 0 (with P = 0) for a zero and for a text without a number; P beyond
// +-kMaxDecimalPower for a value out of range (an infinity above, a zero below).
struct DecimalNumber {
  bool negative = false;
  Uint128 digits;     // N, without the trailing zeros that step 3.6 drops: 10^24 at most
  int32_t power = 0;  // P
};

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
