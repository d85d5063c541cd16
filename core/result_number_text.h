// Double to result text: the one rule by which both tags publish a number, written out
// below as the steps that the code and the tests' exact model follow; comments cite
// them by number ("step 6"). result_number_text.cpp does steps 1 to 3 and 5 to 9;
// decimal_form.h does step 4, its integer part coming from integer_part.h;
// fixed_range_digits.h does steps 4 to 6 at once for most of the fixed form's range.
//
// Step 1, infinities and NaNs. A value whose exponent field is all ones gives a fixed
//   text and nothing more: "1.#INF" and "-1.#INF" for the infinities; "-1.#IND" for
//   the NaN with bits FFF8000000000000, which invalid operations such as infinity
//   minus infinity produce; "1.#QNAN" for every other NaN with the sign bit clear and
//   "-1.#QNAN" for every other NaN with it set.
//
// Step 2, zero. Both zeros give "0.".
//
// Step 3, sign. A negative value starts its text with "-"; the steps below see its
//   magnitude.
//
// Step 4, the decimal form. The exact magnitude is rounded to 17 significant digits,
//   the 18th digit of its exact expansion deciding alone: 5 to 9 add one to the 17th
//   digit (a carry out of the first leaves the single digit 1 and one more place),
//   0 to 4 leave the first 17 as they are. Without its trailing zeros this is the digit
//   string D, first and last digit not 0, and P counts the places so that the rounded
//   magnitude is 0.D x 10^P: P digits before the point from 1 up, 0 from 0.1 to below
//   1, negative below 0.1. Subnormals are no exception.
//
// Step 5, the form. P from 0 to 10 takes the fixed form, any other P the exponent
//   form; P is the one of step 4, and what step 6 does to it never changes the choice.
//
// Step 6, ten digits. D's first ten digits are taken, padded with zeros when D is
//   shorter, and when D has an 11th digit of 5 or more the tenth goes up by one with
//   its carries; the 12th to 17th digits play no part. A carry out of the first digit
//   leaves 1 and ten zeros, eleven digits, and raises P by one. Every value is thus
//   rounded twice: to 17 digits, then those to 10.
//
// Step 7, the fixed form. F = 10 - P digits go after the point, with P as step 5 saw
//   it. Before the point: "0" when P (now) is 0, else the first P digits. Then, when F
//   is above 0, "." and the next F digits; when F is 0, nothing more, not even the
//   point.
//
// Step 8, the exponent form. The first digit, ".", digits 2 to 10, then "e", the sign
//   of P - 1 ("-" when negative, "+" otherwise) and |P - 1| in exactly three digits,
//   with P as step 6 left it. Double exponents lie between -324 and +308, so three
//   digits always do.
//
// Step 9, trimming. In a text with a point, the zeros just before the "e" (exponent
//   form) or at the end (fixed form) are removed back to the first other digit or to the
//   point, which stays: 3 gives "3." and 10^10 gives "1.e+010". A fixed-form text
//   without a point (F = 0, such as "1000000000") keeps its zeros.
//
// The texts are 2 to 17 characters long.
#pragma once

#include "core_namespace.h"

namespace cfxstats {
inline namespace CFX_WORD_FORM {

// Size of the buffer callers hand to FormatResultNumber; the longest text with its
// terminator takes 18 characters.
constexpr int kResultTextBufferSize = 20;

// Writes the ten-significant-digit text of value, by the steps above, into buffer
// (kResultTextBufferSize characters) and returns buffer. Pure, reentrant, never fails, allocates
// nothing.
char* FormatResultNumber(double value, char* buffer);

}  // namespace CFX_WORD_FORM
}  // namespace cfxstats
