// The quantity from which the decimal form takes its leading digits: a positive double
// m x 2^e multiplied by a power of ten 10^s. Both ways of computing its integer part
// (exact_integer_part.h, approximate_integer_part.h) take this record.
#pragma once

#include <cstdint>

namespace cfxstats {

struct ScaledBinary {
  uint64_t significand;  // m, 1 <= m < 2^53
  int binary_exponent;   // e, -1074 <= e <= 971
  int decimal_scale;     // s, chosen so that the integer part has 18 or 19 digits
};

}  // namespace cfxstats
