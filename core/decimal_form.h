// The decimal form of a result, step 4 of result_number_text.h: the exact value of a
// double rounded to 17 significant digits, halves away from zero. The first of the two
// roundings of the result text.
#pragma once

#include <stdint.h>

#include "core_namespace.h"

namespace cfxstats {
inline namespace CFX_WORD_FORM {

// Significant digits of the decimal form.
constexpr int kDecimalFormDigits = 17;

// The rounded magnitude is 0.D x 10^exponent, D the digit string of `digits` with its
// trailing zeros dropped.
struct DecimalForm {
  uint64_t digits;  // D padded with zeros to 17 digits: 10^16 <= digits < 10^17
  int exponent;     // P: digits before the point for magnitudes >= 1, 0 from 0.1 to 1
};

// The decimal form of magnitude, which must be finite and greater than zero
// (subnormals included).
DecimalForm ToDecimalForm(double magnitude);

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
