// The integer part of m x 2^e x 10^s, the quantity from which the decimal form takes
// its leading digits (step 4 of result_number_text.h), computed two ways: fast, from
// a 128-bit approximation of 10^s, and exactly, by big-integer arithmetic in fixed
// space. The fast way gives up, rather than guess, when its error could reach the
// next integer; the exact way is always right.
#pragma once

#include <stdint.h>

#include "core_namespace.h"

namespace cfxstats {
inline namespace CFX_WORD_FORM {

// A positive double m x 2^e and the power of ten 10^s it is to be multiplied by.
struct ScaledBinary {
  uint64_t significand;  // m, 1 <= m < 2^53
  int binary_exponent;   // e, -1074 <= e <= 971
  int decimal_scale;     // s, chosen so that the integer part has 18 or 19 digits
};

// Sets *integer_part to floor(m x 2^e x 10^s) and gives true, or gives false when the
// approximation cannot settle it (then nothing is set). Requires
// kSmallestScalePower <= s <= kLargestScalePower and an integer part of 18 or
// 19 digits, as ScaleToLeadingDigits gives them.
bool ApproximateIntegerPart(ScaledBinary value, uint64_t* integer_part);

// floor(m x 2^e x 10^s), exactly. The result must be below 2^64 (the decimal form asks
// for integer parts below 10^19).
uint64_t ExactIntegerPart(ScaledBinary value);

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
