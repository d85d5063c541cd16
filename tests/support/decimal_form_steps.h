// The two halves of the decimal form that cfxstats::ToDecimalForm joins around its
// integer part (core/decimal_form.cpp), declared here for the tests alone: with them a
// test holds each way of finding the integer part to every value, whichever way the
// shipped code takes.
#pragma once

#include <stdint.h>

#include "core_namespace.h"
#include "decimal_form.h"
#include "integer_part.h"

namespace cfxstats {
inline namespace CFX_WORD_FORM {

// The magnitude (finite, above zero) taken apart as m x 2^e and given the scale s for
// which floor(m x 2^e x 10^s) holds its first 18 digits, or 19 when its decimal exponent
// is one above the estimate from e.
ScaledBinary ScaleToLeadingDigits(double magnitude);

// The decimal form from that integer part, 10^17 <= integer_part < 10^19.
DecimalForm RoundToDecimalForm(uint64_t integer_part, int decimal_scale);

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
