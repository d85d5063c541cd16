// The decimal form of a result, step 4 of result_number_text.h: the exact value of a
// double rounded to 17 significant digits, halves away from zero. The first of the two
// roundings of the result text.
#pragma once

#include <stdint.h>

#include "core_namespace.h"
#include "integer_part.h"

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

// The two halves of ToDecimalForm, apart for the tests. First the magnitude taken
// apart as m x 2^e and given the scale s for which floor(m x 2^e x 10^s) holds its
// first 18 digits, or 19 when its decimal exponent is one above the estimate from e.
ScaledBinary ScaleToLeadingDigits(double magnitude);
// Then the decimal form from that integer part, 10^17 <= integer_part < 10^19.
DecimalForm RoundToDecimalForm(uint64_t integer_part, int decimal_scale);

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
