// Integer part of m x 2^e x 10^s from a 128-bit approximation of 10^s: one 64 x 128-bit
// product. The fast path of the decimal form; it gives up, rather than guess, when the
// approximation's error could reach the next integer.
#pragma once

#include <cstdint>

#include "scaled_binary.h"

namespace cfxstats {

// Sets *integer_part to floor(m x 2^e x 10^s) and gives true, or gives false when the
// approximation cannot settle it (then nothing is set). Requires
// kSmallestScalePower <= s <= kLargestScalePower and an integer part of 18 or
// 19 digits, as ScaleToLeadingDigits gives them.
bool ApproximateIntegerPart(ScaledBinary value, uint64_t* integer_part);

}  // namespace cfxstats
